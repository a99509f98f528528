/*
 * Keeps a parsed list and the database column it came from in step. Reading goes through items(),
 * which loads once. Both edits run takeOut first, which loads the list, compares the column with
 * m_lastColumnText and reloads when they differ, and then saveItems, which turns the list into
 * JSON and writes it to the record.
 */
#include "export/site/LibraryExtensionItemStore.h"

#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "platform/NotificationCenter.h"

LibraryExtensionItemStore::LibraryExtensionItemStore(std::shared_ptr<QMRDBManager> dbManager, qint64 uuid,
                                                     Column column, QString noticeName,
                                                     velto::platform::NotificationCenter &center)
    : m_dbManager(std::move(dbManager)), m_uuid(uuid), m_column(column), m_noticeName(std::move(noticeName)),
      m_center(center)
{
}

LibraryExtensionItemStore::~LibraryExtensionItemStore() = default;

QString LibraryExtensionItemStore::columnText(const QMRDBCat &cat) const
{
    return m_column == Column::SiteExtDef ? cat.siteExtDef : cat.sitePostExtDef;
}

void LibraryExtensionItemStore::setColumnText(QMRDBCat &cat, const QString &text) const
{
    (m_column == Column::SiteExtDef ? cat.siteExtDef : cat.sitePostExtDef) = text;
}

const QMRLibraryExtensionItem::List &LibraryExtensionItemStore::items()
{
    // The flag is set whatever the load yields, so a missing record or text that is not JSON is
    // not looked up again at each read.
    if (!m_isLoaded) {
        m_isLoaded = true;
        fetchItems();
    }
    return m_items;
}

void LibraryExtensionItemStore::fetchItems()
{
    if (!m_dbManager || m_uuid == 0)
        return;
    const std::shared_ptr<QMRDBCat> cat = m_dbManager->itemDBCatWithUUID(m_uuid);
    if (!cat)
        return;
    const QString text = columnText(*cat);
    // Remembered even when the text is empty or not JSON: the later comparison needs what the
    // column held, not whether it parsed.
    m_lastColumnText = text;
    if (text.isEmpty() || !QMRLibraryExtensionItem::isJsonText(text))
        return;
    m_items = QMRLibraryExtensionItem::itemsWithJsonText(text);
}

bool LibraryExtensionItemStore::reloadWhenColumnChanged()
{
    // Without a remembered text there is nothing to compare with, so the kept list stands.
    if (!m_dbManager || m_uuid == 0 || !m_lastColumnText)
        return false;
    const std::shared_ptr<QMRDBCat> cat = m_dbManager->itemDBCatWithUUID(m_uuid);
    if (!cat || columnText(*cat) == *m_lastColumnText)
        return false;
    // fetchItems leaves the list as it is when the text is empty or not JSON, so without this the
    // old items would survive the reload.
    m_items.clear();
    fetchItems();
    return true;
}

void LibraryExtensionItemStore::takeOut(const QMRLibraryExtensionItem::Ptr &item)
{
    items();
    if (reloadWhenColumnChanged()) {
        // The reloaded list holds other objects: the edit goes by the variable's name.
        const QString name = item->variableNameOrEmpty();
        m_items.removeIf([&](const QMRLibraryExtensionItem::Ptr &kept) { return kept->variableNameOrEmpty() == name; });
    }
    // Shared pointers compare by address, so this takes out that very object and not another one
    // with equal fields.
    m_items.removeAll(item);
}

void LibraryExtensionItemStore::addItem(const QMRLibraryExtensionItem::Ptr &item)
{
    takeOut(item);
    m_items.append(item);
    saveItems();
}

void LibraryExtensionItemStore::removeItem(const QMRLibraryExtensionItem::Ptr &item)
{
    takeOut(item);
    saveItems();
}

void LibraryExtensionItemStore::saveItems()
{
    if (!m_dbManager)
        return;
    items(); // a save before the first read must not write an empty list over the column
    m_center.post(m_noticeName, this);
    const std::optional<QString> text = QMRLibraryExtensionItem::jsonTextWithItems(m_items);
    if (!text)
        return;
    const std::shared_ptr<QMRDBCat> cat = m_dbManager->itemDBCatWithUUID(m_uuid);
    if (!cat)
        return;
    setColumnText(*cat, *text);
    // Only a text that was saved is remembered, so m_lastColumnText keeps standing for what was
    // last read or stored.
    if (m_dbManager->saveItemDBCat(*cat))
        m_lastColumnText = *text;
}
