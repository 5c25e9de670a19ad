#pragma once

#include <QString>

// The two ready-made prompts that teach an AI assistant the local HTTP API,
// and the filling-in of the port they name.
namespace AssistantPrompts {

// The placeholder the texts carry where the API's port goes.
inline constexpr char16_t portPlaceholder[] = u"{{PORT}}";

QString managementAPIPrompt();
QString logsAPIPrompt();

// Every "{{PORT}}" replaced by the port in decimal; nothing else changes.
QString withPort(const QString &text, qint64 port);

} // namespace AssistantPrompts
