#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "widgets/LanguageFont.h"
#include "widgets/PageFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QScopeGuard>
#include <QTest>
#include <QTextLayout>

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
    void monoFallsBackOnTheLanguagesFixedFace_data();
    void monoFallsBackOnTheLanguagesFixedFace();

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

// The families `text` is drawn in with `font`, run by run.
QStringList drawingFamilies(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun &run : layout.glyphRuns())
        families.append(run.rawFont().familyName());
    return families;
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
        // the language's forms.
        QFont mono = PageFonts::mono(24);
        QFont monoWanted = mono;
        monoWanted.setFamilies({mono.families().constFirst(), family});
        QVERIFY(drawn(text, mono) == drawn(text, monoWanted));
    }
    // Back in English the desktop's font is the application's again.
    languages.setSelectedLanguage(QStringLiteral("en"));
    QVERIFY(!QApplication::font().families().contains(family));
}

void TestLanguageFont::monoFallsBackOnTheLanguagesFixedFace_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("desktopFamily"); // empty: the desktop's font as it is
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fixedFace"); // empty: none
    // Which face draws the text is looked at for one language only: Qt keeps
    // one fallback engine per primary face, size and script for the whole
    // process, so a second language would find the first one's.
    QTest::addColumn<bool>("drawnIn");
    QTest::newRow("en") << "en" << QString() << QString() << QString() << false;
    QTest::newRow("en, the desktop's font a real family") << "en" << "DejaVu Sans" << QString() << QString() << false;
    QTest::newRow("ja") << "ja" << QString() << QStringLiteral("接続エラー") << "Noto Sans Mono CJK JP" << true;
    QTest::newRow("zh-Hans") << "zh-Hans" << QString() << QString() << "Noto Sans Mono CJK SC" << false;
    QTest::newRow("ko") << "ko" << QString() << QString() << "Noto Sans Mono CJK KR" << false;
}

// The fixed-width font of log lines and commands draws Latin text in the
// desktop's fixed-width face whatever the language and the desktop's own
// font; what that face lacks comes from the fixed-width face made for the
// language where one is installed, and from no new face elsewhere.
void TestLanguageFont::monoFallsBackOnTheLanguagesFixedFace()
{
    QFETCH(QString, code);
    QFETCH(QString, desktopFamily);
    QFETCH(QString, text);
    QFETCH(QString, fixedFace);
    QFETCH(bool, drawnIn);
    if (!fixedFace.isEmpty() && !QFontDatabase::hasFamily(fixedFace))
        QSKIP(qPrintable(fixedFace + QStringLiteral(" is not installed (fonts-noto-cjk)")));
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
    if (!desktopFamily.isEmpty()) {
        if (!QFontDatabase::hasFamily(desktopFamily))
            QSKIP(qPrintable(desktopFamily + QStringLiteral(" is not installed (fonts-dejavu-core)")));
        QApplication::setFont(QFont(desktopFamily));
    }
    LanguageManager languages;
    languages.setSelectedLanguage(QStringLiteral("en"));
    LanguageFont following(languages);
    languages.setSelectedLanguage(code);
    for (const int size : {9, 10, 12}) {
        const QFont mono = PageFonts::mono(size);
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(size);
        const QString latin = QStringLiteral("GET /api/items 200 in 2345ms [WARN] cache");
        const QFontMetricsF shown(mono);
        const QFontMetricsF alone(fixed);
        QCOMPARE(shown.horizontalAdvance(latin), alone.horizontalAdvance(latin));
        QCOMPARE(shown.height(), alone.height());
        QCOMPARE(shown.ascent(), alone.ascent());
        const QStringList families = mono.families();
        if (fixedFace.isEmpty()) {
            for (const QString &family : families)
                QVERIFY2(!family.contains(QLatin1String("Mono CJK")), qPrintable(families.join(u',')));
            continue;
        }
        QVERIFY2(families.contains(fixedFace), qPrintable(families.join(u',')));
        if (!drawnIn)
            continue;
        // Every run but those of the blanks, which the fixed face has.
        QStringList drawing = drawingFamilies(text, mono);
        drawing.removeAll(QFontInfo(fixed).family());
        QCOMPARE(drawing, QStringList{fixedFace});
    }
}

ZORLA_TEST(TestLanguageFont)
#include "tst_LanguageFont.moc"
