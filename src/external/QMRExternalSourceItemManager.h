#pragma once

#include "external/QMRExternalSourceItem.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QString>

#include <optional>

// Posted on every add and removal: user-info "type" ("add" or "remove"), "items" (a one-element
// list with the folder's path) and, for an add, "atIndex" (the index used).
inline const QString kQMRExternalSourceItemManagerItemsDidChanged =
    QStringLiteral("kQMRExternalSourceItemManagerItemsDidChanged");

// The ordered list of external source folders, kept in "externalSourceItems.sdata" in the data
// folder. A source whose folder is missing at launch (an unplugged drive) is left out of the live
// list but stays in the file, after the others, until it is back or the same folder is added again.
//
// Main thread only.
class QMRExternalSourceItemManager
{
public:
    static inline const QString kFileName = QStringLiteral("externalSourceItems.sdata");

    explicit QMRExternalSourceItemManager(const QString &dataDir,
                                          velto::platform::NotificationCenter &center =
                                              velto::platform::NotificationCenter::defaultCenter());

    QString saveDir() const { return m_saveDir; }
    // The live sources in display order; read from disk on first use.
    const QList<QMRExternalSourceItemPtr> &items();
    // The sources whose folders were missing when the list was read (kept in the file).
    const QList<QMRExternalSourceItemPtr> &missingItems();
    bool isHaveUnsaveChange() const { return m_isHaveUnsaveChange; }

    void fetchItems();
    void addItem(const QMRExternalSourceItemPtr &item);
    void addItem(const QMRExternalSourceItemPtr &item, quint64 index);
    void removeItem(const QMRExternalSourceItemPtr &item);
    // Moves a source to a target index (lowered by one when the source stood before it), then saves.
    void moveItem(const QMRExternalSourceItemPtr &item, quint64 target);
    void saveItems();

    // The live source whose folder has this path, if any.
    QMRExternalSourceItemPtr itemWithPath(const QString &path);

private:
    QString m_saveDir;
    velto::platform::NotificationCenter &m_center;
    std::optional<QList<QMRExternalSourceItemPtr>> m_items;
    QList<QMRExternalSourceItemPtr> m_missingItems;
    bool m_isHaveUnsaveChange = false;
};
