#include "SearchTestSupport.h"

#include "library/QMRExternalListDataItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace velto::test {

SearchFixtureLibrary::SearchFixtureLibrary()
{
    QDir().mkpath(docsFolder());
}

QString SearchFixtureLibrary::docPath(qint64 uuid) const
{
    return QDir(docsFolder()).filePath(QStringLiteral("%1.md").arg(uuid));
}

bool SearchFixtureLibrary::add(const Doc &doc)
{
    QString sql;
    const qint64 id = m_next++;
    sql += QStringLiteral("INSERT INTO article (uuid, type, state, isTop, sort, dateAdd, dateModif, dateArt) "
                          "VALUES (%1, 0, %2, 0, 0, %3, %3, %3);")
               .arg(doc.uuid).arg(doc.trashed ? 0 : 1).arg(1600000000 + id * 60);
    for (const QString &name : doc.cats) {
        if (!m_cats.contains(name)) {
            const qint64 uuid = 150000000000000 + m_cats.size() + 1;
            m_cats.insert(name, uuid);
            sql += QStringLiteral("INSERT INTO cat (pid, uuid, name, catType, sort) VALUES (0, %1, '%2', 12, 0);").arg(uuid).arg(name);
        }
        sql += QStringLiteral("INSERT INTO cat_article (rid, aid) VALUES (%1, %2);").arg(m_cats.value(name)).arg(doc.uuid);
    }
    for (const QString &name : doc.tags) {
        if (!m_tags.contains(name)) {
            const qint64 uuid = 155000000000000 + m_tags.size() + 1;
            m_tags.insert(name, uuid);
            sql += QStringLiteral("INSERT INTO tag (uuid, name) VALUES (%1, '%2');").arg(uuid).arg(name);
        }
        sql += QStringLiteral("INSERT INTO tag_article (rid, aid) VALUES (%1, %2);").arg(m_tags.value(name)).arg(doc.uuid);
    }
    if (!runSql(m_library.databasePath(), sql))
        return false;
    if (m_manager)
        m_manager->refetchAllCacheData();
    return writeFile(docPath(doc.uuid), doc.text.toUtf8());
}

std::shared_ptr<QMRDBManager> SearchFixtureLibrary::manager()
{
    if (!m_manager)
        m_manager = std::make_shared<QMRDBManager>(m_library.databasePath(), false);
    return m_manager;
}

SearchNotifications::SearchNotifications(velto::platform::NotificationCenter &center, const void *sender)
{
    m_observers.emplace_back(center, center.addObserver(QStringLiteral("kQMRSearchControllerDidUpdateInfoUINotification"), sender,
                                                        [this](const velto::platform::Notification &n) { infos.append(n.userInfo); }));
    m_observers.emplace_back(center, center.addObserver(QStringLiteral("kQMRSearchControllerDidUpdateResultNotification"), sender,
                                                        [this](const velto::platform::Notification &n) { results.append(n.userInfo); }));
}

bool SearchNotifications::waitForResults(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return results.size() >= count; }, timeoutMs);
}

void SearchNotifications::settle(int ms)
{
    QTest::qWait(ms);
}

QList<qint64> resultIDs(const QVariantMap &result)
{
    QList<qint64> ids;
    for (const QVariant &value : result.value(QStringLiteral("data")).toList()) {
        const auto row = value.value<QMRLibraryListDataItem::Ptr>();
        ids.append(row ? row->documentUUID() : -1);
    }
    return ids;
}

QStringList resultNames(const QVariantMap &result)
{
    QStringList names;
    for (const QVariant &value : result.value(QStringLiteral("data")).toList()) {
        const auto item = std::dynamic_pointer_cast<QMRExternalListDataItem>(value.value<QMRListDataItemPtr>());
        names.append(item ? item->fileName : QStringLiteral("?"));
    }
    return names;
}

} // namespace velto::test
