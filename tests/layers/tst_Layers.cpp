#include "common/TestMain.h"
#include "layers/IncludeLayers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <utility>

// The direction of the program's includes: the layer file is the one place
// that states it, and an include against it fails here with file and line.
class TestLayers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theProgramFollowsItsLayers();
    void wrongWayIncludesAreFound_data();
    void wrongWayIncludesAreFound();
    void brokenLayerFilesAreRefused_data();
    void brokenLayerFilesAreRefused();
    void processesStartOnlyInThePlatformLayer();
    void programsForTheUserStartOnlyDetached();
    void environmentChangesOnlyBeforeThreadsRun();
    void eachQuestionOfARunHasOnePlace_data();
    void eachQuestionOfARunHasOnePlace();
};

namespace {

QString sourceRoot()
{
    return qEnvironmentVariable("ZORLA_SOURCE_DIR") + QStringLiteral("/Zorla_Daziv");
}

const char *const sampleLayers = "# lowest first\n"
                                 "core base\n"
                                 "core left right\n"
                                 "core top\n"
                                 "gui left/window\n"
                                 "gui views\n";

bool write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The program's source files, each as its path below Zorla_Daziv/ and its
// text; no text where a file could not be read.
QList<std::pair<QString, std::optional<QString>>> programSources()
{
    QList<std::pair<QString, std::optional<QString>>> sources;
    QDirIterator files(sourceRoot(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        const std::optional<QString> text =
            file.open(QIODevice::ReadOnly) ? std::optional<QString>(QString::fromUtf8(file.readAll())) : std::nullopt;
        sources.append({QDir(sourceRoot()).relativeFilePath(path), text});
    }
    return sources;
}

} // namespace

void TestLayers::theProgramFollowsItsLayers()
{
    QFile file(sourceRoot() + QStringLiteral("/layers.txt"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const IncludeLayers::Layers layers = IncludeLayers::parse(QString::fromUtf8(file.readAll()));
    QVERIFY2(layers.error.isEmpty(), qPrintable(layers.error));
    // Every folder that holds sources is on a line.
    for (const QFileInfo &entry : QDir(sourceRoot()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const bool hasSources = !QDir(entry.filePath()).entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files).isEmpty();
        if (hasSources)
            QVERIFY2(IncludeLayers::folderOf(layers, entry.fileName() + QStringLiteral("/x.h")).has_value(), qPrintable(entry.fileName()));
    }
    const QStringList found = IncludeLayers::violations(layers, sourceRoot());
    // Named from the top of the repository, as an editor opens them.
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("\nZorla_Daziv/") + found.join(QStringLiteral("\nZorla_Daziv/"))));
}

void TestLayers::wrongWayIncludesAreFound_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected"); // the one finding, or "" for none
    QTest::addColumn<QStringList>("present"); // other files of the tree
    QTest::newRow("own folder") << "left/A.cpp" << QByteArray("#include \"left/A.h\"\n") << "" << QStringList();
    QTest::newRow("lower layer") << "top/T.cpp" << QByteArray("#include \"left/A.h\"\n#include \"base/B.h\"\n") << "" << QStringList();
    QTest::newRow("beside, no folder") << "left/A.cpp" << QByteArray("#include \"A.moc\"\n") << "" << QStringList();
    QTest::newRow("system header") << "base/B.cpp" << QByteArray("#include <sys/stat.h>\n") << "" << QStringList();
    QTest::newRow("beside, own folder") << "left/A.cpp" << QByteArray("#include \"A.h\"\n") << "" << QStringList{"left/A.h"};
    QTest::newRow("sub-folder of its own, from beside") << "left/deep/D.cpp" << QByteArray("#include \"more/M.h\"\n") << ""
                                                        << QStringList{"left/deep/more/M.h"};
    QTest::newRow("the entry includes anything") << "main.cpp" << QByteArray("#include \"views/V.h\"\n") << "" << QStringList();
    QTest::newRow("view of a lower folder's sub-folder") << "views/V.cpp" << QByteArray("#include \"left/window/W.h\"\n") << "" << QStringList();
    QTest::newRow("sub-folder includes its parent") << "left/window/W.cpp" << QByteArray("#include \"left/A.h\"\n") << "" << QStringList();
    QTest::newRow("upward")
        << "base/B.cpp" << QByteArray("// why\n#include \"top/T.h\"\n")
        << "base/B.cpp:2: includes \"top/T.h\" (top is above); base may include only itself" << QStringList();
    QTest::newRow("same line")
        << "left/A.h" << QByteArray("#pragma once\n\n  #  include \"right/R.h\"\n")
        << "left/A.h:3: includes \"right/R.h\" (right is on the same layer); left may include base" << QStringList();
    QTest::newRow("parent reaches its view")
        << "left/A.cpp" << QByteArray("#include \"left/window/W.h\"\n")
        << "left/A.cpp:1: includes \"left/window/W.h\" (left/window is above); left may include base" << QStringList();
    QTest::newRow("folder of no layer")
        << "top/T.cpp" << QByteArray("#include \"elsewhere/E.h\"\n")
        << "top/T.cpp:1: includes \"elsewhere/E.h\" (a folder of no layer); top may include base, left, right" << QStringList();
    QTest::newRow("file in a folder of no layer")
        << "stray/S.cpp" << QByteArray("#include \"base/B.h\"\n") << "stray/S.cpp:1: its folder is in no layer of the layer file" << QStringList();
    QTest::newRow("upward in angle brackets")
        << "base/B.cpp" << QByteArray("#include <top/T.h>\n")
        << "base/B.cpp:1: includes \"top/T.h\" (top is above); base may include only itself" << QStringList();
    QTest::newRow("climbing")
        << "left/A.cpp" << QByteArray("#include <left/../top/T.h>\n")
        << "left/A.cpp:1: includes \"left/../top/T.h\" (a path that climbs); name it from the source root" << QStringList();
    QTest::newRow("a later sub-folder, from beside")
        << "left/A.cpp" << QByteArray("#include \"window/W.h\"\n")
        << "left/A.cpp:1: includes \"window/W.h\" (left/window is above); left may include base" << QStringList{"left/window/W.h"};
}

void TestLayers::wrongWayIncludesAreFound()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QFETCH(QStringList, present);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(write(root.filePath(file), text));
    for (const QString &other : present)
        QVERIFY(write(root.filePath(other), QByteArray()));
    const IncludeLayers::Layers layers = IncludeLayers::parse(QString::fromLatin1(sampleLayers));
    QVERIFY(layers.error.isEmpty());
    const QStringList found = IncludeLayers::violations(layers, root.path());
    QCOMPARE(found, expected.isEmpty() ? QStringList() : QStringList{expected});
}

void TestLayers::brokenLayerFilesAreRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << "# nothing\n\n" << "no layers";
    QTest::newRow("no library") << "core base\nleft right\n" << "line 2: expected \"core|gui <folder>...\"";
    QTest::newRow("no folder") << "core base\ngui\n" << "line 2: expected \"core|gui <folder>...\"";
    QTest::newRow("named twice") << "core base\ncore left base\n" << "line 2: base is named twice";
}

void TestLayers::brokenLayerFilesAreRefused()
{
    QFETCH(QString, text);
    QTEST(IncludeLayers::parse(text).error, "error");
}

// A child process is started by a layer of platform/ (ChildProcess,
// ToolProcess, DetachedLaunch) and nowhere else.
void TestLayers::processesStartOnlyInThePlatformLayer()
{
    static const QRegularExpression start(
        QStringLiteral(R"(\bQProcess\b(?!Environment)|(?<![\w.>:])(?:::)?\b(?:fork|vfork|posix_spawnp?|exec[lv]p?e?)\s*\()"));
    QStringList found;
    for (const auto &[relative, text] : programSources()) {
        QVERIFY2(text, qPrintable(relative));
        if (relative.startsWith(QLatin1String("platform/")))
            continue;
        const QStringList lines = text->split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString code = lines.at(i).section(QStringLiteral("//"), 0, 0);
            if (code.contains(start))
                found.append(QStringLiteral("Zorla_Daziv/%1:%2: %3").arg(relative).arg(i + 1).arg(lines.at(i).trimmed()));
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(QLatin1Char('\n') + found.join(QLatin1Char('\n'))));
}

// What the program opens for the user (a browser, a file manager) must outlive
// the opener: only the detached start gives it that. Qt's desktop services and
// a short-lived tool run of xdg-open or gio (whose pipes close, and take the
// browser with them, once the opener returns) are refused everywhere else.
void TestLayers::programsForTheUserStartOnlyDetached()
{
    static const QRegularExpression comment(QStringLiteral(R"(//[^\n]*)"));
    static const QRegularExpression opener(QStringLiteral(R"re("(?:xdg-open|gio)")re"));
    // A name given the opener's text, as in `const QString x = …("xdg-open")`.
    static const QRegularExpression named(QStringLiteral(R"re((\w+)\s*=[^;=]*"(?:xdg-open|gio)")re"));
    QStringList found;
    for (const auto &[relative, text] : programSources()) {
        QVERIFY2(text, qPrintable(relative));
        if (relative.startsWith(QLatin1String("platform/DetachedLaunch.")))
            continue;
        const QString code = QString(*text).remove(comment);
        if (code.contains(QLatin1String("QDesktopServices")))
            found.append(QStringLiteral("Zorla_Daziv/%1: QDesktopServices").arg(relative));
        QStringList names;
        for (const QRegularExpressionMatch &match : named.globalMatch(code))
            names.append(match.captured(1));
        // One statement at a time: a tool run that names the opener or a name given it.
        for (const QString &statement : code.split(QLatin1Char(';'))) {
            if (!statement.contains(QLatin1String("ToolProcess")))
                continue;
            const bool namesOpener = statement.contains(opener)
                || std::any_of(names.cbegin(), names.cend(), [&](const QString &name) {
                       return statement.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(name)));
                   });
            if (namesOpener)
                found.append(QStringLiteral("Zorla_Daziv/%1: %2").arg(relative, statement.simplified()));
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(QLatin1Char('\n') + found.join(QLatin1Char('\n'))));
}

// glibc's getenv, which Qt's threads call, is not safe against a change of
// the environment made meanwhile: the program changes its own only through
// ProgramEnvironment (which refuses once a second thread runs), the tests
// only in the process's main() before the application (TestMain) or before
// main() itself, and children get theirs explicitly.
void TestLayers::environmentChangesOnlyBeforeThreadsRun()
{
    static const QRegularExpression change(
        QStringLiteral(R"((?<![\w.>:])(?:::)?\b(?:qputenv|qunsetenv|setenv|unsetenv|putenv|clearenv)\s*\()"));
    static const QStringList allowed{
        QStringLiteral("Zorla_Daziv/platform/ProgramEnvironment.cpp"),
        QStringLiteral("tests/common/TestMain.cpp"),
        QStringLiteral("tests/common/RootInUserNamespace.cpp"),
    };
    const QDir root(qEnvironmentVariable("ZORLA_SOURCE_DIR"));
    QStringList found;
    for (const char *folder : {"Zorla_Daziv", "tests", "bench"}) {
        QDirIterator files(root.filePath(QLatin1String(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = root.relativeFilePath(path);
            if (allowed.contains(relative) || relative.startsWith(QLatin1String("tests/layers/")))
                continue;
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(relative));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines.at(i).section(QStringLiteral("//"), 0, 0).contains(change))
                    found.append(QStringLiteral("%1:%2: %3").arg(relative).arg(i + 1).arg(lines.at(i).trimmed()));
            }
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(QLatin1Char('\n') + found.join(QLatin1Char('\n'))));
}

void TestLayers::eachQuestionOfARunHasOnePlace_data()
{
    QTest::addColumn<QString>("scope");   // the files looked at, below Zorla_Daziv/
    QTest::addColumn<QString>("pattern"); // in their code, comments left out
    QTest::addColumn<QStringList>("allowed");
    const QString headers = QStringLiteral(R"(^runtime/\w+\.h$)");
    const QString sources = QStringLiteral(R"(^runtime/\w+\.cpp$)");
    QTest::newRow("which ask of a service is current")
        << sources << QStringLiteral(R"(\bnew\s+ServiceOperation\b)")
        << QStringList{QStringLiteral("runtime/ServiceLedger.cpp")};
    // One type, one spelling: no alias of it elsewhere.
    QTest::newRow("whose a listener is, by name") << headers << QStringLiteral(R"(\busing\s+Whose\b)")
                                                  << QStringList();
    QTest::newRow("whose a pid is") << headers << QStringLiteral(R"(\bserviceHolding\s*\()")
                                    << QStringList{QStringLiteral("runtime/ServiceLedger.h")};
    QTest::newRow("a service's entry")
        << QStringLiteral(R"(^runtime/(?:ProcessService|ServiceManager|Service(?:Starter|Stopper))\.h$)")
        << QStringLiteral(R"(\bQHash<QUuid\b)") << QStringList();
    QTest::newRow("whose a listener is by its mark")
        << sources << QStringLiteral(R"((?:\.|->)mark\b)") << QStringList{QStringLiteral("runtime/ServiceLedger.cpp")};
    // Starting and stopping work on the ledger, never back through the front.
    QTest::newRow("the halves of ProcessService")
        << QStringLiteral(R"(^runtime/(?:ServiceStarter|ServiceStopper|ServiceLedger)\.(?:h|cpp)$)")
        << QStringLiteral(R"(#include\s+"runtime/ProcessService\.h")") << QStringList();
    // A listener is read by Listener::of; a record's process at its take-up
    // and the picker's processes are no listeners.
    QTest::newRow("who a listener is")
        << sources << QStringLiteral(R"(\b(?:ServiceMark::of|ProcessTable::process)\s*\()")
        << QStringList{QStringLiteral("runtime/PortScannerService.cpp"), QStringLiteral("runtime/FormerRun.cpp"),
                       QStringLiteral("runtime/ProcessAttachService.cpp")};
}

// The runtime keeps one entry per service (ServiceLedger): which start or
// stop is current, whose a pid is and who a listener is are answered there
// and read from there, never kept or worked out again beside it.
void TestLayers::eachQuestionOfARunHasOnePlace()
{
    QFETCH(QString, scope);
    QFETCH(QString, pattern);
    QFETCH(QStringList, allowed);
    const QRegularExpression files(scope);
    const QRegularExpression asked(pattern);
    QVERIFY(files.isValid() && asked.isValid());
    QStringList found;
    qsizetype looked = 0;
    for (const auto &[relative, text] : programSources()) {
        if (!relative.contains(files))
            continue;
        QVERIFY2(text, qPrintable(relative));
        ++looked;
        if (allowed.contains(relative))
            continue;
        const QStringList lines = text->split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).section(QStringLiteral("//"), 0, 0).contains(asked))
                found.append(QStringLiteral("Zorla_Daziv/%1:%2: %3").arg(relative).arg(i + 1).arg(lines.at(i).trimmed()));
    }
    QVERIFY(looked > 0);
    QVERIFY2(found.isEmpty(), qPrintable(QLatin1Char('\n') + found.join(QLatin1Char('\n'))));
}

ZORLA_TEST(TestLayers)
#include "tst_Layers.moc"
