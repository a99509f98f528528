/*
 * Builds a library whose contents follow by arithmetic from each document's index, so a test can
 * work out the expected counts. One SQL script grows in memory: categories first, because
 * documents pick theirs by position in the finished lists, then tags, then documents. The Markdown
 * files are written while the script is still being put together, and the database receives it in
 * one call at the end. A file that cannot be opened therefore ends the work before any row is
 * stored, though files written earlier stay.
 */
#include "FixtureLibrarySupport.h"

#include "platform/SqliteDatabase.h"

#include <QDir>
#include <QFile>

namespace velto::test {

bool generateFixtureLibrary(const QString &databasePath, const QString &docsFolder, int documents, int tags,
                            FixtureLibrary &library, int extraCategoryDocuments)
{
    library = FixtureLibrary();
    library.documents = documents + extraCategoryDocuments;
    library.tags = tags;
    QDir().mkpath(docsFolder);
    velto::platform::SqliteDatabase db;
    if (!db.open(databasePath))
        return false;
    QString sql = QStringLiteral("BEGIN;");
    // Ids are handed out depth first: each top category uses ten (itself, three subs, six leaves),
    // so the tops get base + 1, + 11 and + 21.
    qint64 nextCat = FixtureLibrary::kCategoryBase;
    const qint64 topSorts[] = {0, 5, 12};
    for (int t = 0; t < 3; ++t) {
        const qint64 top = ++nextCat;
        library.topCategories.append(top);
        sql += QStringLiteral("INSERT INTO cat (pid, uuid, name, catType, sort, sortType) VALUES (0, %1, 'Top %2', 12, %3, %4);")
                   .arg(top).arg(t).arg(topSorts[t]).arg(t == 1 ? 2 : 0);
        for (int s = 0; s < 3; ++s) {
            const qint64 sub = ++nextCat;
            library.subCategories.append(sub);
            sql += QStringLiteral("INSERT INTO cat (pid, uuid, name, catType, sort) VALUES (%1, %2, 'Sub %3.%4', 13, %5);")
                       .arg(top).arg(sub).arg(t).arg(s).arg(20 + s);
            for (int l = 0; l < 2; ++l) {
                const qint64 leaf = ++nextCat;
                library.leafCategories.append(leaf);
                sql += QStringLiteral("INSERT INTO cat (pid, uuid, name, catType, sort) VALUES (%1, %2, 'Leaf %3.%4.%5', 13, %6);")
                           .arg(sub).arg(leaf).arg(t).arg(s).arg(l).arg(20 + l);
            }
        }
    }
    for (int j = 0; j < tags; ++j)
        sql += QStringLiteral("INSERT INTO tag (uuid, name) VALUES (%1, 'tag%2');").arg(FixtureLibrary::tagUUID(j)).arg(j, 2, 10, QLatin1Char('0'));
    const QList<qint64> cats = library.allCategories();
    const int total = documents + extraCategoryDocuments;
    for (int i = 0; i < total; ++i) {
        const qint64 uuid = FixtureLibrary::documentUUID(i);
        const bool extra = i >= documents;
        const int state = !extra && FixtureLibrary::isTrashed(i) ? 0 : 1;
        // Added times rise by an hour per document, while modified times fall by a minute and
        // start again every 97, so documents 0 and 97 share one.
        const qint64 date = 1600000000 + qint64(i) * 3600;
        const qint64 modified = 1700000000 - qint64(i % 97) * 60;
        sql += QStringLiteral("INSERT INTO article (uuid, type, state, isTop, sort, dateAdd, dateModif, dateArt) "
                              "VALUES (%1, 0, %2, %3, %4, %5, %6, %5);")
                   .arg(uuid).arg(state).arg(FixtureLibrary::isPinned(i) ? 1 : 0).arg(total - i).arg(date).arg(modified);
        // Extra documents are never trashed and get no tag, but still follow the pinning rule.
        if (extra)
            sql += QStringLiteral("INSERT INTO cat_article (rid, aid) VALUES (%1, %2);").arg(library.leafCategories.first()).arg(uuid);
        else if (i % 31 != 30)
            sql += QStringLiteral("INSERT INTO cat_article (rid, aid) VALUES (%1, %2);").arg(cats.at(i % 31)).arg(uuid);
        // At least two tags are needed, since with one tag lastTag would be 0 and the modulo would
        // divide by zero.
        if (!extra && tags > 1) {
            const int lastTag = tags - 1;
            sql += QStringLiteral("INSERT INTO tag_article (rid, aid) VALUES (%1, %2);")
                       .arg(FixtureLibrary::tagUUID(state == 0 && i % 40 == 39 ? lastTag : i % lastTag)).arg(uuid);
            // A second tag equal to the first would give a duplicate row: document 7 of a 40-tag
            // library gets tags 7 and 21, document 0 only tag 0.
            if (i % 7 == 0 && (i * 3) % lastTag != i % lastTag)
                sql += QStringLiteral("INSERT INTO tag_article (rid, aid) VALUES (%1, %2);")
                           .arg(FixtureLibrary::tagUUID((i * 3) % lastTag)).arg(uuid);
        }
        QFile file(QDir(docsFolder).filePath(QStringLiteral("%1.md").arg(uuid)));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("# Title %1\nBody of document %1.\n").arg(total - i, 4, 10, QLatin1Char('0')).toUtf8());
    }
    sql += QStringLiteral("COMMIT;");
    return bool(db.executeStatements(sql));
}

} // namespace velto::test
