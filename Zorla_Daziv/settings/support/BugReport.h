#pragma once

#include <QList>
#include <QString>

#include <optional>

// The bug report as the pane holds it, and the texts made from it: what
// may be sent, the subject, the message and the mail fallback's body.
// Plain values, no widgets.
namespace BugReport {

enum class IssueCategory { bug, feature, question, other };

// In the order of the picker's segments.
QList<IssueCategory> allCategories();
QString rawValue(IssueCategory category);
std::optional<IssueCategory> categoryFromRawValue(const QString &raw);
QString titleKey(IssueCategory category);
// The localised title, looked up on each call.
QString title(IssueCategory category);
QString symbol(IssueCategory category);

struct Report {
    IssueCategory category = IssueCategory::bug;
    QString userName;
    QString userEmail;
    QString descriptionText;
    QString stepsText;
    bool includeDiagnostics = true;
};

// A trimmed name, an address with "@" anywhere (as typed, not trimmed) and
// a trimmed description.
bool canSubmit(const Report &report);

// "[<title>] Zorla Varuv v<version>".
QString subject(IssueCategory category, const QString &appVersion);

// The From and Type lines, the description and, for a bug with steps, the
// steps paragraph; always ends with a line break.
QString composeMessage(const Report &report);

// The mail fallback takes the bundle inline up to this many characters of
// the whole body; from here on it goes into a file.
constexpr qsizetype mailInlineLimit = 3500;

// The body of the mail fallback: the message, "---" and the system
// information, then the bundle inline when the whole stays under the limit.
// `tooLong` is set when the bundle did not fit (the caller then saves it and
// adds savedNote()).
QString mailBody(const Report &report, const QString &systemInfo, const std::optional<QString> &bundle,
                 bool *tooLong);

// What is added to the body when the bundle went into a file.
QString savedNote(const QString &path);

} // namespace BugReport
