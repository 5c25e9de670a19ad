#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder for as long as
// it lives, so tests never touch the real configuration.
class TestEnvironment
{
public:
    TestEnvironment()
    {
        const char *names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_STATE_HOME"};
        for (const char *name : names)
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", root().toUtf8());
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", path("run").toUtf8());
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        qputenv("XDG_STATE_HOME", path("state").toUtf8());
    }
    ~TestEnvironment()
    {
        for (const Saved &s : m_saved) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

    QString root() const { return m_dir.path(); }
    QString configDirectory() const { return path("config") + QStringLiteral("/ZorlaDaziv"); }
    // A sub-folder of the temporary root, created on first use.
    QString path(const char *name) const
    {
        const QString p = m_dir.path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(p);
        return p;
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};
