// The first content of a new library, and a category's document list grouped by sub-category.

#include "library/QMRLibraryHelper.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBManager.h"
#include "platform/Files.h"

#include <QDir>
#include <QSet>

#include <algorithm>

using velto::library::documentPath;
using velto::platform::Files;

// Gives an empty library its first category and document, and turns a category's flat document
// list into headed groups. The first-content path opens a database manager of its own, stores the
// category and then passes its uuid to the document maker, which writes the text file and links
// the row to that category. Grouping takes the category tree and names from the manager it is
// given, and appends header and document rows to the caller's list without clearing it.
bool QMRLibraryHelper::createDBArticleWidthDbManager(QMRDBManager &manager, qint64 uuid, const QString &content,
                                                     qint64 catUUID, const QUrl &docsURL)
{
    QMRData::createURLIfNotExist(docsURL);
    if (!docsURL.isLocalFile())
        return false;
    // The row and its category link are stored together or not at all.
    return bool(velto::library::addDocumentWithText(manager, velto::library::newDocumentRow(uuid),
                                                    documentPath(docsURL.toLocalFile(), uuid), content.toUtf8(), [&] {
                                                        manager.updateDBArticleWithCatIIDS(uuid, {catUUID});
                                                        return true;
                                                    }));
}

bool QMRLibraryHelper::createInitDocumentsIfNotExistWithLibURL(const QUrl &libraryURL, QUrl *initFileURL)
{
    if (!libraryURL.isLocalFile())
        return true;
    const QString folder = libraryURL.toLocalFile();
    // Opening a missing file would make an empty one that is no library database.
    if (!Files::exists(mainLibraryDBFileURL(folder)))
        return true;
    QMRDBManager manager(mainLibraryDBFileURL(folder), m_prfs.isLibraryStoreIniCloud());
    if (!manager.fetchAllItemsDBArticle().isEmpty())
        return true;

    QMRDBCat cat;
    cat.uuid = QMRCommon::nowDateUUID();
    cat.pid = 0;
    cat.name = QStringLiteral("Velto");
    cat.catType = QMRDBCat::CatTypeGeneral;
    cat.sort = 10;
    manager.insertItemDBCat(cat);
    // Reading the category back proves that the insert took effect; without this check the welcome
    // document could be linked to a category that does not exist.
    if (!manager.itemDBCatWithUUID(cat.uuid))
        return true;

    const qint64 uuid = QMRCommon::nowDateUUID();
    const QString content = QMRData::shared().fetchWelcomeContent();
    const QUrl docsURL = QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("docs")));
    createDBArticleWidthDbManager(manager, uuid, content, cat.uuid, docsURL);
    const QString path = documentPath(docsURL.toLocalFile(), uuid);
    if (!Files::exists(path))
        Files::writeAtomically(path, content.toUtf8());
    if (initFileURL)
        *initFileURL = QUrl::fromLocalFile(path);
    return true;
}

void QMRLibraryHelper::groupCategoryResultByDBManager(QMRDBManager &manager, const ListRows &listContentArr,
                                                      ListRows &returnResultsArr, const RowOrder &sortDesArr,
                                                      qint64 catUUID)
{
    const QMRDBManager::CatList descendants = manager.allDBCatChildItemsWidthCatUUID(catUUID);
    // Each descendant gets a key even when it has no rows, so a lookup that finds nothing means
    // the category lies outside this tree.
    QHash<qint64, ListRows> groups;
    for (const auto &cat : descendants)
        groups.insert(cat->uuid, {});

    ListRows direct;
    for (const QMRLibraryListDataItem::Ptr &row : listContentArr) {
        bool matched = false;
        // Rows that match no descendant count as direct without a check against catUUID, so the
        // caller must pass only rows that belong to this category or its descendants. With
        // category 10 and descendants 20 and 30, a row in 20 and 30 joins both groups, a row in 10
        // and 20 appears under 20 alone, and a row in 10 alone is direct.
        for (qint64 uuid : row->catsIIDS) {
            const auto group = groups.find(uuid);
            if (group == groups.end())
                continue;
            group->append(row);
            matched = true;
        }
        if (!matched)
            direct.append(row);
    }

    // The rows come in by value, so sorting reorders a copy. The stable sort keeps the incoming
    // order of rows that sortDesArr treats as equal.
    auto appendGroup = [&](qint64 uuid, const QString &title, ListRows rows) {
        auto header = std::make_shared<QMRLibraryListDataItem>();
        header->isGroup = true;
        header->title = title;
        header->groupCatUUID = uuid;
        returnResultsArr.append(header);
        if (sortDesArr)
            std::stable_sort(rows.begin(), rows.end(), sortDesArr);
        for (const QMRLibraryListDataItem::Ptr &row : rows) {
            row->groupCatUUID = uuid;
            returnResultsArr.append(row);
        }
    };

    // When catUUID has no category row, its header and the direct rows are left out, while the
    // descendants' groups still follow.
    if (const auto cat = manager.itemDBCatWithUUID(catUUID))
        appendGroup(cat->uuid, cat->name, direct);
    QSet<qint64> shown;
    for (const auto &cat : descendants) {
        // A category listed twice (duplicate rows) gets one group.
        if (shown.contains(cat->uuid))
            continue;
        shown.insert(cat->uuid);
        appendGroup(cat->uuid, cat->name, groups.value(cat->uuid));
    }
}
