#pragma once

#include "library/QMRLibraryListDataItem.h"

#include <QAction>
#include <QList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QMRLibraryHelper;
class QMRLibraryWindowController;

// What the document list reaches of the parts built above or beside it. Each hook is registered
// by the part that provides it; a command whose hook is missing is disabled.
struct LibraryListServices
{
    static LibraryListServices &shared();
    void reset() { *this = LibraryListServices(); }

    // The library controller whose documents the list copies and deletes (the shared one when
    // unset).
    std::function<QMRLibraryHelper &()> libraryHelper;

    // The EPUB export sheet over library rows, with the library folder.
    std::function<void(QMRLibraryWindowController &window, const QList<QMRLibraryListDataItem::Ptr> &rows,
                       const QUrl &libraryURL)>
        exportRowsToEpub;
    // The search-results filter menu built from the cached results and the filter in force: items
    // whose "tag" property is above 0 carry the filter tag and their filter map as "filter"
    // property; the list connects them. The actions are owned by `parent`.
    std::function<QList<QAction *>(const QList<QMRLibraryListDataItem::Ptr> &results, const QVariantMap &current,
                                   QObject *parent)>
        buildSearchResultFilterMenu;
};
