#pragma once

#include "library/QMRListDataItem.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class QAction;
class QMenu;
class QObject;

// The pop-up menu that narrows shown search results: all results, title hits only, or the results
// of one category or one tag, each entry with its count. Built as data, then rendered to actions.
//
// Entry kinds ("tag"): 1 all results, 2 title only, 11 a category, 12 a tag; headers have tag 0 and
// no record. A selectable entry's record is {"tag", "uuid", "name", "count"} (uuid 1 and 2 for the
// first two kinds).
class QMRSearchResultFilterMenu
{
public:
    struct Entry
    {
        QString title;
        int tag = 0;
        int indentationLevel = 0;
        bool checked = false;
        QVariantMap record; // empty for headers
    };

    // The entries for the shown rows (group rows skipped) and the filter in force (empty: none).
    static QList<Entry> buildSearchResultFilterMenuByResult(const QList<std::shared_ptr<QMRListDataItem>> &items,
                                                            const QVariantMap &currentSearchData);
    // The entries as actions owned by `parent`: headers disabled; selectable entries carry
    // properties "tag" (int) and "filter" (the record), checkable and checked as marked.
    static QList<QAction *> actionsForEntries(const QList<Entry> &entries, QObject *parent);
    // Registers the builder with the document list.
    static void installInLibraryList();
};
