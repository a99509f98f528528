#pragma once

#include "library/LibraryTestSupport.h"
#include "library/QMRDBManager.h"
#include "library_window/search/QMRSearchController.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace velto::test {

// A small library written for the search tests: documents with a text, categories, tags and a
// state, in insertion order (later rows are newer: the search lists them first).
class SearchFixtureLibrary
{
public:
    struct Doc
    {
        qint64 uuid = 0;
        QString text;
        QStringList cats; // category names; made on first use
        QStringList tags;
        bool trashed = false;
    };

    SearchFixtureLibrary();
    // Adds the document (row and file); false when a statement failed.
    bool add(const Doc &doc);
    qint64 categoryUUID(const QString &name) const { return m_cats.value(name); }
    std::shared_ptr<QMRDBManager> manager();
    QUrl libraryURL() const { return QUrl::fromLocalFile(m_library.folder()); }
    QString docsFolder() const { return m_library.path(QStringLiteral("docs")); }
    QString docPath(qint64 uuid) const;

private:
    TemporaryLibrary m_library;
    QHash<QString, qint64> m_cats;
    QHash<QString, qint64> m_tags;
    qint64 m_next = 1;
    std::shared_ptr<QMRDBManager> m_manager;
};

// Records the engine's notifications (sender: the engine).
class SearchNotifications
{
public:
    SearchNotifications(velto::platform::NotificationCenter &center, const void *sender);
    QList<QVariantMap> infos;
    QList<QVariantMap> results;
    // Waits (running the event loop) until `count` results arrived; false on time-out.
    bool waitForResults(int count, int timeoutMs = 10000);
    // Lets queued main-thread work run for a moment.
    static void settle(int ms = 100);

private:
    std::vector<velto::platform::ScopedObserver> m_observers;
};

// The document ids of a library result's "data", in order.
QList<qint64> resultIDs(const QVariantMap &result);
// The file names of an external result's "data", in order.
QStringList resultNames(const QVariantMap &result);

} // namespace velto::test
