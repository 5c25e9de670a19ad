/*
 * Checks the layout pieces of the settings panes by building each widget on its own, laying it out
 * or grabbing it to an image, and reading back its geometry, palette or painted pixels.
 * SettingsSection and SettingsField are measured in pixels against fixed gaps. SettingsLabel is
 * checked for palette changes and for eliding. The chosen segment of a SegmentedPicker is grabbed
 * with and without a SymbolIcon, and its pixels in the HighlightedText colour are scanned. Each
 * `_data` function supplies the rows for the check of the same name that follows it.
 */
#include "common/TestMain.h"
#include "settings/SettingsField.h"
#include "settings/SettingsLabel.h"
#include "settings/SettingsSection.h"
#include "widgets/SegmentedPicker.h"
#include "widgets/SymbolIcon.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// The two layout pieces every pane uses.
class TestSettingsForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sectionBoxSpansTheWidth_data();
    void sectionBoxSpansTheWidth();
    void fieldNamesItsControl();
    void labelsFollowTheAppearance();
    void cutLabelIsOneLineHigh_data();
    void cutLabelIsOneLineHigh();
    void chosenSegmentShowsItsIcon();
    void chosenSegmentIsCentredEitherWay_data();
    void chosenSegmentIsCentredEitherWay();
    void chosenSegmentsSymbolLeadsItsLabel_data();
    void chosenSegmentsSymbolLeadsItsLabel();
};

// Two rows, so the box's vertical position is checked both when it sits at the top of the section
// and when it sits under a header.
void TestSettingsForm::sectionBoxSpansTheWidth_data()
{
    QTest::addColumn<QString>("header");
    QTest::newRow("without header") << QString();
    QTest::newRow("with header") << QStringLiteral("Appearance");
}

void TestSettingsForm::sectionBoxSpansTheWidth()
{
    QFETCH(QString, header);
    QWidget pane;
    auto *column = new QVBoxLayout(&pane);
    // Zero margins make the pane's width the section's width, so the box can be compared with
    // exactly 500.
    column->setContentsMargins(0, 0, 0, 0);
    auto *section = new SettingsSection(header, &pane);
    // The short text keeps the content far narrower than 500, so a 500-wide box shows that the
    // section stretches the box rather than fitting it to its content.
    auto *content = new QLabel(QStringLiteral("narrow"));
    section->addWidget(content);
    column->addWidget(section);
    // The stretch takes the spare height, so the section keeps its own height at the top of the
    // column.
    column->addStretch();
    pane.resize(500, 300);
    // Showing the pane runs the layout, so the geometries read below are settled.
    pane.show();
    QCOMPARE(section->box()->width(), 500);
    // The content's top-left corner maps to (12, 12) inside the box, which is a 12-pixel inset on
    // both the left and the top.
    QCOMPARE(content->mapTo(section->box(), QPoint()), QPoint(12, 12));
    if (header.isEmpty()) {
        // An empty title makes no header widget at all.
        QCOMPARE(section->header(), nullptr);
        QCOMPARE(section->box()->y(), 0);
    } else {
        QCOMPARE(section->header()->text(), header);
        // bottom() is inclusive, so bottom() + 1 is the first row below the header, and the box
        // starts 8 pixels after that; for example, a header covering y 0 to 16 puts the box at 25.
        QCOMPARE(section->box()->y(), section->header()->geometry().bottom() + 1 + 8);
    }
}

void TestSettingsForm::fieldNamesItsControl()
{
    auto *edit = new QLineEdit;
    SettingsField field(QStringLiteral("Projects folder"), edit);
    field.show();
    QCOMPARE(field.label()->text(), QStringLiteral("Projects folder"));
    // The buddy makes the label's mnemonic move focus to the edit.
    QCOMPARE(field.label()->buddy(), edit);
    // The field's title also becomes the control's accessible name, so a screen reader announces
    // the control by its label.
    QCOMPARE(edit->accessibleName(), QStringLiteral("Projects folder"));
    // The control starts 4 pixels below the last row of its label.
    QCOMPARE(edit->y(), field.label()->geometry().bottom() + 1 + 4);
    // Text from the caller is never read as markup.
    SettingsField markup(QStringLiteral("<b>x</b>"), new QLineEdit);
    QCOMPARE(markup.label()->textFormat(), Qt::PlainText);
}

void TestSettingsForm::labelsFollowTheAppearance()
{
    QWidget window;
    // The label is made with the secondary colour and no palette of its own, so it can only follow
    // the window's palette.
    auto *label = new SettingsLabel(QStringLiteral("help"), QFont(), SettingsLabel::secondary(), &window);
    QPalette light = window.palette();
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Window, Qt::white);
    window.setPalette(light);
    // After the window's palette changes, the label's text colour follows it.
    QCOMPARE(label->palette().color(QPalette::WindowText).rgb(), QColor(Qt::black).rgb());
    QPalette dark = light;
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Window, Qt::black);
    window.setPalette(dark);
    QCOMPARE(label->palette().color(QPalette::WindowText).rgb(), QColor(Qt::white).rgb());
    // The secondary colour keeps the window's text colour but with an alpha below 1, so it is
    // drawn fainter than plain text in either appearance.
    QVERIFY(label->palette().color(QPalette::WindowText).alphaF() < 1.0);
}

void TestSettingsForm::cutLabelIsOneLineHigh_data()
{
    QTest::addColumn<QString>("text");
    // The rows cover one plain line, a single embedded line break, several breaks, and a run of
    // 400 characters wider than any row.
    QTest::newRow("short") << "npm run dev";
    QTest::newRow("line break") << "python3 -c \"import time\nprint(1)\"";
    QTest::newRow("many breaks") << "a\nb\nc\nd\ne";
    QTest::newRow("long") << QString(400, QLatin1Char('x'));
}

void TestSettingsForm::cutLabelIsOneLineHigh()
{
    QFETCH(QString, text);
    const QFont font = SettingsFonts::mono(11);
    // A one-character label in the same font and colour gives the height of one line, which each
    // row's label is compared with.
    SettingsLabel oneLine(QStringLiteral("x"), font, SettingsLabel::secondary());
    oneLine.setElided(true);
    SettingsLabel label(text, font, SettingsLabel::secondary());
    label.setElided(true);
    // A cut label draws one line, so its row must not grow for hidden lines.
    QCOMPARE(label.sizeHint().height(), oneLine.sizeHint().height());
    QCOMPARE(label.minimumSizeHint().height(), oneLine.minimumSizeHint().height());
    // Under two font lines, so the check still fails if the reference label itself grew to two
    // lines.
    QVERIFY(label.sizeHint().height() < 2 * QFontMetrics(font).height());
    // The full text is kept in the tool tip, so text that the cut hides can still be read.
    QCOMPARE(label.toolTip(), text);
}

void TestSettingsForm::chosenSegmentShowsItsIcon()
{
    // The chosen segment is painted on the accent colour: its symbol must be
    // there, in the colour of its text, not left out or drawn dark on blue.
    SegmentedPicker picker({{QStringLiteral("Regex"), 1}, {QStringLiteral("Path"), 2}}, 400);
    picker.resize(400, 30);
    // Value 1 belongs to the first segment, so that segment is the checked one.
    picker.setCurrentValue(1);
    QPushButton *chosen = picker.segments().at(0);
    QVERIFY(chosen->isChecked());
    // The grab without a symbol is the baseline that the grab with a symbol is compared with.
    const QImage plain = chosen->grab().toImage();
    // The symbol is asked for in black; the test only passes if it is painted in the text colour
    // instead.
    chosen->setIcon(SymbolIcon::icon(QStringLiteral("play.fill"), Qt::black));
    const QImage withIcon = chosen->grab().toImage();
    QVERIFY(plain != withIcon);
    const QColor ink = chosen->palette().color(QPalette::HighlightedText);
    // Left of where the text now starts, some pixels take the text's colour.
    int inked = 0;
    // Only the left half is scanned, since in left-to-right layout the symbol comes before the
    // label.
    for (int x = 0; x < withIcon.width() / 2; ++x) {
        for (int y = 0; y < withIcon.height(); ++y) {
            // A pixel counts only if it is now exactly the text colour and was not before, so ink
            // that was already there is not counted.
            if (withIcon.pixelColor(x, y) == ink && plain.pixelColor(x, y) != ink)
                ++inked;
        }
    }
    // The count is printed on failure, to show how little ink was found.
    QVERIFY2(inked > 10, qPrintable(QString::number(inked)));
}

void TestSettingsForm::chosenSegmentIsCentredEitherWay_data()
{
    // Six rows that cross the direction, the presence of a symbol, and a Latin or an Arabic label.
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<QString>("label");
    QTest::newRow("left to right") << Qt::LeftToRight << false << "Regex";
    QTest::newRow("left to right, with a symbol") << Qt::LeftToRight << true << "Regex";
    QTest::newRow("right to left") << Qt::RightToLeft << false << "Regex";
    QTest::newRow("right to left, with a symbol") << Qt::RightToLeft << true << "Regex";
    QTest::newRow("right to left, Arabic") << Qt::RightToLeft << false << QStringLiteral("تلقائي");
    QTest::newRow("right to left, Arabic with a symbol") << Qt::RightToLeft << true << QStringLiteral("تلقائي");
}

// The chosen segment's label sits in its middle, whichever way the language
// reads (the plain segments are drawn by the style, which centres them).
void TestSettingsForm::chosenSegmentIsCentredEitherWay()
{
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, withIcon);
    QFETCH(QString, label);
    // Two segments in a 400-pixel picker, the first of which is chosen below.
    SegmentedPicker picker({{label, 1}, {QStringLiteral("Path"), 2}}, 400);
    picker.setLayoutDirection(direction);
    picker.resize(400, 30);
    picker.setCurrentValue(1);
    QPushButton *chosen = picker.segments().at(0);
    if (withIcon)
        chosen->setIcon(SymbolIcon::icon(QStringLiteral("play.fill"), Qt::black));
    const QImage image = chosen->grab().toImage();
    const QColor ink = chosen->palette().color(QPalette::HighlightedText);
    // first starts past the right edge and last before the left edge, so any inked pixel
    // overwrites both; if no pixel is inked, last > first fails.
    int first = image.width(), last = -1;
    // A 4-pixel margin on every side is left out of the scan.
    for (int x = 4; x < image.width() - 4; ++x) {
        for (int y = 4; y < image.height() - 4; ++y) {
            const QColor c = image.pixelColor(x, y);
            // A summed channel difference under 90 also accepts pixels near the ink colour; for
            // example, ink (255,255,255) against a pixel of (230,230,230) differs by 75 and is
            // counted.
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 90) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    QVERIFY(last > first);
    // The middle of the inked span must lie within 3 pixels of the image's centre; for example,
    // ink from 60 to 140 in an image 200 wide gives a middle of 100, which passes.
    const int middle = (first + last) / 2;
    QVERIFY2(std::abs(middle - image.width() / 2) <= 3,
             qPrintable(QStringLiteral("ink from %1 to %2 in %3").arg(first).arg(last).arg(image.width())));
}

void TestSettingsForm::chosenSegmentsSymbolLeadsItsLabel_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
}

// The symbol comes first in reading order: left of the label, or right of
// it in a language read right to left, as on the plain segments. The label
// is blank here, so all the ink is the symbol's.
void TestSettingsForm::chosenSegmentsSymbolLeadsItsLabel()
{
    QFETCH(Qt::LayoutDirection, direction);
    // Three em spaces take up width but draw nothing, so the label leaves no ink of its own.
    SegmentedPicker picker({{QStringLiteral("\u2003\u2003\u2003"), 1}, {QStringLiteral("Path"), 2}}, 400);
    picker.setLayoutDirection(direction);
    picker.resize(400, 30);
    picker.setCurrentValue(1);
    QPushButton *chosen = picker.segments().at(0);
    chosen->setIcon(SymbolIcon::icon(QStringLiteral("play.fill"), Qt::black));
    const QImage image = chosen->grab().toImage();
    const QColor ink = chosen->palette().color(QPalette::HighlightedText);
    // The sums are 64-bit so that adding up x over many pixels cannot overflow.
    qint64 sum = 0, count = 0;
    for (int x = 4; x < image.width() - 4; ++x) {
        for (int y = 4; y < image.height() - 4; ++y) {
            // Only exact matches with the text colour are counted here, with no tolerance.
            if (image.pixelColor(x, y) == ink) {
                sum += x;
                ++count;
            }
        }
    }
    QVERIFY(count > 10);
    // The mean x of the ink minus the centre; for example, a mean of 70 in an image 200 wide gives
    // -30.
    const qint64 offset = sum / count - image.width() / 2;
    // Right-to-left needs the symbol more than 5 pixels right of centre, and left-to-right more
    // than 5 pixels left of it.
    QVERIFY2(direction == Qt::RightToLeft ? offset > 5 : offset < -5, qPrintable(QString::number(offset)));
}

ZORLA_TEST(TestSettingsForm)
#include "tst_SettingsForm.moc"
