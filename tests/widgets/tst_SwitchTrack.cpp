#include "common/TestMain.h"
#include "widgets/AppStyle.h"
#include "widgets/MiniSwitch.h"
#include "widgets/Palette.h"
#include "widgets/SwitchToggle.h"
#include "widgets/SymbolIcon.h"

#include <QApplication>
#include <QTest>

#include <memory>

// Both switches are drawn by one painter: on is a white knob at the end of
// the reading direction over the accent, off the knob at the start, and a
// disabled switch is fainter.
class TestSwitchTrack : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void knobAndTrack_data();
    void knobAndTrack();
};

namespace {

struct Drawn {
    QImage image;
    qreal knobOnX;  // the knob's centre when on, in the image
    qreal knobOffX; // when off
    qreal middleY;
};

// Where each switch puts its track: the toggle 2 px in, 26 × 15; the mini
// one after its symbol and 4 px, 22 × 12.
Drawn draw(QAbstractButton &button, bool mini, bool rightToLeft)
{
    button.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    button.resize(button.sizeHint());
    Drawn drawn;
    drawn.image = button.grab().toImage();
    const qreal scale = drawn.image.devicePixelRatio();
    const qreal left = mini ? SymbolIcon::glyphSize(9) + 4 : 2;
    const qreal width = mini ? 22 : 26;
    const qreal inset = mini ? 1 : 1.5;
    const qreal knob = (mini ? 12 : 15) - 2 * inset;
    qreal on = left + width - inset - knob / 2;
    qreal off = left + inset + knob / 2;
    if (rightToLeft) {
        on = button.width() - on;
        off = button.width() - off;
    }
    drawn.knobOnX = on * scale;
    drawn.knobOffX = off * scale;
    drawn.middleY = button.height() / 2.0 * scale;
    return drawn;
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 && qAbs(a.blue() - b.blue()) <= 12;
}

QString name(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

} // namespace

void TestSwitchTrack::initTestCase()
{
    AppStyle::apply(true);
}

void TestSwitchTrack::cleanupTestCase()
{
    AppStyle::apply(false);
}

void TestSwitchTrack::knobAndTrack_data()
{
    QTest::addColumn<bool>("mini");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    for (const bool mini : {false, true}) {
        for (const bool rightToLeft : {false, true}) {
            // The mini switch sits in the log page's left-to-right tool row.
            if (mini && rightToLeft)
                continue;
            for (const bool checked : {false, true}) {
                for (const bool enabled : {true, false}) {
                    QTest::addRow("%s %s %s %s", mini ? "mini" : "toggle", rightToLeft ? "rtl" : "ltr",
                                  checked ? "on" : "off", enabled ? "enabled" : "disabled")
                        << mini << rightToLeft << checked << enabled;
                }
            }
        }
    }
}

void TestSwitchTrack::knobAndTrack()
{
    QFETCH(bool, mini);
    QFETCH(bool, rightToLeft);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    std::unique_ptr<QAbstractButton> button;
    if (mini)
        button = std::make_unique<MiniSwitch>(QStringLiteral("arrow.down.to.line"), QStringLiteral("Follow"));
    else
        button = std::make_unique<SwitchToggle>(QStringLiteral("Follow"));
    button->setChecked(checked);
    button->setEnabled(enabled);
    const Drawn drawn = draw(*button, mini, rightToLeft);
    const QColor knob = drawn.image.pixelColor(int(checked ? drawn.knobOnX : drawn.knobOffX), int(drawn.middleY));
    const QColor track = drawn.image.pixelColor(int(checked ? drawn.knobOffX : drawn.knobOnX), int(drawn.middleY));
    QVERIFY2(near(knob, Qt::white), qPrintable(name(knob)));
    // The accent of an enabled switch: a disabled one is drawn fainter.
    QPalette enabledPalette = button->palette();
    enabledPalette.setCurrentColorGroup(QPalette::Active);
    const QColor accent = SystemColors::accent(enabledPalette);
    if (checked && enabled)
        QVERIFY2(near(track, accent), qPrintable(name(track) + QLatin1String(" against the accent ") + name(accent)));
    else if (checked)
        QVERIFY2(!near(track, accent) && track.valueF() < accent.valueF(),
                 qPrintable(name(track) + QLatin1String(" is not fainter than the accent ") + name(accent)));
    else
        QVERIFY2(!near(track, accent) && !near(track, Qt::white), qPrintable(name(track)));
}

ZORLA_TEST(TestSwitchTrack)
#include "tst_SwitchTrack.moc"
