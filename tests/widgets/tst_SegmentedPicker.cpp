#include "common/TestMain.h"
#include "widgets/AppStyle.h"
#include "widgets/SegmentedPicker.h"

#include <QPushButton>
#include <QTest>

// The chosen segment, filled with the accent, shows the keyboard's focus as
// plainly as the other controls do, in either appearance.
class TestSegmentedPicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanupTestCase() { AppStyle::apply(false); }
    void focusRingIsPlain_data();
    void focusRingIsPlain();
};

void TestSegmentedPicker::focusRingIsPlain_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// A ring the eye follows is a solid line around the whole segment: more
// pixels change than its outline has, which a dotted hairline never does.
void TestSegmentedPicker::focusRingIsPlain()
{
    QFETCH(bool, dark);
    AppStyle::apply(dark);
    QWidget window;
    auto *picker = new SegmentedPicker({{QStringLiteral("System"), 0}, {QStringLiteral("Light"), 1}, {QStringLiteral("Dark"), 2}},
                                       400, &window);
    picker->setCurrentValue(2);
    window.resize(420, 60);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPushButton *chosen = picker->segments().at(2);
    QVERIFY(chosen->isChecked());
    // The window gives it the focus as it opens: taken away first.
    chosen->clearFocus();
    QVERIFY(!chosen->hasFocus());
    const QImage plain = chosen->grab().toImage();
    chosen->setFocus(Qt::TabFocusReason);
    QVERIFY(chosen->hasFocus());
    const QImage ringed = chosen->grab().toImage();
    QCOMPARE(ringed.size(), plain.size());
    int changed = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            changed += ringed.pixel(x, y) != plain.pixel(x, y);
    const int outline = 2 * (plain.width() + plain.height());
    QVERIFY2(changed >= outline, qPrintable(QStringLiteral("%1 pixels show the ring, fewer than its outline's %2")
                                                .arg(changed)
                                                .arg(outline)));
}

ZORLA_TEST(TestSegmentedPicker)
#include "tst_SegmentedPicker.moc"
