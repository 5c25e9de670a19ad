#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Names that must be read exactly as written (a setting, a file, a variable,
// an address) inside a sentence of any language. Laid out in a right-to-left
// sentence, such a name would have its dots, quotes and dollar sign moved to
// the other side ("$TERMINAL" drawn "TERMINAL$"); each is made one
// left-to-right piece instead. The texts work wherever they are shown: a
// label, a log line, a desktop notification. widgets/LeftToRight adds what
// only a widget needs.
namespace LeftToRight {

// `text` as one left-to-right piece (Unicode's left-to-right isolate): in a
// right-to-left label or sentence it stays whole and in its own order.
QString isolated(const QString &text);
// Each of `texts` isolated, as the values of a template.
QList<QVariant> isolatedValues(const QStringList &texts);
// A sentence with each `$NAME` in it isolated: in a right-to-left sentence
// "$PORT" keeps its dollar sign in front.
QString variablesIsolated(const QString &sentence);

} // namespace LeftToRight
