#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "widgets/LanguageFont.h"
#include "widgets/PageFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QTest>

// Each language is drawn in a face that writes it as its readers expect,
// whatever the desktop's own locale: Simplified Chinese in Chinese glyph
// forms, Japanese in Japanese ones, Arabic in a full Arabic face.
class TestLanguageFont : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void drawsTheLanguagesGlyphs_data();
    void drawsTheLanguagesGlyphs();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

namespace {

// `text` as a label in `font` draws it: its pixels.
QImage drawn(const QString &text, const QFont &font)
{
    QLabel label(text);
    label.setFont(font);
    label.setFixedSize(240, 48);
    label.setAlignment(Qt::AlignCenter);
    return label.grab().toImage();
}

} // namespace

void TestLanguageFont::drawsTheLanguagesGlyphs_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("notFamily");
    QTest::addColumn<bool>("inMono");
    // 直 and 骨 differ in form between the Chinese and Japanese faces; the
    // fixed-width face has neither, so log lines take them from the
    // language's face too. It has Arabic letters of its own.
    QTest::newRow("zh-Hans") << "zh-Hans" << QStringLiteral("直骨") << "Noto Sans CJK SC" << "Noto Sans CJK JP" << true;
    QTest::newRow("ja") << "ja" << QStringLiteral("直骨") << "Noto Sans CJK JP" << "Noto Sans CJK SC" << true;
    QTest::newRow("ar") << "ar" << QStringLiteral("الإعدادات") << "Noto Sans Arabic UI" << "DejaVu Sans" << false;
}

void TestLanguageFont::drawsTheLanguagesGlyphs()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(QString, notFamily);
    QFETCH(bool, inMono);
    if (!QFontDatabase::hasFamily(family) || !QFontDatabase::hasFamily(notFamily))
        QSKIP("the faces compared are not installed (fonts-noto-cjk, fonts-noto-ui-core, fonts-dejavu-core)");
    LanguageManager languages;
    languages.setSelectedLanguage(QStringLiteral("en"));
    LanguageFont following(languages);
    languages.setSelectedLanguage(code);
    // The program's text in the application's font, as any label shows it.
    QFont shown = QApplication::font();
    shown.setPixelSize(24);
    const QImage image = drawn(text, shown);
    QFont wanted = shown;
    wanted.setFamilies({family});
    QFont other = shown;
    other.setFamilies({notFamily});
    QVERIFY(drawn(text, wanted) != drawn(text, other));
    QVERIFY2(image == drawn(text, wanted), qPrintable(QApplication::font().families().join(u',')));
    if (inMono) {
        // The fixed-width font of log lines draws the characters it lacks in
        // the language's face.
        QFont mono = PageFonts::mono(24);
        QFont monoWanted = mono;
        monoWanted.setFamilies({mono.families().constFirst(), family});
        QVERIFY(drawn(text, mono) == drawn(text, monoWanted));
    }
    // Back in English the desktop's font is the application's again.
    languages.setSelectedLanguage(QStringLiteral("en"));
    QVERIFY(!QApplication::font().families().contains(family));
}

ZORLA_TEST(TestLanguageFont)
#include "tst_LanguageFont.moc"
