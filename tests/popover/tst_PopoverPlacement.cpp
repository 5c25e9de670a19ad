#include "common/TestMain.h"
#include "popover/PopoverPlacement.h"

#include <QTest>

class TestPopoverPlacement : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void place_data();
    void place();
    void sizeChange_data();
    void sizeChange();
};

namespace {
const QRect screen(0, 0, 1280, 800);
const QSize collapsed(380, 580);
const QSize expanded(720, 580);
} // namespace

void TestPopoverPlacement::place_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("topLeft");
    // Panel at the top, icon in the middle: centred below it.
    QTest::newRow("top panel") << QRect(600, 0, 24, 24) << screen << QPoint(421, 28);
    // Icon at the right edge: pushed left to stay on screen.
    QTest::newRow("top panel, right corner") << QRect(1256, 0, 24, 24) << screen << QPoint(900, 28);
    // Panel at the bottom: above the icon.
    QTest::newRow("bottom panel") << QRect(1200, 776, 24, 24) << screen << QPoint(900, 192);
    // A left-edge pointer position, and a work area without the panel.
    QTest::newRow("pointer, left edge") << QRect(3, 10, 1, 1) << QRect(0, 30, 1280, 770) << QPoint(0, 30);
    // A second screen to the right.
    QTest::newRow("second screen") << QRect(1300, 0, 24, 24) << QRect(1280, 0, 1920, 1080) << QPoint(1280, 28);
    // Smaller than the popover: stick to the top-left of the space.
    QTest::newRow("tiny screen") << QRect(100, 0, 24, 24) << QRect(0, 0, 300, 400) << QPoint(0, 0);
}

void TestPopoverPlacement::place()
{
    QFETCH(QRect, anchor);
    QFETCH(QRect, available);
    QFETCH(QPoint, topLeft);
    const QRect whole = available.united(screen.translated(available.topLeft() - screen.topLeft()));
    QCOMPARE(PopoverPlacement::place(anchor, collapsed, whole, available), topLeft);
}

// A popover that changes size is placed again from its anchor.
void TestPopoverPlacement::sizeChange_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("to");
    QTest::newRow("widening with room stays centred") << QRect(600, 0, 24, 24) << expanded << QPoint(251, 28);
    QTest::newRow("widening at the right edge moves left") << QRect(1256, 0, 24, 24) << expanded << QPoint(560, 28);
    QTest::newRow("narrowing at the right edge comes back under the icon")
        << QRect(1256, 0, 24, 24) << collapsed << QPoint(900, 28);
    QTest::newRow("widening above a bottom-left icon stays on screen") << QRect(4, 776, 24, 24) << expanded << QPoint(0, 192);
}

void TestPopoverPlacement::sizeChange()
{
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(QPoint, to);
    QCOMPARE(PopoverPlacement::place(anchor, size, screen, screen), to);
}

ZORLA_TEST(TestPopoverPlacement)
#include "tst_PopoverPlacement.moc"
