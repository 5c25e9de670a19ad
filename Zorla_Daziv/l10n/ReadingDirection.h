#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class QLocale;

// Texts that leave the program's windows (a desktop notification) are laid
// out by someone else, who takes a paragraph's direction from its first
// strong letter: an Arabic sentence that begins with a service name ("api
// تعمل.") would be drawn left to right, its full stop before its first word.
// The same holds inside a sentence for a value of the other direction: a
// Hebrew service name at the head of an English sentence turns the whole
// sentence around (".is running שרת-ראשי").
namespace ReadingDirection {

// `text` begun in the direction of `languageCode`'s script: a right-to-left
// language's text starts with a right-to-left mark; a left-to-right
// language's text whose first strong letter is right to left, even inside an
// isolate (a Hebrew service name at its head), starts with a left-to-right
// mark, as a server that does not skip isolates would take that letter's
// direction; other texts are returned as they are.
QString ledBy(const QString &languageCode, const QString &text);
// The same for the language of the chosen table.
QString led(const QString &text);

// The direction a layout engine gives a paragraph of `text`: that of its
// first strong letter outside the isolates it holds; LayoutDirectionAuto
// when it has none.
Qt::LayoutDirection paragraphDirection(QStringView text);
// The direction of `text`'s first strong letter, inside an isolate or not,
// as a layout engine that does not skip isolates gives it to a paragraph;
// LayoutDirectionAuto when it has none.
Qt::LayoutDirection firstLetterDirection(QStringView text);

// `value` ready to be set into a sentence laid out in `sentence` direction.
// A value that begins in the other direction is isolated, so that it can
// neither turn the sentence nor take its neighbours along: in its own
// direction when all its letters are of that direction (a name, a command),
// else in the sentence's (a piece of the sentence that begins with a Latin
// name). Other values, those already isolated and those without letters,
// are returned as they are.
QString setApart(const QString &value, Qt::LayoutDirection sentence);
// The isolate setApart opens around `value` (U+2066, U+2067 or U+2068), or
// a null character where it leaves the value as it is; closingIsolate()
// (U+2069) ends it.
QChar isolateOpening(QStringView value, Qt::LayoutDirection sentence);
// Whether `text` holds no letter of a right-to-left script and no isolate:
// then isolateOpening needs no more of it than whether it has a letter, and
// nothing at all in a left-to-right sentence. One look, which the thread
// that prepares a read's lines takes for the thread that shows them.
bool withoutRightToLeft(QStringView text);
// isolateOpening(value, sentence), with withoutRightToLeft(value) known.
QChar isolateOpening(QStringView value, Qt::LayoutDirection sentence, bool valueWithoutRightToLeft);
QChar closingIsolate();
// Each text among `values` set apart; numbers stay as they are.
QList<QVariant> valuesSetApart(const QList<QVariant> &values, Qt::LayoutDirection sentence);

// A template of `language` filled with `values` (as localized() fills its
// texts): numbers as the language writes them, each text value set apart
// from the sentence.
QString filled(const QString &text, const QList<QVariant> &values, const QLocale &language);

} // namespace ReadingDirection
