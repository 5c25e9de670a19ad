#pragma once

#include <QFile>
#include <QTest>

#include <csignal>

// Whether a process has set up its own disposition of a signal (ignores or
// catches it), read from its status in /proc. A test that starts a shell
// with a `trap` waits for this before signalling it: under load the signal
// can otherwise arrive before the shell has read its first line, and end it
// the default way.
inline bool handlesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const quint64 bit = quint64(1) << (signal - 1);
    quint64 set = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:") || line.startsWith("SigCgt:"))
            set |= line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return set & bit;
}

inline bool waitUntilHandles(qint64 pid, int signal = SIGTERM, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return handlesSignal(pid, signal); }, timeoutMs);
}
