#include "LibraryTestSupport.h"

#include "library/QMRLibraryHelper.h"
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

} // namespace velto::test
