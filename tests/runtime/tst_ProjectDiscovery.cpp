/*
 * Drives ServiceDiscoveryService::discover over throwaway project folders and checks the single
 * proposal it returns, then checks portFromScripts on bare scripts objects. Each proposals row
 * writes one folder named proj under a fresh temporary root, so the expected path is always
 * root/proj. The home-folder case relies on TestEnvironment to make a leading ~ resolve to
 * env.root(). Rows with an empty command expect no proposal at all, and -1 stands for an empty
 * optional in the port rows.
 */
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "runtime/ServiceDiscoveryService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

using Files = QMap<QString, QByteArray>;

namespace {

// A project folder under `root` holding the given files (name → content).
void project(const QString &root, const QString &name, const Files &files)
{
    // mkpath creates any missing parents, so the same helper also builds nested scan folders such
    // as Projects/github.
    QDir().mkpath(root + "/" + name);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(root + "/" + name + "/" + it.key());
        // A failing QVERIFY returns from this helper only, so the calling test keeps running after
        // the failure is recorded.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
}

} // namespace

class TestProjectDiscovery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void proposals_data();
    void proposals();
    void scanOfTheHomeFolder();
    void portsFromScripts_data();
    void portsFromScripts();
};

void TestProjectDiscovery::proposals_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("command");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("emoji");
    // Shared by the first three rows: when both start and serve exist, start is the script
    // expected to be chosen.
    const QByteArray startServe = R"({"scripts":{"start":"node s","serve":"x"}})";
    QTest::newRow("pnpm start") << Files{{"package.json", startServe}, {"pnpm-lock.yaml", ""}}
                                << "pnpm start" << qint64(3000) << "package.json" << "📦";
    // With both lockfiles present, yarn.lock takes precedence over pnpm-lock.yaml.
    QTest::newRow("yarn wins") << Files{{"package.json", startServe}, {"pnpm-lock.yaml", ""}, {"yarn.lock", ""}}
                               << "yarn start" << qint64(3000) << "package.json" << "📦";
    QTest::newRow("npm start") << Files{{"package.json", startServe}} << "npm start" << qint64(3000)
                               << "package.json" << "📦";
    // Without start, the serve script is run through npm run rather than as a bare npm command.
    QTest::newRow("npm run serve") << Files{{"package.json", R"({"scripts":{"serve":"x"}})"}}
                                   << "npm run serve" << qint64(3000) << "package.json" << "📦";
    // An explicit --port in the dev script overrides the vite default, giving 5180 instead of
    // 5173.
    QTest::newRow("vite port option")
        << Files{{"package.json", R"({"scripts":{"dev":"vite --port 5180"},"devDependencies":{"vite":"5","vue":"3"}})"}}
        << "npm run dev" << qint64(5180) << "package.json" << "⚡";
    QTest::newRow("vite default")
        << Files{{"package.json", R"({"scripts":{"dev":"vite"},"dependencies":{"svelte":"4","vite":"5"}})"}}
        << "npm run dev" << qint64(5173) << "package.json" << "⚡";
    // A zero PORT assignment is not taken as the port, so the expected result is the default 3000,
    // and the next marker wins although react is also listed.
    QTest::newRow("next before react")
        << Files{{"package.json", R"({"scripts":{"dev":"PORT=0000 next"},"dependencies":{"react":"1","next":"1"}})"}}
        << "npm run dev" << qint64(3000) << "package.json" << "▲";
    // A package.json lacking scripts yields no Node proposal, so discovery falls through to
    // Cargo.toml.
    QTest::newRow("no scripts, cargo") << Files{{"package.json", "{}"}, {"Cargo.toml", ""}} << "cargo run"
                                       << qint64(8080) << "Cargo.toml" << "🦀";
    // An unparsable package.json is likewise skipped rather than failing discovery.
    QTest::newRow("broken package, go") << Files{{"package.json", "{"}, {"go.mod", ""}} << "go run ."
                                        << qint64(8080) << "go.mod" << "🔷";
    // manage.py outranks main.py and requirements.txt when several Python markers coexist.
    QTest::newRow("manage.py first")
        << Files{{"manage.py", ""}, {"requirements.txt", ""}, {"main.py", ""}}
        << "python manage.py runserver" << qint64(8000) << "manage.py" << "🐍";
    QTest::newRow("fastapi") << Files{{"pyproject.toml", ""}, {"main.py", ""}}
                             << "uvicorn main:app --reload --port 8000" << qint64(8000) << "main.py" << "⚡";
    QTest::newRow("flask") << Files{{"requirements.txt", ""}, {"app.py", ""}} << "python app.py"
                           << qint64(5000) << "app.py" << "🐍";
    QTest::newRow("compose yaml") << Files{{"requirements.txt", ""}, {"docker-compose.yaml", ""}}
                                  << "docker compose up" << qint64(3000) << "docker-compose.yml" << "🐳";
    QTest::newRow("gemfile") << Files{{"Gemfile", ""}} << "bundle exec rails server" << qint64(3000)
                             << "Gemfile" << "💎";
    // A folder with no recognised marker produces no entry, checked by the empty-command branch
    // below.
    QTest::newRow("nothing known") << Files{{"README.md", ""}} << "" << qint64(0) << "" << "";
}

void TestProjectDiscovery::proposals()
{
    QFETCH(Files, files);
    QFETCH(QString, command);
    QFETCH(qint64, port);
    QFETCH(QString, source);
    QFETCH(QString, emoji);
    // QTemporaryDir removes the whole tree when it goes out of scope, keeping rows independent.
    QTemporaryDir root;
    project(root.path(), "proj", files);
    const QList<DiscoveredProject> found = ServiceDiscoveryService::discover(root.path());
    if (command.isEmpty()) {
        QVERIFY(found.isEmpty());
        return;
    }
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first(), (DiscoveredProject{"proj", root.path() + "/proj", command, port, source, emoji}));
}

void TestProjectDiscovery::scanOfTheHomeFolder()
{
    TestEnvironment env;
    const QString scan = env.path("Projects/github");
    project(scan, "api", {{"go.mod", ""}});
    // Folders whose names start with a dot must be skipped, as must the plain file below, leaving
    // exactly one result.
    project(scan, ".hidden", {{"go.mod", ""}});
    QFile plain(scan + "/notes.txt");
    // Opening for writing creates the empty file, so the scan sees a non-directory entry beside
    // the projects.
    QVERIFY(plain.open(QIODevice::WriteOnly));
    // The expected absolute path shows that the leading ~ is expanded to the environment root.
    const QList<DiscoveredProject> found = ServiceDiscoveryService::discover("~/Projects/github");
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().path, env.root() + "/Projects/github/api");
    // A scan folder that does not exist yields an empty list rather than an error.
    QVERIFY(ServiceDiscoveryService::discover("~/missing").isEmpty());
}

void TestProjectDiscovery::portsFromScripts_data()
{
    QTest::addColumn<QByteArray>("scripts");
    QTest::addColumn<qint64>("port");
    QTest::newRow("-p") << QByteArray(R"({"a":"serve -p 8081"})") << qint64(8081);
    // The zero port in script a is rejected and scanning continues to script b, yielding 4000.
    QTest::newRow("zero then other script") << QByteArray(R"({"a":"PORT=0000 x","b":"--port 4000"})") << qint64(4000);
    // Ports above 65535 are rejected, and so is the three-digit value in the next row.
    QTest::newRow("above range") << QByteArray(R"({"a":"-p 70000"})") << qint64(-1);
    QTest::newRow("three digits") << QByteArray(R"({"a":"-p 800"})") << qint64(-1);
}

void TestProjectDiscovery::portsFromScripts()
{
    QFETCH(QByteArray, scripts);
    QFETCH(qint64, port);
    // value_or(-1) maps an empty optional to -1 so rejected inputs can be compared as plain
    // numbers.
    QCOMPARE(ServiceDiscoveryService::portFromScripts(QJsonDocument::fromJson(scripts).object()).value_or(-1), port);
}

ZORLA_TEST(TestProjectDiscovery)
#include "tst_ProjectDiscovery.moc"
