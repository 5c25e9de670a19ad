#include "api/ManagementRoutes.h"

#include "state/Command.h"
#include "state/DazivState.h"
#include "state/EnvironmentProfile.h"
#include "state/JsonCodec.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceStatus.h"
#include "state/StreamRule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <optional>

namespace {

// What differs between the five collections; the handling is shared.
template <typename T>
struct Collection {
    QString listKey;  // key of the list reply
    QString thing;    // word used in the messages
    QString typeName; // model name in the payload error
    // The store's elements, read in place: a list reply must not copy them.
    std::function<qsizetype()> count;
    std::function<const T &(qsizetype)> at;
    std::function<void(const T &)> add;
    std::function<void(const T &)> replace; // the first element with the value's id
    std::function<void(const QUuid &)> remove; // every element with the id
    // Values that decode but that the program cannot work with.
    std::function<bool(const T &)> acceptable = [](const T &) { return true; };
};

template <typename T>
QUuid idOf(const T &value)
{
    return value.id;
}

template <typename T>
qsizetype indexOf(const Collection<T> &c, const QUuid &id)
{
    for (qsizetype i = 0, n = c.count(); i < n; ++i) {
        if (idOf(c.at(i)) == id)
            return i;
    }
    return -1;
}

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

bool acceptableService(const ServiceConfig &config)
{
    return std::isfinite(config.healthCheckInterval) && config.healthCheckInterval >= 1.0
        && config.healthCheckFailThreshold >= 1 && config.port >= 0 && config.port <= 65535;
}

bool acceptableStreamRule(const StreamRule &rule)
{
    return rule.cooldownSeconds >= 0 && rule.maxExecutionsPerHour >= 0;
}

class Handler
{
public:
    Handler(DazivState *state, const std::function<bool()> &saveAll) : m_state(state), m_saveAll(saveAll) {}

    template <typename T>
    ApiReply handle(const Collection<T> &c, const QString &method, const std::optional<QUuid> &id,
                    const QByteArray &body) const
    {
        if (!m_state)
            return ApiReply::error(503, QStringLiteral("AppDelegate not ready"));
        if (id) {
            if (method == QLatin1String("GET"))
                return readOne(c, *id);
            if (method == QLatin1String("PUT"))
                return replace(c, *id, body);
            if (method == QLatin1String("DELETE"))
                return remove(c, *id);
        } else {
            if (method == QLatin1String("GET"))
                return list(c);
            if (method == QLatin1String("POST"))
                return create(c, body);
        }
        return ApiReply::error(405, QStringLiteral("method not allowed"));
    }

private:
    template <typename T>
    ApiReply list(const Collection<T> &c) const
    {
        const qsizetype n = c.count();
        QJsonArray items;
        for (qsizetype i = 0; i < n; ++i)
            items.append(c.at(i).toJson());
        return ApiReply::json(200, QJsonObject{{c.listKey, items}, {QStringLiteral("count"), qint64(n)}});
    }

    template <typename T>
    ApiReply readOne(const Collection<T> &c, const QUuid &id) const
    {
        const qsizetype index = indexOf(c, id);
        if (index < 0)
            return notFound(c);
        return itemReply(200, c.at(index));
    }

    template <typename T>
    ApiReply create(const Collection<T> &c, const QByteArray &body) const
    {
        const std::optional<T> value = decodeBody<T>(body);
        if (!value || !c.acceptable(*value))
            return badPayload(c);
        if (indexOf(c, idOf(*value)) >= 0)
            return ApiReply::error(409, c.thing + QStringLiteral(" with that id already exists"));
        c.add(*value);
        if (!save())
            return notSaved();
        return itemReply(201, *value);
    }

    template <typename T>
    ApiReply replace(const Collection<T> &c, const QUuid &id, const QByteArray &body) const
    {
        // The body is read before the id is looked up: a bad body is 400 even
        // for an id that does not exist.
        std::optional<T> value = decodeBody<T>(body);
        if (!value || !c.acceptable(*value))
            return badPayload(c);
        if (indexOf(c, id) < 0)
            return notFound(c);
        value->id = id; // the path's id wins over the body's
        c.replace(*value);
        if (!save())
            return notSaved();
        return itemReply(200, *value);
    }

    template <typename T>
    ApiReply remove(const Collection<T> &c, const QUuid &id) const
    {
        if (indexOf(c, id) < 0)
            return notFound(c);
        c.remove(id);
        if (!save())
            return notSaved();
        return ApiReply::json(200, QJsonObject{{QStringLiteral("deleted"), JsonCodec::uuidText(id)}});
    }

    template <typename T>
    static ApiReply notFound(const Collection<T> &c)
    {
        return ApiReply::error(404, c.thing + QStringLiteral(" not found"));
    }

    template <typename T>
    static ApiReply badPayload(const Collection<T> &c)
    {
        return ApiReply::error(400, QStringLiteral("invalid ") + c.typeName + QStringLiteral(" payload"));
    }

    // The change stays in the store (and is written by the next save that
    // works); the client learns that the files do not hold it yet.
    static ApiReply notSaved()
    {
        return ApiReply::error(500, QStringLiteral("configuration could not be saved"));
    }

    bool save() const { return m_saveAll && m_saveAll(); }

    DazivState *m_state;
    const std::function<bool()> &m_saveAll;
};

} // namespace

ManagementRoutes::ManagementRoutes(DazivState *state, std::function<bool()> saveAll)
    : m_state(state), m_saveAll(std::move(saveAll))
{
}

ApiReply ManagementRoutes::handle(const HTTPRequest &request) const
{
    // Empty pieces are dropped, so leading, trailing and doubled slashes add none.
    const QStringList pieces = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 3)
        return ApiReply::error(400, QStringLiteral("missing resource"));
    const QString &word = pieces.at(2);
    // Id text that is not a UUID counts as no id; pieces after it are ignored.
    const std::optional<QUuid> id = pieces.size() > 3 ? JsonCodec::toUuid(QJsonValue(pieces.at(3))) : std::nullopt;

    DazivState *state = m_state;
    const Handler handler(state, m_saveAll);
    const QString &method = request.method;
    const QByteArray &body = request.body;

    if (word == QLatin1String("services")) {
        Collection<ServiceConfig> c{
            QStringLiteral("services"), QStringLiteral("service"), QStringLiteral("ServiceConfig"),
            [state] { return state->services().size(); },
            [state](qsizetype i) -> const ServiceConfig & { return state->services().at(i).config; },
            [state](const ServiceConfig &v) { state->addService(v); },
            [state](const ServiceConfig &v) { state->updateServiceConfig(v); },
            [state](const QUuid &id) { state->removeService(id); },
            acceptableService,
        };
        return handler.handle(c, method, id, body);
    }
    if (word == QLatin1String("profiles")) {
        Collection<EnvironmentProfile> c{
            QStringLiteral("profiles"), QStringLiteral("profile"), QStringLiteral("EnvironmentProfile"),
            [state] { return state->profiles().size(); },
            [state](qsizetype i) -> const EnvironmentProfile & { return state->profiles().at(i); },
            [state](const EnvironmentProfile &v) { state->appendProfile(v); },
            [state](const EnvironmentProfile &v) { state->replaceProfile(v); },
            [state](const QUuid &id) { state->removeProfile(id); },
        };
        return handler.handle(c, method, id, body);
    }
    if (word == QLatin1String("commands")) {
        Collection<Command> c{
            QStringLiteral("commands"), QStringLiteral("command"), QStringLiteral("Command"),
            [state] { return state->commands().size(); },
            [state](qsizetype i) -> const Command & { return state->commands().at(i); },
            [state](const Command &v) { state->appendCommand(v); },
            [state](const Command &v) { state->replaceCommand(v); },
            [state](const QUuid &id) { state->removeCommand(id); },
        };
        return handler.handle(c, method, id, body);
    }
    if (word == QLatin1String("stream-rules")) {
        Collection<StreamRule> c{
            QStringLiteral("streamRules"), QStringLiteral("stream rule"), QStringLiteral("StreamRule"),
            [state] { return state->streamRules().size(); },
            [state](qsizetype i) -> const StreamRule & { return state->streamRules().at(i); },
            [state](const StreamRule &v) { state->appendStreamRule(v); },
            [state](const StreamRule &v) { state->replaceStreamRule(v); },
            [state](const QUuid &id) { state->removeStreamRule(id); },
            acceptableStreamRule,
        };
        return handler.handle(c, method, id, body);
    }
    if (word == QLatin1String("process-filters")) {
        Collection<ProcessFilterRule> c{
            QStringLiteral("processFilters"), QStringLiteral("process filter"), QStringLiteral("ProcessFilterRule"),
            [state] { return state->processFilterRules().size(); },
            [state](qsizetype i) -> const ProcessFilterRule & { return state->processFilterRules().at(i); },
            [state](const ProcessFilterRule &v) { state->appendProcessFilterRule(v); },
            [state](const ProcessFilterRule &v) { state->replaceProcessFilterRule(v); },
            [state](const QUuid &id) { state->removeProcessFilterRule(id); },
        };
        return handler.handle(c, method, id, body);
    }
    return ApiReply::error(404, QStringLiteral("unknown resource: ") + word);
}
