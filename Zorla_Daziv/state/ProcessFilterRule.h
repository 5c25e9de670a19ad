#pragma once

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

    static const QList<FilterType> &allFilterTypes();
    static std::optional<FilterType> filterTypeFromString(const QString &text);
    static QString filterTypeToString(FilterType type);
    static QString displayName(FilterType type);

    // Whether a process with this command line passes the filter:
    // pathContains ignores case, regex is case-insensitive and unanchored
    // (an expression that does not compile matches nothing), derivedData
    // looks for "DerivedData" with exact case and ignores the pattern.
    // An empty pattern matches every command.
    bool matchesCommand(const QString &command) const;

    // The project of a program built into a "DerivedData" folder, or none.
    static std::optional<QString> derivedDataProjectName(const QString &path);

    static std::optional<ProcessFilterRule> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;

    friend bool operator==(const ProcessFilterRule &, const ProcessFilterRule &) = default;
};
