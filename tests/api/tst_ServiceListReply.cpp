/*
 * Checks that the services list reply of the management routes, which is kept and reused between
 * requests, stays in step with the configuration store. One data-driven test applies one of six
 * edits, three through ManagementRoutes and three straight on the store. It then requires the next
 * list to differ from the first and to equal a list built afresh by freshList. A second test goes
 * through ApiRouter, showing that repeated requests share the very same bytes and that a PUT still
 * refreshes them.
 */
#include "api/ApiRouter.h"
#include "api/ManagementRoutes.h"
#include "common/TestMain.h"
#include "state/DazivState.h"
#include "state/JsonCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The services list's reply is kept between requests: every edit, through
// the routes or straight in the store, must show in the next one.
class TestServiceListReply : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsEveryEdit_data();
    void followsEveryEdit();
    void theRouterKeepsItBetweenRequests();
};

namespace {

// These are the six ways a row changes the services, split evenly between the routes and the
// store.
enum class Edit { createdByRoute, replacedByRoute, deletedByRoute, replacedInStore, movedInStore, loadedInStore };

// Builds a config with a new id on each call; port and order follow the order argument, so order 1
// gives port 3001.
ServiceConfig service(const QString &name, qint64 order)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.port = 3000 + order;
    config.order = order;
    config.workingDirectory = QStringLiteral("~");
    config.startCommand = QStringLiteral("npm start");
    config.healthCheckInterval = 30;
    config.healthCheckFailThreshold = 3;
    return config;
}

// Only method, path and body are filled; the other request fields keep their defaults.
HTTPRequest request(const QString &method, const QString &path, const QByteArray &body = {})
{
    HTTPRequest r;
    r.method = method;
    r.path = path;
    r.body = body;
    return r;
}

// What the list would say if made afresh from the store.
QByteArray freshList(const DazivState &state)
{
    // The route's reply must match this byte for byte, so it uses the same shape: services in
    // store order, a count, and indented JSON.
    QJsonArray items;
    for (const ServiceConfig &config : state.config().services())
        items.append(config.toJson());
    return QJsonDocument(QJsonObject{{QStringLiteral("services"), items},
                                     {QStringLiteral("count"), qint64(state.config().services().size())}})
        .toJson(QJsonDocument::Indented);
}

} // namespace

Q_DECLARE_METATYPE(Edit)

void TestServiceListReply::followsEveryEdit_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::newRow("created by the API") << Edit::createdByRoute;
    QTest::newRow("replaced by the API") << Edit::replacedByRoute;
    QTest::newRow("deleted by the API") << Edit::deletedByRoute;
    QTest::newRow("replaced in the store") << Edit::replacedInStore;
    QTest::newRow("moved in the store") << Edit::movedInStore;
    QTest::newRow("loaded in the store") << Edit::loadedInStore;
}

void TestServiceListReply::followsEveryEdit()
{
    QFETCH(Edit, edit);
    DazivState state;
    const ServiceConfig api = service(QStringLiteral("api"), 0);
    const ServiceConfig web = service(QStringLiteral("web"), 1);
    // Two services are loaded: api at order 0 and web at order 1.
    state.config().loadServices({api, web});
    ManagementRoutes routes(&state.config(), [] { return true; });
    using Resource = ManagementRoutes::Resource;

    const ApiReply first = routes.list(Resource::services);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.body, freshList(state));
    QCOMPARE(routes.list(Resource::services).body, first.body); // asked again, unchanged

    const QString apiId = JsonCodec::uuidText(api.id);
    // renamed keeps api's id, so replacing it by route or in the store hits the existing entry.
    ServiceConfig renamed = api;
    renamed.name = QStringLiteral("api renamed");
    const QByteArray renamedBody = QJsonDocument(renamed.toJson()).toJson();
    switch (edit) {
    // Adds worker at order 2, so the list grows from two entries to three.
    case Edit::createdByRoute: {
        const ServiceConfig worker = service(QStringLiteral("worker"), 2);
        QCOMPARE(routes.create(Resource::services, QJsonDocument(worker.toJson()).toJson()).status, 201);
        break;
    }
    case Edit::replacedByRoute:
        QCOMPARE(routes.replace(Resource::services, apiId, renamedBody).status, 200);
        break;
    case Edit::deletedByRoute:
        QCOMPARE(routes.remove(Resource::services, apiId).status, 200);
        break;
    case Edit::replacedInStore:
        QVERIFY(state.config().services().replace(renamed));
        break;
    case Edit::movedInStore:
        // Reorders the two services, so the list text changes while the set of services stays the
        // same.
        QVERIFY(state.config().services().move(0, 1));
        break;
    case Edit::loadedInStore:
        // Loading replaces the whole list with the single renamed service, so the count drops to
        // one.
        state.config().loadServices({renamed});
        break;
    }
    const ApiReply after = routes.list(Resource::services);
    QCOMPARE(after.status, 200);
    // Inequality alone would pass for any change; matching freshList as well shows the kept reply
    // was rebuilt from the store's new state.
    QVERIFY(after.body != first.body);
    QCOMPARE(after.body, freshList(state));
}

void TestServiceListReply::theRouterKeepsItBetweenRequests()
{
    // The program answers through its router: the kept reply must live as
    // long as the router, not one request, and still follow edits.
    DazivState state;
    const ServiceConfig api = service(QStringLiteral("api"), 0);
    state.config().loadServices({api, service(QStringLiteral("web"), 1)});
    const ApiRouter router(&state, [] { return true; });
    ZorlaAPIServer::Snapshot snapshot;
    // Management is switched on in the snapshot that is passed with each request.
    snapshot.manageEnabled = true;
    // Each call routes one request and keeps only its reply.
    const auto ask = [&](const HTTPRequest &r) { return router.route(r, snapshot).reply; };
    const HTTPRequest list = request(QStringLiteral("GET"), QStringLiteral("/v1/manage/services"));

    const ApiReply first = ask(list);
    QCOMPARE(first.body, freshList(state));
    const ApiReply again = ask(list);
    QCOMPARE(again.body, first.body);
    QCOMPARE(again.body.constData(), first.body.constData()); // the same bytes, not made anew

    ServiceConfig renamed = api;
    renamed.name = QStringLiteral("api renamed");
    // A PUT through the router must refresh the reply that the router keeps.
    QCOMPARE(ask(request(QStringLiteral("PUT"), QStringLiteral("/v1/manage/services/") + JsonCodec::uuidText(api.id),
                         QJsonDocument(renamed.toJson()).toJson()))
                 .status,
             200);
    const ApiReply after = ask(list);
    QVERIFY(after.body != first.body);
    QCOMPARE(after.body, freshList(state));
}

ZORLA_TEST(TestServiceListReply)
#include "tst_ServiceListReply.moc"
