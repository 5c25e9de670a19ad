#include "api/AccessGuard.h"
#include "api/ApiRoutes.h"
#include "api/OpenAPIDocument.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The route table against everything else that lists the routes: the
// description document, the README and the access guard.
class TestApiRoutes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void descriptionListsTheDescribedRoutes();
    void readmeListsEveryRoute();
    void everyRouteIsFoundByItsOwnPath();
    void guardFollowsTheTable();
};

namespace {

using ApiRoutes::Access;

// "GET /v1/logs/{service}" for a route, in the description's spelling.
QString describedName(const ApiRoutes::Route &route)
{
    QString path = QString::fromLatin1(route.path);
    static const QRegularExpression piece(QStringLiteral(":([A-Za-z]+)"));
    path.replace(piece, QStringLiteral("{\\1}"));
    return QString::fromLatin1(route.method) + QLatin1Char(' ') + path;
}

QString name(const ApiRoutes::Route &route)
{
    return QString::fromLatin1(route.method) + QLatin1Char(' ') + QString::fromLatin1(route.path);
}

// A path the route answers: each ":name" piece filled in.
QString samplePath(const ApiRoutes::Route &route)
{
    QString path = QString::fromLatin1(route.path);
    static const QRegularExpression piece(QStringLiteral(":[A-Za-z]+"));
    return path.replace(piece, QStringLiteral("7D1C7E2A-5B0E-4C61-9A57-3F0A9B3C2D11"));
}

QString accessText(Access access)
{
    switch (access) {
    case Access::anyone:
        return QStringLiteral("anyone");
    case Access::thisMachine:
        return QStringLiteral("this machine");
    case Access::token:
        return QStringLiteral("token");
    }
    return {};
}

} // namespace

void TestApiRoutes::descriptionListsTheDescribedRoutes()
{
    QSet<QString> described;
    for (const ApiRoutes::Route &route : ApiRoutes::routes()) {
        if (route.described)
            described.insert(describedName(route));
    }
    const QJsonObject paths =
        QJsonDocument::fromJson(openAPIDocument(19877, true, true)).object().value(QStringLiteral("paths")).toObject();
    QSet<QString> documented;
    for (auto path = paths.begin(); path != paths.end(); ++path) {
        const QJsonObject operations = path.value().toObject();
        for (auto operation = operations.begin(); operation != operations.end(); ++operation)
            documented.insert(operation.key().toUpper() + QLatin1Char(' ') + path.key());
    }
    QCOMPARE(documented, described);
    // The remote and network routes are left out of it.
    QCOMPARE(described.size(), 29);
}

void TestApiRoutes::readmeListsEveryRoute()
{
    QFile readme(qEnvironmentVariable("ZORLA_SOURCE_DIR") + QStringLiteral("/README.md"));
    QVERIFY2(readme.open(QIODevice::ReadOnly), qPrintable(readme.fileName()));
    const QString text = QString::fromUtf8(readme.readAll());
    // | `/v1/…` | GET, POST | group | who |
    static const QRegularExpression row(QStringLiteral("^\\| `(/v1/[^`]*)` \\| ([A-Z, ]+) \\| [^|]+ \\| ([^|]+) \\|$"),
                                        QRegularExpression::MultilineOption);
    QSet<QString> listed;
    for (auto match = row.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch line = match.next();
        for (const QString &method : line.captured(2).split(QStringLiteral(", ")))
            listed.insert(method.trimmed() + QLatin1Char(' ') + line.captured(1) + QStringLiteral(" · ")
                          + line.captured(3).trimmed());
    }
    QSet<QString> routes;
    for (const ApiRoutes::Route &route : ApiRoutes::routes())
        routes.insert(name(route) + QStringLiteral(" · ") + accessText(route.access));
    QCOMPARE(listed, routes);
}

void TestApiRoutes::everyRouteIsFoundByItsOwnPath()
{
    for (const ApiRoutes::Route &route : ApiRoutes::routes()) {
        const QString path = samplePath(route);
        QCOMPARE(ApiRoutes::find(QString::fromLatin1(route.method), path), &route);
        QCOMPARE(ApiRoutes::accessOf(path), route.access);
        const ApiRoutes::GroupRow *group = ApiRoutes::groupOf(path);
        QCOMPARE(group ? group->group : ApiRoutes::Group::none, route.group);
        // A final slash makes another path: its group answers it.
        QVERIFY2(!ApiRoutes::find(QString::fromLatin1(route.method), path + QLatin1Char('/')), route.path);
    }
}

void TestApiRoutes::guardFollowsTheTable()
{
    TestEnvironment env; // the token file is made in its home
    const AccessGuard guard({});
    const QHostAddress lan(QStringLiteral("192.168.1.20"));
    const QHostAddress local(QHostAddress::LocalHost);
    for (const ApiRoutes::Route &route : ApiRoutes::routes()) {
        HTTPRequest request;
        request.method = QString::fromLatin1(route.method);
        request.path = samplePath(route);
        QVERIFY(!guard.check(request, local, 40000).refusal);
        const std::optional<ApiReply> fromNetwork = guard.check(request, lan, 40000).refusal;
        const int expected = route.access == Access::anyone ? 0 : route.access == Access::token ? 401 : 403;
        QCOMPARE(fromNetwork ? fromNetwork->status : 0, expected);
    }
}

ZORLA_TEST(TestApiRoutes)
#include "tst_ApiRoutes.moc"
