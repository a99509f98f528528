#pragma once

#include "platform/NotificationCenter.h"

#include <QString>
#include <QStringList>

#include <optional>

inline const QString kQMRExternalRecentDocumentManagerItemsDidChanged =
    QStringLiteral("kQMRExternalRecentDocumentManagerItemsDidChanged");

// The documents of the external folders the user opened, oldest first, newest last, at most 150
// paths, each once (compared as exact texts), kept in "externalRecentDocumentItems.sdata".
//
// Main thread only.
class QMRExternalRecentDocumentManager
{
public:
    static inline const QString kFileName = QStringLiteral("externalRecentDocumentItems.sdata");
    static constexpr qsizetype kMaxItems = 150;

    explicit QMRExternalRecentDocumentManager(const QString &dataDir,
                                              velto::platform::NotificationCenter &center =
                                                  velto::platform::NotificationCenter::defaultCenter());

    QString saveDir() const { return m_saveDir; }
    const QStringList &items();
    bool isHaveUnsaveChange() const { return m_isHaveUnsaveChange; }

    void fetchItems();
    void addItem(const QString &path);
    void saveItems();

private:
    QString m_saveDir;
    velto::platform::NotificationCenter &m_center;
    std::optional<QStringList> m_items;
    bool m_isHaveUnsaveChange = false;
};
