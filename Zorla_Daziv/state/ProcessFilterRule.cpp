/*
 * Gives each filter type its localized label and symbol name, tests a command against a rule,
 * guesses a project name from a path under DerivedData, and converts a rule to and from a JSON
 * object with one key per field.
 */
#include "state/ProcessFilterRule.h"

#include "l10n/TextLookup.h"
#include "state/JsonCodec.h"
#include "state/ProcessFilterMatcher.h"

#include <QRegularExpression>

namespace {

const QString derivedDataWord = QStringLiteral("DerivedData");

} // namespace

QString ProcessFilterRule::displayName(FilterType type)
{
    // The key ends in the same type text that toJson writes, so labels and stored rules share one
    // spelling.
    return localized(QStringLiteral("processFilters.filterType.") + toString(type));
}

QString ProcessFilterRule::symbolName(FilterType type)
{
    switch (type) {
    case FilterType::pathContains:
        return QStringLiteral("text.magnifyingglass");
    case FilterType::regex:
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case FilterType::derivedData:
        break;
    }
    // derivedData, and any value outside the enum, fall through to the hammer symbol.
    return QStringLiteral("hammer.fill");
}

bool ProcessFilterRule::matchesCommand(const QString &command) const
{
    // A fresh matcher keeps no cache, so each call compiles a regex pattern again.
    ProcessFilterMatcher matcher;
    return matcher.matches(command, *this);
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
        // dash > 0 rejects a folder that starts with a dash; for example,
        // "/b/DerivedData/Demo-x1y2/Build" gives rest "Demo-x1y2/Build" and the name "Demo".
        if (dash > 0)
            return rest.left(dash);
    }

    // Otherwise name the first application bundle in the path.
    const qsizetype appAt = path.indexOf(QLatin1String(".app"));
    // This step is also reached when "DerivedData/" is absent or has no usable dash; for example,
    // "/b/DerivedDataOld/Demo.app/Demo" gives before "/b/DerivedDataOld/Demo" and the name "Demo".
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
    rule.filterType = reader.enumeration<FilterType>(QStringLiteral("filterType"));
    rule.pattern = reader.string(QStringLiteral("pattern"));
    rule.enabled = reader.boolean(QStringLiteral("enabled"));
    rule.isDefault = reader.boolean(QStringLiteral("isDefault"));
    rule.order = reader.int64(QStringLiteral("order"));
    // All seven fields are read before the reader's result is taken, so that one call reports on
    // every field.
    return reader.result(std::move(rule), error);
}

QJsonObject ProcessFilterRule::toJson() const
{
    // Uses the same keys fromJson reads, with the type as its text and the id through uuidText.
    return QJsonObject{
        {QStringLiteral("id"), JsonCodec::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("filterType"), toString(filterType)},
        {QStringLiteral("pattern"), pattern},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("isDefault"), isDefault},
        {QStringLiteral("order"), order},
    };
}
