#pragma once

#include <QObject>
#include <QString>

// A browse for one mDNS service type in the default domains. The daemon
// reports a service once per interface and protocol; those reports arrive
// here unmerged, on the thread that owns the browser.
class ServiceBrowser : public QObject
{
    Q_OBJECT
public:
    struct Report {
        int interfaceIndex = -1;
        int protocol = -1;
        QString name;
        QString type;
        QString domain;
        friend bool operator==(const Report &, const Report &) = default;
    };

    using QObject::QObject;

    // Starts browsing `type` ("_rfb._tcp"); the state is reported either way.
    virtual void start(const QString &type) = 0;
    // Ends the browse; nothing is reported after it returns.
    virtual void stop() = 0;

Q_SIGNALS:
    void added(const ServiceBrowser::Report &report);
    void removed(const ServiceBrowser::Report &report);
    // "ready", "failed(<reason>)", "cancelled"
    void stateChanged(const QString &description);
};
