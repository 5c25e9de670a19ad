/*
 * Answers Qt's translate() calls for a fixed set of Qt's own texts with texts from the program's
 * tables. Each call is matched against a static list by context, exact source text and
 * disambiguation, and a matched entry's key is looked up through localized(). An unmatched call
 * returns an empty string, which QCoreApplication treats as untranslated, so it asks the next
 * installed translator.
 */
#include "l10n/QtTextsFromTables.h"

#include "l10n/TextLookup.h"

#include <cstring>

namespace {

// One Qt text this translator carries. Context and source must equal what Qt passes byte for byte,
// including the & of a mnemonic, or the entry is never found.
struct QtText {
    const char *context;
    const char *source; // as Qt 6 writes it, mnemonic included
    // Key in the program's tables. Several entries may share one, as Undo does in a text field and
    // in a text view.
    const char *key;
    const char *disambiguation = nullptr; // Qt's, where it gives one
    bool takesValue = false;              // Qt fills in "%1"; the table writes "%1$@"
};

// The disambiguation Qt gives Type and Folder. Their entries carry it because a call without it,
// or with another one, does not match them.
constexpr const char *otherPlatforms = "All other platforms";

// The standard buttons come from the platform theme; a text field's and a
// text view's context menus each have their own context; the file dialog
// takes texts from itself, its model of the file system and the icon
// provider that names kinds of entries.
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
    {"QFileDialog", "Look in:", "qtText.lookIn"},
    {"QFileDialog", "File &name:", "qtText.fileName"},
    {"QFileDialog", "Directory:", "qtText.folderField"},
    {"QFileDialog", "Files of type:", "qtText.filesOfType"},
    {"QFileDialog", "&Open", "qtText.openFile"},
    {"QFileDialog", "&Choose", "qtText.choose"},
    {"QFileDialog", "Back", "qtText.back"},
    {"QFileDialog", "Go back", "qtText.goBack"},
    {"QFileDialog", "Forward", "qtText.forward"},
    {"QFileDialog", "Go forward", "qtText.goForward"},
    {"QFileDialog", "Parent Directory", "qtText.parentFolder"},
    {"QFileDialog", "Go to the parent directory", "qtText.goToParentFolder"},
    {"QFileDialog", "Create New Folder", "qtText.createNewFolder"},
    {"QFileDialog", "Create a New Folder", "qtText.createNewFolderHelp"},
    {"QFileDialog", "List View", "qtText.listView"},
    {"QFileDialog", "Change to list view mode", "qtText.listViewHelp"},
    {"QFileDialog", "Detail View", "qtText.detailView"},
    {"QFileDialog", "Change to detail view mode", "qtText.detailViewHelp"},
    {"QFileDialog", "Sidebar", "qtText.sidebar"},
    {"QFileDialog", "List of places and bookmarks", "qtText.sidebarHelp"},
    {"QFileDialog", "Files", "qtText.files"},
    {"QFileDialog", "All Files (*)", "qtText.allFiles"},
    {"QFileDialog", "Directories", "qtText.folders"},
    {"QFileDialog", "&Rename", "qtText.rename"},
    {"QFileDialog", "&Delete", "qtText.deleteMnemonic"},
    {"QFileDialog", "Show &hidden files", "qtText.showHiddenFiles"},
    {"QFileDialog", "&New Folder", "qtText.newFolderMnemonic"},
    {"QFileDialog", "New Folder", "qtText.newFolder"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "qtText.confirmDelete", nullptr, true},
    {"QFileSystemModel", "Name", "qtText.name"},
    {"QFileSystemModel", "Size", "qtText.size"},
    {"QFileSystemModel", "Type", "qtText.type", otherPlatforms},
    {"QFileSystemModel", "Date Modified", "qtText.dateModified"},
    {"QFileSystemModel", "Computer", "qtText.computer"},
    {"QAbstractFileIconProvider", "Folder", "qtText.folder", otherPlatforms},
    {"QAbstractFileIconProvider", "Drive", "qtText.drive"},
    {"QAbstractFileIconProvider", "Unknown", "qtText.unknown"},
};

// Null and empty count as the same absent disambiguation, so an entry without one matches a call
// passing nullptr or "". A string present on only one side never matches.
bool same(const char *a, const char *b)
{
    const bool aEmpty = !a || !*a;
    const bool bEmpty = !b || !*b;
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty;
    return std::strcmp(a, b) == 0;
}

// Linear search in list order, where the first hit wins. A null context or source text finds
// nothing.
const QtText *find(const char *context, const char *sourceText, const char *disambiguation)
{
    if (!context || !sourceText)
        return nullptr;
    for (const QtText &text : qtTexts) {
        if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, sourceText) == 0
            && same(text.disambiguation, disambiguation))
            return &text;
    }
    return nullptr;
}

} // namespace

QString QtTextsFromTables::translate(const char *context, const char *sourceText, const char *disambiguation, int) const
{
    // A text with a disambiguation of its own is another text.
    const QtText *text = find(context, sourceText, disambiguation);
    // Empty means this translator does not carry the text, so QCoreApplication goes on to the next
    // translator.
    if (!text)
        return {};
    const QString key = QString::fromLatin1(text->key);
    // A text that takes a value gets the literal "%1" as that value, so whatever placeholder the
    // table writes becomes Qt's "%1", which Qt then fills with arg(). The plural count parameter
    // is ignored.
    return text->takesValue ? localized(key, {QStringLiteral("%1")}) : localized(key);
}
