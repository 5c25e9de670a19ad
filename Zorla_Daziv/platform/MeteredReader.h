#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

// Whether NetworkManager marks the current connection as metered: its
// "Metered" property is yes or guess-yes. Without NetworkManager on the bus
// (or on any error) the answer is false. Asynchronous; never blocks.
class MeteredReader : public QObject
{
    Q_OBJECT
public:
    explicit MeteredReader(QDBusConnection bus, QObject *parent = nullptr);

    // `done` runs once on this object's thread, unless `context` is gone.
    void read(QObject *context, std::function<void(bool)> done) const;

    // NetworkManager's "Metered" values: unknown 0, yes 1, no 2, guess-yes 3, guess-no 4.
    static bool isMetered(uint value) { return value == 1 || value == 3; }

Q_SIGNALS:
    // NetworkManager announced a change of its properties.
    void changed();

private Q_SLOTS:
    void onPropertiesChanged(const QString &interfaceName, const QVariantMap &changedProperties, const QStringList &invalidated);

private:
    QDBusConnection m_bus;
};
