#pragma once

#include "library/QMRDBBaseData.h"

#include <QString>

namespace velto::platform {
class SqliteDatabase;
}

// How the upload side reads what the library holds now, inside a running unit of the database
// manager: an upload pass sends rows as they are stored when it is built (not the copies made
// when they were queued, which a newer save may have overtaken), and drops a deletion whose row
// has come back since.
namespace StoredLibraryRows {

// The stored form of a queued row record (document, category, tag, category or tag link): the row
// as it is now, or null when the row is gone. Records that are no rows (metadata files, media
// markers, deletions) come back as they were queued.
QMRDBBaseData::Ptr storedRecordWithDB(velto::platform::SqliteDatabase &db, const QMRDBBaseData::Ptr &queued);

// Whether the record name names a row that is stored ("article-", "cat-", "tag-", "cat_art-",
// "tag_art-"); false for every other name.
bool recordNameHasStoredRowWithDB(velto::platform::SqliteDatabase &db, const QString &recordName);

} // namespace StoredLibraryRows
