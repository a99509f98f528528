/*
 * Settles which category links of a document survive when the cloud holds links from this library
 * beside links it doesn't know. Deleted link names are first noted per document in the persistent
 * queues; a later placement of a noted document counts as a move and uses up the note. Settling
 * then reads the server's links for the placed documents page by page, and compares the newest
 * link on each side. The losing side's links are queued for cloud deletion, and rows of this
 * library's own losing links go in the same transaction.
 */
#include "library/sync/CloudCategoryMoves.h"

#include "library/QMRDBCatArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRWaitForSyncData.h"
#include "library/sync/CloudRecordMaker.h"
#include "library/sync/CloudSyncState.h"
#include "platform/SqliteDatabase.h"
#include "platform/cloud/CloudDatabase.h"

#include <QStringList>
#include <QVariantList>

#include <mutex>

using velto::platform::SqliteDatabase;
using namespace velto::platform::cloud;

namespace {

// The order in which placements were made: the record's date, then its name.
bool isLater(const QDateTime &date, const QString &name, const QDateTime &otherDate, const QString &otherName)
{
    // An invalid date counts as 0 and so loses to any date after 1970. Equal dates fall back to
    // the name, so two different records never tie and the result does not depend on which is
    // asked about first.
    const qint64 ms = date.isValid() ? date.toMSecsSinceEpoch() : 0;
    const qint64 otherMs = otherDate.isValid() ? otherDate.toMSecsSinceEpoch() : 0;
    return ms != otherMs ? ms > otherMs : name > otherName;
}

QSet<QString> namesOf(const QMRWaitForSyncData::Records &records)
{
    QSet<QString> names;
    for (const QMRDBBaseData::Ptr &record : records)
        if (record)
            names.insert(record->ckRecordUUID());
    return names;
}

} // namespace

// Must run before takeMoves for the same documents, which finds only what was noted here. The
// notes live in the queues, not in this class, so they outlast a restart between the two calls.
void CloudCategoryMoves::noteRemovedLinks(QMRWaitForSyncData &queues, const QStringList &deletedNames)
{
    QList<qint64> documents;
    for (const QString &name : deletedNames) {
        if (!name.startsWith(QLatin1String("cat_art-")))
            continue;
        // The document id is the text after the last dash: "cat_art-7-42" gives 42. Text that is
        // no number converts to 0 and is dropped by the test below.
        const qint64 aid = name.section(QLatin1Char('-'), -1).toLongLong();
        if (aid > 0 && !documents.contains(aid))
            documents.append(aid);
    }
    // A document removed from its categories and never placed again stays noted.
    queues.addUnplacedDocuments(documents);
}

QList<CloudCategoryMoves::Placement> CloudCategoryMoves::takeMoves(QMRWaitForSyncData &queues,
                                                                  const QList<Placement> &placements)
{
    if (placements.isEmpty())
        return {};
    QSet<qint64> documents;
    for (const Placement &placement : placements)
        documents.insert(placement.aid);
    // Taking clears the notes, so a second call with the same placements returns nothing. With 42
    // noted and placements of 42 and 43, only those of 42 come back as moves.
    const QSet<qint64> moved = queues.takeUnplacedDocuments(documents);
    QList<Placement> moves;
    for (const Placement &placement : placements)
        if (moved.contains(placement.aid))
            moves.append(placement);
    return moves;
}

CloudCategoryMoves::CloudCategoryMoves(const CloudSyncContext &context, std::shared_ptr<QMRDBManager> manager,
                                       CloudZoneID zone)
    : m_context(context)
    , m_manager(std::move(manager))
    , m_zone(std::move(zone))
{
}

// Returns before the answer is in: the comparison runs in the query's completion. `done` is called
// once on each path, also after a query error, and before this returns when there is nothing to
// ask.
void CloudCategoryMoves::settle(const QList<Placement> &placements, const QSet<QString> &deleting,
                                std::function<void()> done)
{
    QVariantList documents;
    for (const Placement &placement : placements)
        if (!documents.contains(placement.aid))
            documents.append(placement.aid);
    if (documents.isEmpty() || !m_manager) {
        if (done)
            done();
        return;
    }
    // Shared by the callbacks of all pages. The mutex lets records be added from whichever thread
    // delivers them.
    struct Found
    {
        std::mutex mutex;
        QHash<QString, ServerLink> links;
    };
    auto found = std::make_shared<Found>();
    // Keeps this object alive until the last page has answered; the object must therefore be owned
    // by a shared_ptr.
    auto self = shared_from_this();
    auto collect = [found](const CloudRecord &record) {
        ServerLink link;
        link.rid = record.value(QStringLiteral("rid")).toLongLong();
        link.aid = record.value(QStringLiteral("aid")).toLongLong();
        link.modified = record.modificationDate();
        std::lock_guard lock(found->mutex);
        found->links.insert(record.recordID().recordName, link);
    };
    // Pages are asked for one after another; the last decides.
    auto next = std::make_shared<std::function<void(const std::optional<CloudQueryCursor> &, const CloudError &)>>();
    *next = [self, found, collect, next, placements, deleting, done](const std::optional<CloudQueryCursor> &cursor,
                                                                     const CloudError &error) {
        if (error) {
            // Not settled now: the links stay as they are (nothing is lost), and the next
            // placement of the document compares again.
            *next = nullptr;
            if (done)
                done();
            return;
        }
        if (cursor) {
            // A further page is asked for by its cursor alone, and its records join those already
            // collected.
            QueryRequest more;
            more.cursor = cursor;
            more.recordMatched = collect;
            more.completion = *next;
            self->m_context.database.query(std::move(more));
            return;
        }
        // Copied under the lock, so that decide, which reads the database and the queues, runs
        // without holding it.
        QHash<QString, ServerLink> links;
        {
            std::lock_guard lock(found->mutex);
            links = found->links;
        }
        self->decide(placements, deleting, links);
        auto finished = std::move(*next); // ends the cycle through the shared function
        if (done)
            done();
    };
    QueryRequest request;
    request.recordType = CloudRecordType::kCatsDocs;
    request.zoneID = m_zone;
    request.predicate = CloudQueryPredicate::fieldIn(QStringLiteral("aid"), documents);
    request.desiredKeys = QStringList{QStringLiteral("rid"), QStringLiteral("aid")};
    request.recordMatched = collect;
    // The request gets its own copy of the function, so clearing `*next` from inside the callback
    // leaves the running copy's captures, such as `done`, intact.
    request.completion = *next;
    m_context.database.query(std::move(request));
}

// Weighs whole sets of links, not single ones: per document, the side with the newest link keeps
// all of its links. Expects at least one placement, which settle has checked, or the SQL list
// would be empty.
void CloudCategoryMoves::decide(const QList<Placement> &placements, const QSet<QString> &deleting,
                                const QHash<QString, ServerLink> &server)
{
    // What the library holds now, and what it is deleting or sending again.
    QSet<QString> local;
    QStringList documents;
    for (const Placement &placement : placements)
        if (!documents.contains(QString::number(placement.aid)))
            documents.append(QString::number(placement.aid));
    const bool read = m_manager->inDatabase([&](SqliteDatabase &db) {
        velto::platform::SqliteRows rows = db.executeQuery(
            QStringLiteral("SELECT rid,aid FROM cat_article WHERE aid IN (%1)").arg(documents.join(QLatin1Char(','))));
        while (rows.next())
            local.insert(QMRDBCatArticle(rows.int64(0), rows.int64(1)).ckRecordUUID());
    });
    // Without the local rows, this library's own links could be mistaken for another machine's and
    // deleted, so nothing is decided.
    if (!read)
        return;
    // Links already on their way out must not count as the other side's, or a finished removal
    // could win over the new placement.
    QSet<QString> beingDeleted = deleting;
    beingDeleted.unite(namesOf(m_context.queues.waitForDeleteDataArr()));
    QSet<QString> sentAgain = namesOf(m_context.queues.syncDataArr());
    sentAgain.unite(namesOf(m_context.queues.syncErrorDataArr()));

    QMRWaitForSyncData::Records toDelete;
    QList<QMRDBCatArticle> ownLosers;
    QSet<qint64> decided;
    for (const Placement &placement : placements) {
        // Placements come one per link, so a document placed in two categories appears twice; its
        // first appearance settles both.
        if (decided.contains(placement.aid))
            continue;
        decided.insert(placement.aid);
        // This library's placements of the document that are still on the server and here.
        QList<Placement> own;
        for (const Placement &candidate : placements)
            if (candidate.aid == placement.aid && server.contains(candidate.recordName) && local.contains(candidate.recordName))
                own.append(candidate);
        QStringList others;
        for (auto link = server.cbegin(); link != server.cend(); ++link)
            if (link->aid == placement.aid && !local.contains(link.key()) && !beingDeleted.contains(link.key()))
                others.append(link.key());
        // A conflict needs links on both sides. This also guarantees that `latest` never gets an
        // empty list.
        if (own.isEmpty() || others.isEmpty())
            continue;
        auto latest = [&server](const QStringList &names) {
            QString best = names.first();
            for (const QString &name : names)
                if (isLater(server.value(name).modified, name, server.value(best).modified, best))
                    best = name;
            return best;
        };
        QStringList ownNames;
        for (const Placement &candidate : own)
            ownNames.append(candidate.recordName);
        const QString ownLatest = latest(ownNames);
        const QString otherLatest = latest(others);
        // With own links dated 1000 and 3000 and another dated 2000, 3000 beats 2000: both own
        // links stay, the other goes.
        if (isLater(server.value(ownLatest).modified, ownLatest, server.value(otherLatest).modified, otherLatest)) {
            // This library's set is the later one: the other machine's links go.
            for (const QString &name : std::as_const(others)) {
                // The library has no row for this link, so the ids come from the server's record;
                // the deletion entry is built from them.
                const ServerLink link = server.value(name);
                toDelete.append(std::make_shared<QMRDBCatArticle>(link.rid, link.aid));
            }
        } else {
            // The other machine's set is the later one: this library's placements go, and the
            // next fetch brings the other's links.
            for (const Placement &candidate : std::as_const(own))
                if (!sentAgain.contains(candidate.recordName))
                    ownLosers.append(QMRDBCatArticle(candidate.rid, candidate.aid));
        }
    }
    if (!ownLosers.isEmpty()) {
        QList<std::function<bool(SqliteDatabase &)>> writes;
        QMRWaitForSyncData::Records withdrawn;
        for (const QMRDBCatArticle &link : std::as_const(ownLosers)) {
            // The link is captured by value because the loop variable is gone by the time the
            // transaction runs the writes.
            writes.append([manager = m_manager.get(), link](SqliteDatabase &db) {
                return manager->ckDeleteItemDBCatArticleWithRidWithDB(db, link.rid, link.aid);
            });
            withdrawn.append(std::make_shared<QMRDBCatArticle>(link));
        }
        // The links removed here are queued for deletion with the commit that removes them.
        if (m_manager->ckApplyRowWritesInTransaction(writes, &m_context.queues, {}, withdrawn))
            m_context.state.isCloudKitSyncChangedFromServer = false; // the fetch brings the winner's links
    }
    // These links have no local rows, so they need no transaction and go straight to the delete
    // list.
    if (!toDelete.isEmpty())
        m_context.queues.addWaitForDeleteObjects(toDelete);
}
