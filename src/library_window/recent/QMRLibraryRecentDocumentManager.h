#pragma once

#include "library_window/LibraryWindowServices.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

inline const QString kQMRLibraryRecentDocumentManagerItemsDidChanged =
    QStringLiteral("kQMRLibraryRecentDocumentManagerItemsDidChanged");

// The library documents the user opened last, most recent first, at most 350 entries
// {"libName": string, "uuid": 64-bit id}, each once, kept in "libraryRecentDocumentItemsV401.sdata"
// in the data folder (no folder: nothing is read or written). Every change posts
// kQMRLibraryRecentDocumentManagerItemsDidChanged with the manager as object.
//
// Main thread only.
class QMRLibraryRecentDocumentManager : public LibraryRecentDocumentList
{
public:
    static inline const QString kFileName = QStringLiteral("libraryRecentDocumentItemsV401.sdata");
    static constexpr qsizetype kMaxItems = 350;

    explicit QMRLibraryRecentDocumentManager(const QString &dataDir,
                                             velto::platform::NotificationCenter &center =
                                                 velto::platform::NotificationCenter::defaultCenter());

    static QVariantMap itemWithUUID(qint64 uuid, const QString &libName = QString());

    QString saveDir() const { return m_saveDir; }
    bool isHaveUnsaveChange() const { return m_isHaveUnsaveChange; }

    QList<QVariantMap> items() const override;
    void fetchItems();
    void addItem(const QVariantMap &entry);
    void removeItem(const QVariantMap &entry) override;
    void removeAllItems() override;
    void saveItems() override;

private:
    QList<QVariantMap> &loadedItems() const;

    QString m_saveDir;
    velto::platform::NotificationCenter &m_center;
    mutable std::optional<QList<QVariantMap>> m_items;
    bool m_isHaveUnsaveChange = false;
};
