#include "state/ProcessFilterRule.h"

#include "state/JsonCodec.h"
#include "state/Localization.h"

#include <QRegularExpression>

namespace {

struct FilterName {
    ProcessFilterRule::FilterType value;
    const char *text;
    const char *displayKey;
};

constexpr FilterName filterNames[] = {
    {ProcessFilterRule::FilterType::pathContains, "pathContains", "processFilters.filterType.pathContains"},
    {ProcessFilterRule::FilterType::regex, "regex", "processFilters.filterType.regex"},
    {ProcessFilterRule::FilterType::derivedData, "derivedData", "processFilters.filterType.derivedData"},
};

const FilterName *entryFor(ProcessFilterRule::FilterType type)
{
    for (const FilterName &entry : filterNames)
        if (entry.value == type)
            return &entry;
    return nullptr;
}

const QString derivedDataWord = QStringLiteral("DerivedData");

} // namespace

const QList<ProcessFilterRule::FilterType> &ProcessFilterRule::allFilterTypes()
{
    static const QList<FilterType> all = [] {
        QList<FilterType> list;
        for (const FilterName &entry : filterNames)
            list.append(entry.value);
        return list;
    }();
    return all;
}

std::optional<ProcessFilterRule::FilterType> ProcessFilterRule::filterTypeFromString(const QString &text)
{
    for (const FilterName &entry : filterNames)
        if (text == QLatin1String(entry.text))
            return entry.value;
    return std::nullopt;
}

QString ProcessFilterRule::filterTypeToString(FilterType type)
{
    const FilterName *entry = entryFor(type);
    return entry ? QString::fromLatin1(entry->text) : QString();
}

QString ProcessFilterRule::displayName(FilterType type)
{
    const FilterName *entry = entryFor(type);
    return entry ? localized(QString::fromLatin1(entry->displayKey)) : QString();
}

bool ProcessFilterRule::matchesCommand(const QString &command) const
{
    switch (filterType) {
    case FilterType::pathContains:
        // Case folding rather than one locale's rules, so a Turkish locale
        // does not make "I" and "i" strangers.
        return command.contains(pattern, Qt::CaseInsensitive);
    case FilterType::regex: {
        const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption
                                                         | QRegularExpression::UseUnicodePropertiesOption);
        return expression.isValid() && expression.match(command).hasMatch();
    }
    case FilterType::derivedData:
        return command.contains(derivedDataWord, Qt::CaseSensitive);
    }
    return false;
}

std::optional<QString> ProcessFilterRule::derivedDataProjectName(const QString &path)
{
    if (!path.contains(derivedDataWord))
        return std::nullopt;

    // Xcode's own layout: DerivedData/<Project>-<hash>/…
    const QString folderPrefix = derivedDataWord + QLatin1Char('/');
    const qsizetype folderAt = path.indexOf(folderPrefix);
    if (folderAt >= 0) {
        const QString rest = path.mid(folderAt + folderPrefix.size());
        const qsizetype dash = rest.indexOf(QLatin1Char('-'));
        if (dash > 0)
            return rest.left(dash);
    }

    // Otherwise name the first application bundle in the path.
    const qsizetype appAt = path.indexOf(QLatin1String(".app"));
    if (appAt < 0)
        return std::nullopt;
    const QString before = path.left(appAt);
    const qsizetype slash = before.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    return before.mid(slash + 1); // empty when ".app" follows the "/" directly
}

std::optional<ProcessFilterRule> ProcessFilterRule::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader reader(object);
    ProcessFilterRule rule;
    rule.id = reader.uuid(QStringLiteral("id"));
    rule.name = reader.string(QStringLiteral("name"));
    rule.filterType = reader.enumeration<FilterType>(QStringLiteral("filterType"), filterTypeFromString);
    rule.pattern = reader.string(QStringLiteral("pattern"));
    rule.enabled = reader.boolean(QStringLiteral("enabled"));
    rule.isDefault = reader.boolean(QStringLiteral("isDefault"));
    rule.order = reader.int64(QStringLiteral("order"));
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return rule;
}

QJsonObject ProcessFilterRule::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), JsonCodec::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("filterType"), filterTypeToString(filterType)},
        {QStringLiteral("pattern"), pattern},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("isDefault"), isDefault},
        {QStringLiteral("order"), order},
    };
}
