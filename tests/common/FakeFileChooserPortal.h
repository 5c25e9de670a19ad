#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A stand-in for the desktop's file chooser portal on a private bus. It
// takes OpenFile() at once and then, as the mode says, answers through the
// Response signal of the request object, refuses, or says nothing at all.
// It keeps what it was asked and whether the request was closed.
class FakeFileChooserPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    enum class Mode {
        choose,   // Response 0 with `uri`
        cancel,   // Response 1
        end,      // Response 2: the portal ended it
        refuse,   // an error instead of a request
        silent,   // the call is never answered
        wait,     // the request is made; no Response follows
    };

    // Registers the portal's name and object on the bus at `address`.
    explicit FakeFileChooserPortal(const QString &address, QObject *parent = nullptr);
    ~FakeFileChooserPortal() override;

    bool isRegistered() const { return m_registered; }
    void setMode(Mode mode) { m_mode = mode; }
    void setUri(const QString &uri) { m_uri = uri; }
    // Drops the portal's name, as a portal that quits.
    void leave();

    int calls() const { return m_calls; }
    QString parentWindow() const { return m_parentWindow; }
    QString title() const { return m_title; }
    QVariantMap options() const { return m_options; }
    // The patterns of the first filter asked for ("*.log", …).
    QStringList firstFilterPatterns() const;
    bool closed() const { return m_closed; }

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &title, const QVariantMap &options);

private:
    void requestClosed() { m_closed = true; }
    friend class FakePortalRequest;

    QString m_connectionName;
    bool m_registered = false;
    Mode m_mode = Mode::choose;
    QString m_uri;
    int m_calls = 0;
    QString m_parentWindow;
    QString m_title;
    QVariantMap m_options;
    bool m_closed = false;
};
