#pragma once

#include <QString>
#include <QStringList>

// Names listed in a sentence of the chosen language, joined as the language
// joins a list ("web, api und worker", "web、api、worker", "web، api و worker"),
// each set apart from the sentence if written in the other direction.
QString localizedList(const QStringList &items);
