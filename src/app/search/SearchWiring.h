#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

class ExternalFolders;
class QMRZNHelper;
class QObject;

// The library search plugged into the application: the search engine of the library window, the
// results filter menu, the quick-search panel (made on first use) with its openings, and the
// application-wide quick-search shortcut.
namespace AppQuickSearch {

// Registers the engine, the filter menu and the panel's services; `folders` outlives the run.
void install(QMRZNHelper &helper, ExternalFolders &folders);

// The panel scoped by the active window: an external-folders window gives the external folder of
// its document (all folders when none); any other window, or none, the library.
void openQuickSearchUI(QObject *sender);
// The shortcut's action.
void openQuickSearchUIInGlobal(QObject *sender);
// The panel on one external folder (empty: all of them).
void searchExternalModeWithFolderURL(const QUrl &folder);
// The panel on the library, limited to the categories.
void searchLibraryWithCatName(const QString &name, const QList<qint64> &catIIDs);
// The external root folder that holds the file (first in tree order; whole path components), or
// an empty URL.
QUrl searchFolderURLWithDocFile(const QUrl &file);

// The shortcut a setting holds: a key-sequence text, or the recorded dictionary {"keyCode",
// "modifierFlags", "characters", "charactersIgnoringModifiers"} (Command -> Ctrl, Control ->
// Meta, Option -> Alt, Shift). Empty when it holds none.
QKeySequence keySequenceFromSetting(const QVariant &value);
// (Re)registers the shortcut stored under "libraryQuickSearch": one registration at a time.
void setupQuickSearchGlobalHotKey();

} // namespace AppQuickSearch
