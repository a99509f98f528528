#include "LibraryTestSupport.h"

#include "foundation/data/QMRData.h"
#include "library/QMRLibraryHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/SqliteDatabase.h"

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

NotificationCounter::NotificationCounter(const QString &name)
{
    m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [this](const velto::platform::Notification &) { ++m_count; });
}

NotificationCounter::~NotificationCounter()
{
    velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token);
}

void LibraryHelperTest::SetUp()
{
    QMRData::setFolderRoots({m_root.filePath("support"), m_root.filePath("caches"), m_root.filePath("documents"), {}});
    m_helper.setMainLibraryURL(QUrl::fromLocalFile(m_library.folder()));
}

void LibraryHelperTest::TearDown()
{
    QMRData::setFolderRoots({});
}

} // namespace velto::test
