#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// A service proposed for a project folder.
struct DiscoveredProject {
    QString name;         // the folder's name
    QString path;         // the scanned folder (with "~" expanded), "/", the name
    QString startCommand; // run in `path`
    qint64 port = 0;
    QString source;       // the marker file the proposal comes from
    QString emoji;

    bool operator==(const DiscoveredProject &) const = default;
};

// Looks through a folder of projects and proposes a service for each direct
// sub-folder it recognises by its marker files (package.json, Cargo.toml,
// manage.py, Python requirements with an entry file, go.mod, a Compose file,
// a Gemfile). Only reads files; runs nothing; keeps no state.
class ServiceDiscoveryService
{
public:
    // In the folder's listing order (by name here); empty when it cannot be listed.
    static QList<DiscoveredProject> discover(const QString &folder);

    static std::optional<DiscoveredProject> projectFromPackageJSON(const QString &directory,
                                                                   const QString &packageJSONPath,
                                                                   const QString &name);
    // The symbol and default port of the first known framework among the names.
    static std::pair<QString, qint64> frameworkInfo(const QJsonObject &dependencies);
    // A port named by "-p", "--port" or "PORT=" in any script; scripts are
    // looked at in name order.
    static std::optional<qint64> portFromScripts(const QJsonObject &scripts);
};
