#include "common/TestMain.h"
#include "widgets/AppStyle.h"
#include "widgets/PillButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

// The focus ring a keyboard user follows is drawn in the pill's padding:
// whatever the look's padding and rounding, and in either reading
// direction, it never crosses the label it rings.
class TestPillButton : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void focusRingKeepsOffTheLabel_data();
    void focusRingKeepsOffTheLabel();
};

namespace {

// The smallest rectangle holding every pixel of `image` that differs from
// `from` (the same size); empty when none does.
QRect differing(const QImage &image, const QImage &from)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != from.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

PillButton::Look blankLook(const QMargins &padding)
{
    PillButton::Look look;
    look.padding = padding;
    return look;
}

} // namespace

void TestPillButton::initTestCase()
{
    AppStyle::apply(true);
}

void TestPillButton::cleanupTestCase()
{
    AppStyle::apply(false);
}

void TestPillButton::focusRingKeepsOffTheLabel_data()
{
    QTest::addColumn<QMargins>("padding");
    QTest::addColumn<bool>("rightToLeft");
    // A banner's actions and a page's way back are drawn without side
    // padding; a chip or a menu button with the default one.
    for (const bool rightToLeft : {false, true}) {
        const char *direction = rightToLeft ? "right to left" : "left to right";
        QTest::addRow("no side padding, %s", direction) << QMargins(0, 2, 0, 2) << rightToLeft;
        QTest::addRow("padding at one side, %s", direction) << QMargins(0, 2, 4, 2) << rightToLeft;
        QTest::addRow("the default padding, %s", direction) << PillButton::Look().padding << rightToLeft;
    }
}

void TestPillButton::focusRingKeepsOffTheLabel()
{
    QFETCH(QMargins, padding);
    QFETCH(bool, rightToLeft);
    QWidget window;
    window.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    auto *layout = new QHBoxLayout(&window);
    auto *before = new PillButton(QStringLiteral("Retry"), PillButton::Look(), &window);
    PillButton::Look look;
    look.leading = QStringLiteral("wrench");
    look.padding = padding;
    auto *pill = new PillButton(QStringLiteral("Apply Fix"), look, &window);
    layout->addWidget(before);
    layout->addWidget(pill);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::TabFocusReason);
    pill->resize(pill->sizeHint());
    const QImage plain = pill->grab().toImage();
    // The label: what the pill draws beyond what an empty one of its size
    // and look does.
    auto *blank = new PillButton(QString(), blankLook(padding), &window);
    blank->setGeometry(QRect(QPoint(0, 0), pill->size()));
    blank->show();
    const QImage empty = blank->grab().toImage();
    const QRect label = differing(plain, empty);
    QVERIFY(!label.isEmpty());

    // By the keyboard, as Tab moves it: the ring shows.
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(pill->hasFocus());
    const QImage ringed = pill->grab().toImage();
    const QRect ring = differing(ringed, plain);
    QVERIFY2(!ring.isEmpty(), "no focus ring");
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            QVERIFY2(ringed.pixel(x, y) == plain.pixel(x, y),
                     qPrintable(QStringLiteral("the ring crosses the label (%1, %2 to %3, %4) at %5, %6")
                                    .arg(label.left())
                                    .arg(label.top())
                                    .arg(label.right())
                                    .arg(label.bottom())
                                    .arg(x)
                                    .arg(y)));
}

ZORLA_TEST(TestPillButton)
#include "tst_PillButton.moc"
