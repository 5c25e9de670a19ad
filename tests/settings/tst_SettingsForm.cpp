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
};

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
    column->setContentsMargins(0, 0, 0, 0);
    auto *section = new SettingsSection(header, &pane);
    auto *content = new QLabel(QStringLiteral("narrow"));
    section->addWidget(content);
    column->addWidget(section);
    column->addStretch();
    pane.resize(500, 300);
    pane.show();
    QCOMPARE(section->box()->width(), 500);
    QCOMPARE(content->mapTo(section->box(), QPoint()), QPoint(12, 12));
    if (header.isEmpty()) {
        QCOMPARE(section->header(), nullptr);
        QCOMPARE(section->box()->y(), 0);
    } else {
        QCOMPARE(section->header()->text(), header);
        QCOMPARE(section->box()->y(), section->header()->geometry().bottom() + 1 + 8);
    }
}

void TestSettingsForm::fieldNamesItsControl()
{
    auto *edit = new QLineEdit;
    SettingsField field(QStringLiteral("Projects folder"), edit);
    field.show();
    QCOMPARE(field.label()->text(), QStringLiteral("Projects folder"));
    QCOMPARE(field.label()->buddy(), edit);
    QCOMPARE(edit->accessibleName(), QStringLiteral("Projects folder"));
    QCOMPARE(edit->y(), field.label()->geometry().bottom() + 1 + 4);
    // Text from the caller is never read as markup.
    SettingsField markup(QStringLiteral("<b>x</b>"), new QLineEdit);
    QCOMPARE(markup.label()->textFormat(), Qt::PlainText);
}

void TestSettingsForm::labelsFollowTheAppearance()
{
    QWidget window;
    auto *label = new SettingsLabel(QStringLiteral("help"), QFont(), SettingsLabel::secondary(), &window);
    QPalette light = window.palette();
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Window, Qt::white);
    window.setPalette(light);
    QCOMPARE(label->palette().color(QPalette::WindowText).rgb(), QColor(Qt::black).rgb());
    QPalette dark = light;
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Window, Qt::black);
    window.setPalette(dark);
    QCOMPARE(label->palette().color(QPalette::WindowText).rgb(), QColor(Qt::white).rgb());
    QVERIFY(label->palette().color(QPalette::WindowText).alphaF() < 1.0);
}

void TestSettingsForm::cutLabelIsOneLineHigh_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << "npm run dev";
    QTest::newRow("line break") << "python3 -c \"import time\nprint(1)\"";
    QTest::newRow("many breaks") << "a\nb\nc\nd\ne";
    QTest::newRow("long") << QString(400, QLatin1Char('x'));
}

void TestSettingsForm::cutLabelIsOneLineHigh()
{
    QFETCH(QString, text);
    const QFont font = SettingsFonts::mono(11);
    SettingsLabel oneLine(QStringLiteral("x"), font, SettingsLabel::secondary());
    oneLine.setElided(true);
    SettingsLabel label(text, font, SettingsLabel::secondary());
    label.setElided(true);
    // A cut label draws one line, so its row must not grow for hidden lines.
    QCOMPARE(label.sizeHint().height(), oneLine.sizeHint().height());
    QCOMPARE(label.minimumSizeHint().height(), oneLine.minimumSizeHint().height());
    QVERIFY(label.sizeHint().height() < 2 * QFontMetrics(font).height());
    QCOMPARE(label.toolTip(), text);
}

void TestSettingsForm::chosenSegmentShowsItsIcon()
{
    // The chosen segment is painted on the accent colour: its symbol must be
    // there, in the colour of its text, not left out or drawn dark on blue.
    SegmentedPicker picker({{QStringLiteral("Regex"), 1}, {QStringLiteral("Path"), 2}}, 400);
    picker.resize(400, 30);
    picker.setCurrentValue(1);
    QPushButton *chosen = picker.segments().at(0);
    QVERIFY(chosen->isChecked());
    const QImage plain = chosen->grab().toImage();
    chosen->setIcon(SymbolIcon::icon(QStringLiteral("play.fill"), Qt::black));
    const QImage withIcon = chosen->grab().toImage();
    QVERIFY(plain != withIcon);
    const QColor ink = chosen->palette().color(QPalette::HighlightedText);
    // Left of where the text now starts, some pixels take the text's colour.
    int inked = 0;
    for (int x = 0; x < withIcon.width() / 2; ++x) {
        for (int y = 0; y < withIcon.height(); ++y) {
            if (withIcon.pixelColor(x, y) == ink && plain.pixelColor(x, y) != ink)
                ++inked;
        }
    }
    QVERIFY2(inked > 10, qPrintable(QString::number(inked)));
}

ZORLA_TEST(TestSettingsForm)
#include "tst_SettingsForm.moc"
