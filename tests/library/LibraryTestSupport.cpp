/*
 * Shared helpers for the library tests: temporary libraries, direct SQL, file access, notification
 * counting and fixture set-up. The SQL helpers open a connection of their own for each call, apart
 * from the manager under test, so they see what is in the database file. Failures come back as
 * false, an empty list or a marker text, and the calling test has to check them.
 */
#include "LibraryTestSupport.h"

#include "foundation/data/QMRData.h"
#include "library/QMRLibraryHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velto::test {

TemporaryLibrary::TemporaryLibrary(bool withDatabase)
{
    if (withDatabase)
        QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(m_dir.path());
}

QString TemporaryLibrary::databasePath() const
{
    return QMRLibraryHelper::mainLibraryDBFileURL(m_dir.path());
}

bool runSql(const QString &databasePath, const QString &script)
{
    velto::platform::SqliteDatabase db;
    return db.open(databasePath) && db.executeStatements(script);
}

QStringList queryColumn(const QString &databasePath, const QString &sql)
{
    velto::platform::SqliteDatabase db;
    QStringList values;
    if (!db.open(databasePath))
        return values;
    // A query without rows and a database that does not open both give an empty list; a null in
    // the first column becomes the text NULL.
    velto::platform::SqliteRows rows = db.executeQuery(sql);
    while (rows.next())
        values.append(rows.isNull(0) ? QStringLiteral("NULL") : rows.text(0));
    return values;
}

QStringList recordNames(const QList<QMRDBBaseData::Ptr> &records)
{
    QStringList names;
    for (const auto &record : records)
        names.append(record->ckRecordUUID());
    return names;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Comparing the byte count makes a partial write count as a failure too.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

NotificationCounter::NotificationCounter(const QString &name)
{
    auto &center = velto::platform::NotificationCenter::defaultCenter();
    // The callback keeps a pointer to this counter, so the counter must stay where it was built.
    m_observer = velto::platform::ScopedObserver(
        center, center.addObserver(name, nullptr, [this](const velto::platform::Notification &) { ++m_count; }));
}

void LibraryRootsTest::SetUp()
{
    QMRData::setFolderRoots({m_root.filePath("support"), m_root.filePath("caches"), m_root.filePath("documents"), {}});
}

void LibraryRootsTest::TearDown()
{
    QMRData::setFolderRoots({});
}

void LibraryHelperTest::SetUp()
{
    // The application folders have to be in place before the helper opens its library.
    LibraryRootsTest::SetUp();
    m_helper.setMainLibraryURL(QUrl::fromLocalFile(m_library.folder()));
}

void LibraryHelperTest::addArticleRow(qint64 uuid, qint64 state)
{
    // A failed insert ends this helper, not the calling test, which runs on with the failure
    // recorded.
    ASSERT_TRUE(runSql(m_library.databasePath(),
                       QStringLiteral("INSERT INTO article (uuid, state, dateModif) VALUES (%1, %2, 5);").arg(uuid).arg(state)));
}

} // namespace velto::test
