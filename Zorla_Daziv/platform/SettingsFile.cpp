#include "platform/SettingsFile.h"

#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/IniText.h"
#include "platform/OwnFile.h"

#include <QFileInfo>
#include <QMap>

namespace {

using Values = QMap<QString, QString>;

// Absent file: no values. A file that is there but cannot be read (a link
// among them) gives nothing, so a change is not written over what it holds.
std::optional<Values> readAll(const QString &path, QString *error = nullptr)
{
    if (path.isEmpty())
        return Values();
    const OwnFile::ReadResult read = OwnFile::read(path);
    if (read.status == OwnFile::ReadResult::Status::missing)
        return Values();
    if (read.status != OwnFile::ReadResult::Status::ok) {
        if (error)
            *error = read.error;
        return std::nullopt;
    }
    return IniText::parse(read.bytes);
}

} // namespace

SettingsFile::SettingsFile(QString path, std::function<void()> beforeWrite)
    : m_path(std::move(path))
    , m_beforeWrite(std::move(beforeWrite))
{
}

bool SettingsFile::contains(const PreferenceKey &preference) const
{
    return text(preference).has_value();
}

std::optional<QString> SettingsFile::text(const PreferenceKey &preference) const
{
    const std::optional<Values> values = readAll(m_path);
    const QString key = preference.key();
    if (!values || !values->contains(key))
        return std::nullopt;
    return values->value(key);
}

SettingsFile::Change SettingsFile::setText(const PreferenceKey &preference, const QString &text)
{
    return change(preference, text);
}

SettingsFile::Change SettingsFile::remove(const PreferenceKey &preference)
{
    return change(preference, std::nullopt);
}

// Applies one change and writes the file when it changes anything.
SettingsFile::Change SettingsFile::change(const PreferenceKey &preference, const std::optional<QString> &text)
{
    QString readError;
    std::optional<Values> values = readAll(m_path, &readError);
    if (m_path.isEmpty() || !values) {
        Diagnostics::log(u"App", QStringLiteral("❌ Failed to write settings file=%1 error=%2")
                                     .arg(m_path.isEmpty() ? QStringLiteral("settings.ini") : QFileInfo(m_path).fileName(),
                                          m_path.isEmpty() ? QStringLiteral("no configuration folder")
                                                           : QStringLiteral("cannot read the file: %1").arg(readError)));
        return Change::failed;
    }
    const QString key = preference.key();
    if (values->value(key) == text.value_or(QString()) && values->contains(key) == text.has_value())
        return Change::none;
    if (text)
        values->insert(key, *text);
    else
        values->remove(key);
    if (m_beforeWrite)
        m_beforeWrite();
    return AtomicFile::write(m_path, IniText::serialize(*values), u"App", QStringLiteral("settings")) ? Change::written
                                                                                                     : Change::failed;
}
