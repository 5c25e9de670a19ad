/*
 * Checks the paired colours in Palette: each DynamicColor holds a light and a dark value and
 * resolves to one of them from a QPalette, a widget or a bool. Expected values come from hue,
 * saturation and brightness triples or from greys. The other tests check that resolving through a
 * widget follows that widget's own palette rather than its window's, and that withAlpha changes
 * only the opacity of both values.
 */
#include "common/TestMain.h"
#include "widgets/AppStyle.h"
#include "widgets/Palette.h"

#include <QTest>
#include <QWidget>

class TestPalette : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pairs_data();
    void pairs();
    void followsTheDrawingWidget();
    void opacityAppliesToEitherValue();
};

namespace {

// The hue is given in degrees and divided by 360 for Qt's 0 to 1 range; for example, 349 becomes
// about 0.969. Saturation and brightness are already fractions.
QColor hsb(double hue, double s, double b)
{
    return QColor::fromHsvF(float(hue / 360.0), float(s), float(b));
}

QColor grey(double w)
{
    return QColor::fromRgbF(float(w), float(w), float(w));
}

} // namespace

// The metatype declaration lets QTest::addColumn and QFETCH hold a DynamicColor in the data table.
Q_DECLARE_METATYPE(DynamicColor)

void TestPalette::pairs_data()
{
    QTest::addColumn<DynamicColor>("color");
    QTest::addColumn<QColor>("light");
    QTest::addColumn<QColor>("dark");
    QTest::newRow("red") << Palette::red() << hsb(349, 1.00, 0.70) << hsb(349, 0.52, 0.85);
    QTest::newRow("blue") << Palette::blue() << hsb(212, 0.80, 0.68) << hsb(207, 0.30, 0.97);
    QTest::newRow("green") << Palette::green() << hsb(142, 0.76, 0.61) << hsb(142, 0.62, 0.78);
    QTest::newRow("orange") << Palette::orange() << hsb(26, 1.00, 1.00) << hsb(36, 0.70, 1.00);
    QTest::newRow("ink") << Palette::ink() << hsb(216, 0.85, 0.62) << hsb(180, 0.05, 0.92);
    QTest::newRow("amber") << Palette::amber() << hsb(38, 0.92, 0.96) << hsb(38, 0.85, 1.00);
    QTest::newRow("slate") << Palette::slate() << hsb(199, 0.18, 0.39) << hsb(198, 0.16, 0.92);
    QTest::newRow("mist: bluish light, plain grey dark") << Palette::mist() << hsb(200, 0.15, 0.92) << grey(0.28);
    QTest::newRow("teal") << Palette::teal() << hsb(187, 0.85, 0.78) << hsb(187, 0.50, 0.95);
    QTest::newRow("surface") << Palette::surface() << grey(0.95) << grey(0.12);
    QTest::newRow("surfaceDim: same light value, darker dark") << Palette::surfaceDim() << grey(0.95) << grey(0.07);
    // With 0.5 as its argument, the dark value is expected to be grey(0.5), while the light value
    // stays grey(0.95).
    QTest::newRow("neutral") << Palette::neutral(0.5) << grey(0.95) << grey(0.5);
}

void TestPalette::pairs()
{
    QFETCH(DynamicColor, color);
    QFETCH(QColor, light);
    QFETCH(QColor, dark);
    QCOMPARE(color.resolve(AppStyle::lightPalette()), light);
    QCOMPARE(color.resolve(AppStyle::darkPalette()), dark);
    // An unmodified colour resolves fully opaque.
    QCOMPARE(color.resolve(false).alphaF(), 1.0f);
}

void TestPalette::followsTheDrawingWidget()
{
    // A view given the dark palette inside a light window draws dark values.
    QWidget window;
    window.setPalette(AppStyle::lightPalette());
    auto *child = new QWidget(&window);
    // The child has no palette of its own, so it takes the window's light palette and resolves to
    // the light value.
    QCOMPARE(Palette::red().resolve(child), Palette::red().light);
    child->setPalette(AppStyle::darkPalette());
    // Once the child has its own dark palette, the dark value wins even though the window stays
    // light.
    QCOMPARE(Palette::red().resolve(child), Palette::red().dark);
    QVERIFY(Palette::isDark(AppStyle::darkPalette()));
    QVERIFY(!Palette::isDark(AppStyle::lightPalette()));
}

void TestPalette::opacityAppliesToEitherValue()
{
    const DynamicColor faint = Palette::blue().withAlpha(0.04);
    // Here true resolves to the dark value, and only the alpha differs from Palette::blue().dark.
    QCOMPARE(faint.resolve(true).rgb(), Palette::blue().dark.rgb());
    // The 0.01 tolerance allows for rounding when the alpha is stored in the colour.
    QVERIFY(qAbs(faint.resolve(true).alphaF() - 0.04f) < 0.01f);
    QVERIFY(qAbs(faint.resolve(false).alphaF() - 0.04f) < 0.01f);
}

ZORLA_TEST(TestPalette)
#include "tst_Palette.moc"
