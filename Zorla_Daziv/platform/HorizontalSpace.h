#pragma once

#include <QChar>
#include <QString>

// Horizontal white space: the tab and the Unicode space separators (the
// blank, the no-break space, the ideographic space...), not line breaks.
// Texts typed into the forms are trimmed of it where a line break they hold
// is part of the text.
namespace HorizontalSpace {

bool contains(QChar c);
// `text` without horizontal space at either end; line breaks stay.
QString trimmed(const QString &text);

} // namespace HorizontalSpace
