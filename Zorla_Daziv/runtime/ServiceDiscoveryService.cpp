/*
 * Proposes a service for each direct, visible sub-folder of a folder by its marker files. Each
 * sub-folder is first tried as a Node project through its package.json. That path reads the file
 * with a size bound, picks a script, and takes the package manager from lock files. It takes the
 * symbol from the dependencies and the port from the scripts or the framework's default. When that
 * gives nothing, an ordered table of other markers is checked and the first match wins.
 */
#include "runtime/ServiceDiscoveryService.h"

#include "platform/HomePath.h"
#include "platform/RegularFileReader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// A package.json is some kilobytes; one beyond this is no project's.
constexpr qint64 maxPackageJSONBytes = 16 * 1024 * 1024;

// One row of the non-Node table: command, default port, the marker file reported as source, and
// symbol.
struct Marker {
    QString startCommand;
    qint64 port;
    QString source;
    QString emoji;
};

bool has(const QString &directory, const char *name)
{
    // Exists holds for an entry of any kind, so a folder with a marker's name counts as well.
    return QFileInfo::exists(directory + QLatin1Char('/') + QLatin1String(name));
}

// The rows after package.json, in their order.
std::optional<Marker> markerProject(const QString &d)
{
    // Order decides between markers: a folder with both Cargo.toml and go.mod is proposed as
    // cargo, and one with manage.py gets runserver even if it also has requirements.txt and
    // main.py.
    if (has(d, "Cargo.toml"))
        return Marker{QStringLiteral("cargo run"), 8080, QStringLiteral("Cargo.toml"), QStringLiteral("🦀")};
    if (has(d, "manage.py"))
        return Marker{QStringLiteral("python manage.py runserver"), 8000, QStringLiteral("manage.py"), QStringLiteral("🐍")};
    // An entry file counts only beside requirements.txt or pyproject.toml, and main.py is
    // preferred to app.py when both are there.
    const bool python = has(d, "requirements.txt") || has(d, "pyproject.toml");
    if (python && has(d, "main.py"))
        return Marker{QStringLiteral("uvicorn main:app --reload --port 8000"), 8000, QStringLiteral("main.py"), QStringLiteral("⚡")};
    if (python && has(d, "app.py"))
        return Marker{QStringLiteral("python app.py"), 5000, QStringLiteral("app.py"), QStringLiteral("🐍")};
    if (has(d, "go.mod"))
        return Marker{QStringLiteral("go run ."), 8080, QStringLiteral("go.mod"), QStringLiteral("🔷")};
    // Either Compose file name is reported with the source "docker-compose.yml".
    if (has(d, "docker-compose.yml") || has(d, "docker-compose.yaml"))
        return Marker{QStringLiteral("docker compose up"), 3000, QStringLiteral("docker-compose.yml"), QStringLiteral("🐳")};
    if (has(d, "Gemfile"))
        return Marker{QStringLiteral("bundle exec rails server"), 3000, QStringLiteral("Gemfile"), QStringLiteral("💎")};
    return std::nullopt;
}

} // namespace

QList<DiscoveredProject> ServiceDiscoveryService::discover(const QString &folder)
{
    // A leading "~" is expanded first; a missing or unreadable folder gives an empty list, not an
    // error.
    const QString root = HomePath::expand(folder);
    const QDir dir(root);
    if (!dir.exists() || !dir.isReadable())
        return {};
    QList<DiscoveredProject> projects;
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : entries) {
        // Names starting with a dot are skipped, since "NoDotAndDotDot" only drops "." and "..".
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = root + QLatin1Char('/') + name;
        // A package.json that yields no project falls through to the marker table, so a folder
        // with an unusable package.json and a go.mod is still proposed as Go.
        if (has(path, "package.json")) {
            if (auto project = projectFromPackageJSON(path, path + QStringLiteral("/package.json"), name)) {
                projects.append(*project);
                continue;
            }
        }
        if (const std::optional<Marker> marker = markerProject(path))
            projects.append({name, path, marker->startCommand, marker->port, marker->source, marker->emoji});
    }
    return projects;
}

std::optional<DiscoveredProject> ServiceDiscoveryService::projectFromPackageJSON(const QString &directory,
                                                                                 const QString &packageJSONPath,
                                                                                 const QString &name)
{
    // Never waited on (a FIFO in its place), and never read whole when huge.
    const RegularFileReader::Result file = RegularFileReader::read(packageJSONPath, maxPackageJSONBytes);
    // Anything other than a complete read gives no project, and the marker table is tried instead.
    if (file.outcome != RegularFileReader::Result::Outcome::read)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject package = document.object();
    const QJsonValue scriptsValue = package.value(QLatin1String("scripts"));
    if (!scriptsValue.isObject())
        return std::nullopt;
    const QJsonObject scripts = scriptsValue.toObject();
    // One script whose value is not a string rejects the whole package.json.
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
    }
    // toObject gives an empty object for a missing or non-object field. Dev dependencies are
    // merged in, overwriting same-named keys, since only the names matter to frameworkInfo.
    QJsonObject dependencies = package.value(QLatin1String("dependencies")).toObject();
    const QJsonObject devDependencies = package.value(QLatin1String("devDependencies")).toObject();
    for (auto it = devDependencies.begin(); it != devDependencies.end(); ++it)
        dependencies.insert(it.key(), it.value());

    QString manager = QStringLiteral("npm");
    // With both lock files present, yarn wins over pnpm.
    if (has(directory, "yarn.lock"))
        manager = QStringLiteral("yarn");
    else if (has(directory, "pnpm-lock.yaml"))
        manager = QStringLiteral("pnpm");

    QString script;
    // The first of dev, start, serve that exists is used: with both "start" and "dev", "dev" is
    // chosen. With none of the three there is no project, whatever other scripts exist.
    for (const char *candidate : {"dev", "start", "serve"}) {
        if (scripts.contains(QLatin1String(candidate))) {
            script = QLatin1String(candidate);
            break;
        }
    }
    if (script.isEmpty())
        return std::nullopt;
    QString command;
    // For example, yarn with "dev" gives "yarn dev", npm with "start" gives "npm start", and npm
    // with "serve" gives "npm run serve".
    if (manager != QLatin1String("npm"))
        command = manager + QLatin1Char(' ') + script;
    else if (script == QLatin1String("start"))
        command = QStringLiteral("npm start");
    else
        command = QStringLiteral("npm run ") + script;

    // The framework's default port applies only when no script names a valid port.
    const auto [emoji, defaultPort] = frameworkInfo(dependencies);
    const qint64 port = portFromScripts(scripts).value_or(defaultPort);
    return DiscoveredProject{name, directory, command, port, QStringLiteral("package.json"), emoji};
}

std::pair<QString, qint64> ServiceDiscoveryService::frameworkInfo(const QJsonObject &dependencies)
{
    // The table is walked in its own order, not the dependencies', so the first listed entry
    // present wins: a project with both vite and react gets vite's 5173.
    static const struct {
        const char *dependency;
        const char *emoji;
        qint64 port;
    } frameworks[] = {
        {"next", "▲", 3000},         {"nuxt", "💚", 3000},     {"@remix-run/dev", "💿", 3000},
        {"gatsby", "🟣", 8000},      {"astro", "🚀", 4321},    {"vite", "⚡", 5173},
        {"@angular/core", "🅰️", 4200}, {"svelte", "🔥", 5173},   {"@sveltejs/kit", "🔥", 5173},
        {"vue", "💚", 5173},          {"react", "⚛️", 3000},     {"express", "🟢", 3000},
        {"fastify", "🏎️", 3000},      {"hono", "🔥", 3000},     {"elysia", "🐰", 3000},
        {"bun", "🐰", 3000},
    };
    for (const auto &framework : frameworks) {
        if (dependencies.contains(QLatin1String(framework.dependency)))
            return {QString::fromUtf8(framework.emoji), framework.port};
    }
    // No known framework: the package symbol and port 3000.
    return {QStringLiteral("📦"), 3000};
}

std::optional<qint64> ServiceDiscoveryService::portFromScripts(const QJsonObject &scripts)
{
    // Each pattern needs four or five digits, so "-p 80" is not picked up. Patterns are unanchored
    // and tried in this order within each script.
    static const QRegularExpression expressions[] = {
        QRegularExpression(QStringLiteral("-p\\s+(\\d{4,5})")),
        QRegularExpression(QStringLiteral("--port\\s+(\\d{4,5})")),
        QRegularExpression(QStringLiteral("PORT=(\\d{4,5})")),
    };
    // QJsonObject iterates its keys in sorted order, which is why scripts are looked at by name.
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        const QString command = it.value().toString();
        for (const QRegularExpression &expression : expressions) {
            const QRegularExpressionMatch match = expression.match(command);
            if (!match.hasMatch())
                continue;
            const qint64 port = match.captured(1).toLongLong();
            // A five-digit match such as "PORT=99999" fails the range check, and the search goes
            // on with the next pattern and script.
            if (port >= 1 && port <= 65535)
                return port;
        }
    }
    return std::nullopt;
}
