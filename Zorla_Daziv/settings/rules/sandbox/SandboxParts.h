#pragma once

#include "widgets/Palette.h"
#include "settings/SettingsLabel.h"

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The pieces the rule sandbox's sections are made of, so every section has
// the same look.
namespace SandboxParts {

SettingsLabel::ColorOf paletteColor(DynamicColor color);

// A row without margins, its items `spacing` apart.
QHBoxLayout *row(int spacing);
// A section's column: no margins, its parts 6 apart.
QVBoxLayout *sectionColumn(QWidget *section);
// The section's title and, unless `subtitleKey` is empty, a wrapped line below.
QWidget *sectionHeader(const QString &titleKey, const QString &subtitleKey, QWidget *section);
// A push button that Return on the sheet does not press.
QPushButton *smallButton(const QString &text, QWidget *parent);
// "Trigger", read out with the title of its section.
QPushButton *triggerButton(const QString &objectName, const QString &titleKey, QWidget *parent);

} // namespace SandboxParts
