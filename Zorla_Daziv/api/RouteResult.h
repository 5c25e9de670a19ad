#pragma once

#include "api/ApiReply.h"

#include <QUuid>

#include <functional>

class QObject;

// What the router, or one of its route groups, decided for one request.
struct RouteResult {
    enum class Kind { Reply, Preflight, LogStream, Deferred };
    Kind kind = Kind::Reply;
    ApiReply reply;        // Reply
    QUuid serviceId;       // LogStream: the service to follow
    // Deferred: starts the work; `reply` is called once when it is done,
    // unless `context` (the connection) is gone first.
    std::function<void(QObject *context, std::function<void(const ApiReply &)> reply)> deferred = {};

    static RouteResult answer(ApiReply reply) { return {Kind::Reply, std::move(reply), {}}; }
};
