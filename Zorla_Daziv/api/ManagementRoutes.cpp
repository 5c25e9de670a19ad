#include "api/ManagementRoutes.h"

#include "platform/HostSyntax.h"
#include "state/Command.h"
#include "state/ConfigModel.h"
#include "state/EnvironmentProfile.h"
#include "state/JsonCodec.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceStatus.h"
#include "state/StreamRule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace {

// What differs between the five collections; the handling is shared.
template <typename T>
struct Collection {
    RecordList<T> &records;
    QString listKey;  // key of the list reply
    QString thing;    // word used in the messages
    QString typeName; // model name in the payload error
    // Values that decode but that the program cannot work with: nothing
    // when acceptable, else the reason ("" when the payload error says enough).
    std::optional<QString> (*refusal)(const T &) = [](const T &) { return std::optional<QString>(); };
};

// An empty body, text that is not a JSON object, or an object the model
// cannot read gives nothing.
template <typename T>
std::optional<T> decodeBody(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return T::fromJson(document.object());
}

// One item as pretty-printed JSON with sorted keys.
template <typename T>
ApiReply itemReply(int status, const T &value)
{
    QByteArray text = QJsonDocument(value.toJson()).toJson(QJsonDocument::Indented);
    if (text.isEmpty())
        text = QByteArrayLiteral("{}");
    return {status, text};
}

std::optional<QString> serviceRefusal(const ServiceConfig &config)
{
    if (!(std::isfinite(config.healthCheckInterval) && config.healthCheckInterval >= 1.0
          && config.healthCheckFailThreshold >= 1 && config.port >= 0 && config.port <= 65535))
        return QString();
    // Checked where it enters, not first when ssh is about to run; an empty
    // text is no host, as everywhere else.
    if (config.sshHost && !config.sshHost->isEmpty()) {
        if (const QString why = HostSyntax::problem(*config.sshHost); !why.isEmpty())
            return QStringLiteral("sshHost: ") + why;
    }
    return std::nullopt;
}

std::optional<QString> streamRuleRefusal(const StreamRule &rule)
{
    if (rule.cooldownSeconds >= 0 && rule.maxExecutionsPerHour >= 0)
        return std::nullopt;
    return QString();
}

class Handler
{
public:
    Handler(ConfigModel &model, const std::function<bool()> &saveAll) : m_model(model), m_saveAll(saveAll) {}

    template <typename T>
    ApiReply list(const Collection<T> &c) const
    {
        // Read in place: a list reply must not copy the records.
        const qsizetype n = c.records.size();
        QJsonArray items;
        for (const T &record : c.records)
            items.append(record.toJson());
        return ApiReply::json(200, QJsonObject{{c.listKey, items}, {QStringLiteral("count"), qint64(n)}});
    }

    template <typename T>
    ApiReply readOne(const Collection<T> &c, const QString &idText) const
    {
        const std::optional<QUuid> id = idOf(idText);
        const qsizetype index = id ? c.records.indexOf(*id) : -1;
        if (index < 0)
            return notFound(c);
        return itemReply(200, c.records.at(index));
    }

    template <typename T>
    ApiReply create(const Collection<T> &c, const QByteArray &body) const
    {
        const std::optional<T> value = decodeBody<T>(body);
        if (!value)
            return badPayload(c);
        if (const std::optional<QString> why = c.refusal(*value))
            return badPayload(c, *why);
        if (c.records.contains(value->id))
            return ApiReply::error(409, c.thing + QStringLiteral(" with that id already exists"));
        const ConfigModel::Snapshot before = m_model.snapshot();
        c.records.append(*value);
        if (!save(before))
            return notSaved();
        return itemReply(201, *value);
    }

    template <typename T>
    ApiReply replace(const Collection<T> &c, const QString &idText, const QByteArray &body) const
    {
        // The body is read before the id is looked up: a bad body is 400 even
        // for an id that does not exist.
        std::optional<T> value = decodeBody<T>(body);
        if (!value)
            return badPayload(c);
        if (const std::optional<QString> why = c.refusal(*value))
            return badPayload(c, *why);
        const std::optional<QUuid> id = idOf(idText);
        if (!id || !c.records.contains(*id))
            return notFound(c);
        value->id = *id; // the path's id wins over the body's
        const ConfigModel::Snapshot before = m_model.snapshot();
        c.records.replace(*value);
        if (!save(before))
            return notSaved();
        return itemReply(200, *value);
    }

    template <typename T>
    ApiReply remove(const Collection<T> &c, const QString &idText) const
    {
        const std::optional<QUuid> id = idOf(idText);
        if (!id || !c.records.contains(*id))
            return notFound(c);
        const ConfigModel::Snapshot before = m_model.snapshot();
        c.records.remove(*id);
        if (!save(before))
            return notSaved();
        return ApiReply::json(200, QJsonObject{{QStringLiteral("deleted"), JsonCodec::uuidText(*id)}});
    }

private:
    // A UUID in its 36-character form, in either case; other text names no item.
    static std::optional<QUuid> idOf(const QString &text)
    {
        return JsonCodec::toUuid(QJsonValue(text));
    }

    template <typename T>
    static ApiReply notFound(const Collection<T> &c)
    {
        return ApiReply::error(404, c.thing + QStringLiteral(" not found"));
    }

    template <typename T>
    static ApiReply badPayload(const Collection<T> &c, const QString &why = {})
    {
        const QString text = QStringLiteral("invalid ") + c.typeName + QStringLiteral(" payload");
        return ApiReply::error(400, why.isEmpty() ? text : text + QStringLiteral(": ") + why);
    }

    // The change was undone: the program goes on as the files say, as the
    // answer tells the client.
    static ApiReply notSaved()
    {
        return ApiReply::error(500, QStringLiteral("configuration could not be saved"));
    }

    // An edit that cannot be saved is undone (with the rules it set going,
    // such as a new service joining the active profile), so neither a later
    // save nor the quit writes what the client was told failed.
    bool save(const ConfigModel::Snapshot &before) const
    {
        if (m_saveAll && m_saveAll())
            return true;
        m_model.restore(before);
        return false;
    }

    ConfigModel &m_model;
    const std::function<bool()> &m_saveAll;
};

} // namespace

ManagementRoutes::ManagementRoutes(ConfigModel *config, std::function<bool()> saveAll)
    : m_config(config), m_saveAll(std::move(saveAll))
{
}

template <typename Work>
ApiReply ManagementRoutes::with(Resource resource, Work work) const
{
    if (!m_config)
        return ApiReply::error(503, QStringLiteral("AppDelegate not ready"));
    ConfigModel &model = *m_config;
    const Handler handler(model, m_saveAll);
    switch (resource) {
    case Resource::services:
        return work(handler, Collection<ServiceConfig>{model.services(), QStringLiteral("services"), QStringLiteral("service"),
                                                       QStringLiteral("ServiceConfig"), serviceRefusal});
    case Resource::profiles:
        return work(handler, Collection<EnvironmentProfile>{model.profiles(), QStringLiteral("profiles"),
                                                            QStringLiteral("profile"), QStringLiteral("EnvironmentProfile")});
    case Resource::commands:
        return work(handler, Collection<Command>{model.commands(), QStringLiteral("commands"), QStringLiteral("command"),
                                                 QStringLiteral("Command")});
    case Resource::streamRules:
        return work(handler, Collection<StreamRule>{model.streamRules(), QStringLiteral("streamRules"),
                                                    QStringLiteral("stream rule"), QStringLiteral("StreamRule"),
                                                    streamRuleRefusal});
    case Resource::processFilters:
        return work(handler, Collection<ProcessFilterRule>{model.processFilterRules(), QStringLiteral("processFilters"),
                                                           QStringLiteral("process filter"),
                                                           QStringLiteral("ProcessFilterRule")});
    }
    return ApiReply::error(500, QStringLiteral("unknown resource"));
}

ApiReply ManagementRoutes::list(Resource resource) const
{
    const auto answer = [this, resource] {
        return with(resource, [](const Handler &handler, const auto &c) { return handler.list(c); });
    };
    if (resource != Resource::services || !m_config)
        return answer();
    const quint64 revision = m_config->services().revision();
    if (m_servicesList && m_servicesList->revision == revision)
        return m_servicesList->reply;
    const ApiReply reply = answer();
    m_servicesList = KeptReply{revision, reply};
    return reply;
}

ApiReply ManagementRoutes::create(Resource resource, const QByteArray &body) const
{
    return with(resource, [&body](const Handler &handler, const auto &c) { return handler.create(c, body); });
}

ApiReply ManagementRoutes::read(Resource resource, const QString &id) const
{
    return with(resource, [&id](const Handler &handler, const auto &c) { return handler.readOne(c, id); });
}

ApiReply ManagementRoutes::replace(Resource resource, const QString &id, const QByteArray &body) const
{
    return with(resource, [&id, &body](const Handler &handler, const auto &c) { return handler.replace(c, id, body); });
}

ApiReply ManagementRoutes::remove(Resource resource, const QString &id) const
{
    return with(resource, [&id](const Handler &handler, const auto &c) { return handler.remove(c, id); });
}
