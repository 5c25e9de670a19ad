#include "SettingsFixture.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "settings/SettingsPane.h"
#include "settings/SettingsPanes.h"
#include "widgets/SymbolIcon.h"

#include <QDirIterator>
#include <QFile>
#include <QMultiHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

// The table of settings panes held against the sources: every pane class in
// the program has its row, every tab its own row, every row a title and a
// symbol.
class TestSettingsPanes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyPaneClassHasItsRow();
    void everyTabHasItsOwnRow();
    void rowsHaveTitleAndSymbol_data();
    void rowsHaveTitleAndSymbol();
};

namespace {

QString sourceRoot()
{
    return QStringLiteral(ZORLA_SOURCE_DIR "/Zorla_Daziv");
}

// A source file without its comments, so a class named in a comment is not
// taken for one.
QString codeOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression block(QStringLiteral(R"(/\*.*?\*/)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression line(QStringLiteral(R"(//[^\n]*)"));
    return text.remove(block).remove(line);
}

// Every class of the program's sources deriving from SettingsPane, directly
// or through another class.
QStringList paneClassesInSources()
{
    // class [EXPORT] Name [final] : public Base, … {   (on one line or several)
    static const QRegularExpression declaration(
        QStringLiteral(R"(\b(?:class|struct)\s+(?:[A-Z][A-Z0-9_]*\s+)?(\w+)\s*(?:final\s*)?:\s*([^;{]+)\{)"));
    static const QRegularExpression baseName(QStringLiteral(R"((\w+)\s*(?:<[^>]*>)?\s*$)"));
    QMultiHash<QString, QString> derived; // base → classes deriving from it
    QDirIterator files(sourceRoot(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString code = codeOf(files.next());
        for (auto match = declaration.globalMatch(code); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            for (const QString &base : m.captured(2).split(u',')) {
                const QRegularExpressionMatch name = baseName.match(base.trimmed());
                if (name.hasMatch())
                    derived.insert(name.captured(1), m.captured(1));
            }
        }
    }
    QStringList found;
    QStringList open{QStringLiteral("SettingsPane")};
    while (!open.isEmpty()) {
        for (const QString &child : derived.values(open.takeFirst())) {
            if (!found.contains(child)) {
                found.append(child);
                open.append(child);
            }
        }
    }
    found.sort();
    return found;
}

} // namespace

void TestSettingsPanes::everyPaneClassHasItsRow()
{
    // A pane the table does not name would be built and never shown.
    SettingsFixture f;
    QStringList listed;
    for (const SettingsPaneEntry &entry : SettingsPanes::all()) {
        const std::unique_ptr<SettingsPane> pane(entry.make(f.context(), nullptr));
        QVERIFY2(pane, entry.id);
        listed.append(QString::fromLatin1(pane->metaObject()->className()));
    }
    listed.sort();
    const QStringList inSources = paneClassesInSources();
    for (const QString &name : inSources)
        QVERIFY2(listed.contains(name), qPrintable(name + QStringLiteral(" derives from SettingsPane but has no row "
                                                                         "in the table of panes (SettingsPanes.cpp)")));
    // Each row makes a class of its own, found in the sources (a class
    // without Q_OBJECT would be named by its base here).
    QCOMPARE(listed, inSources);
}

void TestSettingsPanes::everyTabHasItsOwnRow()
{
    // The tabs as SettingsTab.h declares them, numbered from 0 in order.
    QString header = codeOf(sourceRoot() + QStringLiteral("/settings/SettingsTab.h"));
    static const QRegularExpression enumeration(QStringLiteral(R"(enum\s+class\s+SettingsTab\s*\{([^}]*)\})"));
    const QRegularExpressionMatch m = enumeration.match(header);
    QVERIFY(m.hasMatch());
    QVERIFY2(!m.captured(1).contains(u'='), "the tabs are numbered in order");
    QStringList names;
    for (const QString &name : m.captured(1).split(u',')) {
        if (!name.trimmed().isEmpty())
            names.append(name.trimmed());
    }
    QVERIFY(!names.isEmpty());
    QCOMPARE(SettingsPanes::all().size(), std::size_t(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        const SettingsPaneEntry &entry = SettingsPanes::entry(SettingsTab(i));
        QVERIFY2(entry.tab == SettingsTab(i), qPrintable(names.at(i) + QStringLiteral(" has no row")));
        QCOMPARE(entry.idText(), names.at(i));
    }
    QCOMPARE(SettingsPanes::tabs().first(), SettingsTab::general);
}

void TestSettingsPanes::rowsHaveTitleAndSymbol_data()
{
    QTest::addColumn<QString>("titleKey");
    QTest::addColumn<QString>("symbol");
    for (const SettingsPaneEntry &entry : SettingsPanes::all())
        QTest::newRow(entry.id) << entry.titleKeyText() << entry.symbolName();
}

void TestSettingsPanes::rowsHaveTitleAndSymbol()
{
    QFETCH(QString, titleKey);
    QFETCH(QString, symbol);
    // A key without English text would show itself in the sidebar.
    QVERIFY(localized(titleKey) != titleKey);
    QVERIFY(!SymbolIcon::pixmap(symbol, 16, Qt::black, 1.0).isNull());
}

ZORLA_TEST(TestSettingsPanes)
#include "tst_SettingsPanes.moc"
