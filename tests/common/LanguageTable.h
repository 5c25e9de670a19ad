#pragma once

#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"

#include <QString>

// The texts of one shipped language while this lives; English again after.
class LanguageTable
{
public:
    explicit LanguageTable(const QString &code) { Localization::installTable(LocalizationTable::load(code)); }
    ~LanguageTable() { Localization::installTable(LocalizationTable::load(QStringLiteral("en"))); }
    LanguageTable(const LanguageTable &) = delete;
    LanguageTable &operator=(const LanguageTable &) = delete;
};
