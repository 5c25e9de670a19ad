#pragma once

#include "api/ApiReply.h"
#include "api/HTTPRequest.h"

#include <QString>

#include <functional>
#include <optional>

class ConfigModel;

// The "/v1/manage/…" routes: list, read, create, replace and delete the five
// configuration collections of the store, one operation each. The caller has
// already checked the management switch and that the client is on this
// machine. Main thread only.
class ManagementRoutes
{
public:
    enum class Resource { services, profiles, commands, streamRules, processFilters };

    // `config` may be null while the application is not ready: every resource
    // then answers 503. `saveAll` writes the configuration files and answers
    // whether every file was written.
    ManagementRoutes(ConfigModel *config, std::function<bool()> saveAll);

    // `id` is the path's piece as sent: text that is not a UUID names no item.
    ApiReply list(Resource resource) const;
    ApiReply create(Resource resource, const QByteArray &body) const;
    ApiReply read(Resource resource, const QString &id) const;
    ApiReply replace(Resource resource, const QString &id, const QByteArray &body) const;
    ApiReply remove(Resource resource, const QString &id) const;

private:
    // Calls `work` with the resource's collection and the store's handler;
    // 503 while there is no store.
    template <typename Work>
    ApiReply with(Resource resource, Work work) const;

    // The services list is asked for far more often than it changes: its
    // reply is kept until the list's next edit.
    struct KeptReply {
        quint64 revision = 0;
        ApiReply reply;
    };

    ConfigModel *m_config;
    std::function<bool()> m_saveAll;
    mutable std::optional<KeptReply> m_servicesList;
};
