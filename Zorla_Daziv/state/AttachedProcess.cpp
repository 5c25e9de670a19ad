/*
 * Sorts a process's command line into a ProcessCategory by lower-cased substring tests, taken in a
 * fixed order, and formats how long a process has been attached. Classification runs toolchain
 * keywords, then developer tools, then application folders, then system folders, then user
 * folders; the first group with a match decides. The elapsed text counts from attachedAt to a
 * given time, or to the current UTC time.
 */
#include "state/AttachedProcess.h"

#include <QStringList>

namespace {

// True at the first needle found anywhere in the text; false when none is found.
bool containsAny(const QString &text, const QStringList &needles)
{
    for (const QString &needle : needles)
        if (text.contains(needle))
            return true;
    return false;
}

} // namespace

ProcessCategory classifyProcess(const QString &command)
{
    // Built once on first call and shared by every later call.
    static const QStringList xcodeKeywords = {
        QStringLiteral("xcode"),      QStringLiteral("xcrun"),         QStringLiteral("simctl"),
        QStringLiteral("simulator"),  QStringLiteral("xcodebuild"),    QStringLiteral("ibtoold"),
        QStringLiteral("ibtool"),     QStringLiteral("actool"),        QStringLiteral("coresimulator"),
        QStringLiteral("deriveddata"), QStringLiteral("xctest"),       QStringLiteral("instruments"),
        QStringLiteral("xcsimulator"),
    };
    // "go " carries a trailing space, so a command such as "go build" matches while "gofmt" does
    // not.
    static const QStringList devKeywords = {
        QStringLiteral("node"),    QStringLiteral("npm"),   QStringLiteral("yarn"),    QStringLiteral("python"),
        QStringLiteral("ruby"),    QStringLiteral("cargo"), QStringLiteral("go "),     QStringLiteral("java"),
        QStringLiteral("expo"),    QStringLiteral("metro"), QStringLiteral("next"),    QStringLiteral("webpack"),
        QStringLiteral("vite"),    QStringLiteral("flask"), QStringLiteral("rails"),   QStringLiteral("uvicorn"),
        QStringLiteral("gunicorn"), QStringLiteral("php"),  QStringLiteral("deno"),    QStringLiteral("bun"),
    };
    // Linux places sit beside the original folder tests: /opt, snaps,
    // flatpaks and AppImages (named *.AppImage, mounted at /tmp/.mount_*)
    // hold applications.
    static const QStringList appFolders = {
        QStringLiteral("/applications/"), QStringLiteral("/opt/"),      QStringLiteral("/snap/"),
        QStringLiteral("flatpak"),        QStringLiteral(".appimage"), QStringLiteral("/.mount_"),
    };
    static const QStringList systemFolders = {
        QStringLiteral("/system/"),   QStringLiteral("/usr/libexec/"), QStringLiteral("/usr/sbin/"),
        QStringLiteral("/usr/lib/"), QStringLiteral("/lib/systemd/"), QStringLiteral("/sbin/"),
    };
    static const QStringList userFolders = {QStringLiteral("/users/"), QStringLiteral("~/"), QStringLiteral("/home/")};

    // Lower-cased once; all needles are lower case, so "/Applications/" matches "/applications/".
    const QString text = command.toLower();
    // Order decides overlaps: "/Applications/Xcode.app/…" is xcode before app, and
    // "/home/me/app/node_modules/.bin/vite" is dev before user.
    if (containsAny(text, xcodeKeywords))
        return ProcessCategory::xcode;
    if (containsAny(text, devKeywords))
        return ProcessCategory::dev;
    if (containsAny(text, appFolders))
        return ProcessCategory::app;
    // "/library/" counts only at the start of the command, while every other folder counts
    // anywhere in it.
    if (containsAny(text, systemFolders) || text.startsWith(QLatin1String("/library/")))
        return ProcessCategory::system;
    if (containsAny(text, userFolders))
        return ProcessCategory::user;
    // Anything unmatched, an empty command included, is other.
    return ProcessCategory::other;
}

QString AttachedProcess::elapsedText() const
{
    return elapsedText(QDateTime::currentDateTimeUtc());
}

QString AttachedProcess::elapsedText(const QDateTime &now) const
{
    // Integer division truncates toward zero, so a clock set back shows
    // minus signs ("0m -5s") rather than wrapping.
    const qint64 s = attachedAt.msecsTo(now) / 1000;
    const qint64 m = s / 60;
    // Below 3660 seconds it shows minutes and seconds, so 3599 gives "59m 59s" and 3659 gives "60m
    // 59s". From 3660 on it shows hours and minutes, so 3660 gives "1h 1m" and 7384 (m = 123)
    // gives "2h 3m".
    if (s < 3660)
        return QStringLiteral("%1m %2s").arg(m).arg(s - 60 * m);
    return QStringLiteral("%1h %2m").arg(m / 60).arg(m % 60);
}
