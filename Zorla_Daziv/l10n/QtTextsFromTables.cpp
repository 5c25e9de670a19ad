#include "l10n/QtTextsFromTables.h"

#include "l10n/TextLookup.h"

#include <cstring>

namespace {

struct QtText {
    const char *context;
    const char *source; // as Qt 6 writes it, mnemonic included
    const char *key;
};

// The standard buttons come from the platform theme; a text field's and a
// text view's context menus each have their own context.
constexpr QtText qtTexts[] = {
    {"QPlatformTheme", "OK", "common.ok"},
    {"QPlatformTheme", "Cancel", "common.cancel"},
    {"QPlatformTheme", "Close", "common.close"},
    {"QPlatformTheme", "Save", "common.save"},
    {"QPlatformTheme", "&Yes", "qtText.yes"},
    {"QPlatformTheme", "&No", "qtText.no"},
    {"QPlatformTheme", "Open", "qtText.open"},
    {"QPlatformTheme", "Discard", "qtText.discard"},
    {"QPlatformTheme", "Apply", "qtText.apply"},
    {"QLineEdit", "&Undo", "qtText.undo"},
    {"QLineEdit", "&Redo", "qtText.redo"},
    {"QLineEdit", "Cu&t", "qtText.cut"},
    {"QLineEdit", "&Copy", "qtText.copy"},
    {"QLineEdit", "&Paste", "qtText.paste"},
    {"QLineEdit", "Delete", "qtText.delete"},
    {"QLineEdit", "Select All", "qtText.selectAll"},
    {"QWidgetTextControl", "&Undo", "qtText.undo"},
    {"QWidgetTextControl", "&Redo", "qtText.redo"},
    {"QWidgetTextControl", "Cu&t", "qtText.cut"},
    {"QWidgetTextControl", "&Copy", "qtText.copy"},
    {"QWidgetTextControl", "Copy &Link Location", "qtText.copyLinkLocation"},
    {"QWidgetTextControl", "&Paste", "qtText.paste"},
    {"QWidgetTextControl", "Delete", "qtText.delete"},
    {"QWidgetTextControl", "Select All", "qtText.selectAll"},
};

} // namespace

QString QtTextsFromTables::keyFor(const char *context, const char *sourceText)
{
    if (!context || !sourceText)
        return {};
    for (const QtText &text : qtTexts) {
        if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, sourceText) == 0)
            return QString::fromLatin1(text.key);
    }
    return {};
}

QString QtTextsFromTables::translate(const char *context, const char *sourceText, const char *disambiguation, int) const
{
    // Qt's texts with a disambiguation are other texts than these.
    if (disambiguation && *disambiguation)
        return {};
    const QString key = keyFor(context, sourceText);
    return key.isEmpty() ? QString() : localized(key);
}
