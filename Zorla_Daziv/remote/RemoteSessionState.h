#pragma once

#include <QString>

// The state of the one VNC session. Two states are equal when their case and
// payload are; label() is the one-line form used in logs and snapshots.
class RemoteSessionState
{
public:
    enum class Kind { connected, disconnected, error, idle, connecting, authenticating };

    RemoteSessionState() = default; // idle
    static RemoteSessionState connected(int width, int height) { return {Kind::connected, width, height, {}}; }
    static RemoteSessionState disconnected(const QString &reason) { return {Kind::disconnected, 0, 0, reason}; }
    static RemoteSessionState error(const QString &message) { return {Kind::error, 0, 0, message}; }
    static RemoteSessionState idle() { return {}; }
    static RemoteSessionState connecting() { return {Kind::connecting, 0, 0, {}}; }
    static RemoteSessionState authenticating() { return {Kind::authenticating, 0, 0, {}}; }

    Kind kind() const { return m_kind; }
    // The framebuffer size of `connected`; 0 otherwise.
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The reason of `disconnected` or the message of `error`; empty otherwise.
    QString text() const { return m_text; }

    QString label() const;

    friend bool operator==(const RemoteSessionState &, const RemoteSessionState &) = default;

private:
    RemoteSessionState(Kind kind, int width, int height, const QString &text)
        : m_kind(kind), m_width(width), m_height(height), m_text(text)
    {
    }

    Kind m_kind = Kind::idle;
    int m_width = 0;
    int m_height = 0;
    QString m_text;
};
