#pragma once

#include "state/EnumNames.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Selects which running processes the process picker offers.
struct ProcessFilterRule {
    enum class FilterType { pathContains, regex, derivedData };

    QUuid id;
    QString name;
    FilterType filterType = FilterType::pathContains;
    QString pattern;
    bool enabled = true;
    bool isDefault = false;
    qint64 order = 0;

    // The localised name shown by the filter pane and editor.
    static QString displayName(FilterType type);
    // The symbol standing for the type in the filter pane, its editor and
    // the picker's tabs.
    static QString symbolName(FilterType type);

    // Whether a process with this command line passes the filter, by
    // ProcessFilterMatcher (which keeps compiled expressions for many calls).
    bool matchesCommand(const QString &command) const;

    // The project of a program built into a "DerivedData" folder, or none.
    static std::optional<QString> derivedDataProjectName(const QString &path);

    static std::optional<ProcessFilterRule> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;

    friend bool operator==(const ProcessFilterRule &, const ProcessFilterRule &) = default;
};

template <>
struct EnumNames<ProcessFilterRule::FilterType> {
    using T = ProcessFilterRule::FilterType;
    static constexpr EnumName<T> table[] = {
        {T::pathContains, "pathContains"},
        {T::regex, "regex"},
        {T::derivedData, "derivedData"},
    };
};
