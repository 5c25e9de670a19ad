#pragma once

#include "state/EnumNames.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariant>

// The outcome of one network diagnosis: plain values, never stored.

struct ProbeResult {
    enum class Kind { path, mdns, reachability, latency, throughput, wifi };
    // Ordered: the worst status is the greatest.
    enum class Status { ok, warning, fail };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::path;
    Status status = Status::ok;
    QString value;   // English measurement text, not localised (the API's)
    // The same measure for the window, written in the language shown when it
    // is displayed (ProbeResults::shown): a table key and its raw values.
    // Without a key the window shows `value`.
    QString shownKey;
    QList<QVariant> shownArgs;

    static ProbeResult make(Kind kind, Status status, const QString &value, const QString &shownKey = {},
                            const QList<QVariant> &shownArgs = {})
    {
        return {QUuid::createUuid(), kind, status, value, shownKey, shownArgs};
    }
    // The localised title: "remote.diagnose.probe." + the kind's name.
    static QString title(Kind kind);
};

struct DiagnosticVerdict {
    enum class Signal { ok, warning, fail };

    QString summary;   // localised when the verdict was made
    QString detail;
    Signal signal = Signal::ok;
};

struct DiagnosticReport {
    QUuid id = QUuid::createUuid();
    QString host;      // the address the TCP probes used
    quint16 port = 0;
    QDateTime startedAt;
    QList<ProbeResult> probes;
    DiagnosticVerdict verdict;
};

template <>
struct EnumNames<ProbeResult::Kind> {
    static constexpr EnumName<ProbeResult::Kind> table[] = {
        {ProbeResult::Kind::path, "path"},         {ProbeResult::Kind::mdns, "mdns"},
        {ProbeResult::Kind::reachability, "reachability"}, {ProbeResult::Kind::latency, "latency"},
        {ProbeResult::Kind::throughput, "throughput"}, {ProbeResult::Kind::wifi, "wifi"},
    };
};

template <>
struct EnumNames<ProbeResult::Status> {
    static constexpr EnumName<ProbeResult::Status> table[] = {
        {ProbeResult::Status::ok, "ok"}, {ProbeResult::Status::warning, "warning"}, {ProbeResult::Status::fail, "fail"}};
};

template <>
struct EnumNames<DiagnosticVerdict::Signal> {
    static constexpr EnumName<DiagnosticVerdict::Signal> table[] = {{DiagnosticVerdict::Signal::ok, "ok"},
                                                                    {DiagnosticVerdict::Signal::warning, "warning"},
                                                                    {DiagnosticVerdict::Signal::fail, "fail"}};
};
