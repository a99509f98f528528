#pragma once

#include "export/site/QMRLibraryExtensionItem.h"

#include <QString>

#include <memory>
#include <optional>

class QMRDBManager;
class QMRDBCat;

namespace velto::platform {
class NotificationCenter;
}

// The stored extension-field definitions of one site category: the JSON list in one column of
// its record (`siteExtDef` for site fields, `sitePostExtDef` for document fields), loaded on
// first use and kept. Every save posts the store's notice (the store as sender) before it writes.
//
// A store lives as long as the process, while cloud sync or another window may rewrite its
// column; saving the kept list then would throw their definitions away. So the store remembers
// the column text it last read or wrote, and when the column holds something else at its next
// edit, it reloads the column first and applies the edit by variable name (an added field
// replaces one of the same name; a removal takes out the fields of that name).
//
// Threading: main thread only, like the panes that drive it.
class LibraryExtensionItemStore
{
public:
    enum class Column { SiteExtDef, SitePostExtDef };

    LibraryExtensionItemStore(std::shared_ptr<QMRDBManager> dbManager, qint64 uuid, Column column,
                              QString noticeName, velto::platform::NotificationCenter &center);
    virtual ~LibraryExtensionItemStore();
    LibraryExtensionItemStore(const LibraryExtensionItemStore &) = delete;
    LibraryExtensionItemStore &operator=(const LibraryExtensionItemStore &) = delete;

    const std::shared_ptr<QMRDBManager> &dbManager() const { return m_dbManager; }
    qint64 uuid() const { return m_uuid; }

    // The list, loaded on first use (empty when nothing could be loaded).
    const QMRLibraryExtensionItem::List &items();
    // Loads the column into the list when the record exists and its text is JSON; otherwise
    // the list stays as it is.
    void fetchItems();
    // Appends the item, moving it to the end when the list already holds that object; saves.
    void addItem(const QMRLibraryExtensionItem::Ptr &item);
    // Takes that object out (nothing when it is not there); saves in either case.
    void removeItem(const QMRLibraryExtensionItem::Ptr &item);
    // Posts the notice, then writes the list into the column when the record exists.
    void saveItems();

private:
    QString columnText(const QMRDBCat &cat) const;
    void setColumnText(QMRDBCat &cat, const QString &text) const;
    // Reloads when the column changed behind the store; true when it did.
    bool reloadWhenColumnChanged();
    // Takes the item out of the loaded list (after a reload, every item of its name).
    void takeOut(const QMRLibraryExtensionItem::Ptr &item);

    const std::shared_ptr<QMRDBManager> m_dbManager;
    const qint64 m_uuid;
    const Column m_column;
    const QString m_noticeName;
    velto::platform::NotificationCenter &m_center;
    QMRLibraryExtensionItem::List m_items;
    bool m_isLoaded = false;
    std::optional<QString> m_lastColumnText; // what the column held at the last read or write
};
