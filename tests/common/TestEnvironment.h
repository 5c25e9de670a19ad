#pragma once

#include "common/TestMain.h"

#include <QDir>
#include <QString>

// HOME and the XDG folders of the test process (TestMain::Environment),
// empty while it lives, so tests never touch the real configuration nor
// what an earlier test left. The environment itself is never changed: it
// names these folders from the process's start. One made while another
// lives (a test's beside its class's) finds them empty too: what the other
// holds waits in a folder of the process until the newer one goes.
class TestEnvironment
{
public:
    TestEnvironment()
    {
        if (depth() > 0)
            moveAll(TestMain::home(), stash(depth()));
        ++depth();
        empty();
    }
    ~TestEnvironment()
    {
        --depth();
        empty();
        if (depth() > 0) {
            moveAll(stash(depth()), TestMain::home());
            QDir().rmdir(stash(depth()));
        }
    }
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    QString root() const { return TestMain::home(); }
    QString configDirectory() const { return path("config") + QStringLiteral("/ZorlaDaziv"); }
    // A sub-folder of the root, created on first use.
    QString path(const char *name) const
    {
        const QString p = root() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(p);
        return p;
    }

private:
    static int &depth()
    {
        static int count = 0;
        return count;
    }
    static QString stash(int level) { return TestMain::folder() + QStringLiteral("/held-%1").arg(level); }
    static QFileInfoList entriesOf(const QString &folder)
    {
        return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static void moveAll(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        for (const QFileInfo &entry : entriesOf(from))
            QDir().rename(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
    }
    // What is in the root goes; the folders the environment names are made again.
    static void empty()
    {
        for (const QFileInfo &entry : entriesOf(TestMain::home())) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
        for (const char *name : {"config", "run", "data", "state"})
            QDir(TestMain::home()).mkpath(QLatin1String(name));
    }
};
