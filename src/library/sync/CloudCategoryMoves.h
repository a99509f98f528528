#pragma once

#include "library/sync/CloudSyncContext.h"
#include "platform/cloud/CloudRecordID.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QMRDBManager;
class QMRWaitForSyncData;

// Settles documents whose categories two machines changed at the same time, so a document moved
// to two different categories ends in one of them on every machine.
//
// A machine that moves a document (removes a category link of it and places it in a category the
// server had no link of) writes the document's whole set of categories as this library holds it.
// After the write, the server's links of the document are compared with that set: a link the library does
// not hold (and is not deleting) was placed by another machine that had not seen this change, so
// the two sets compete. The set of the later placement wins, by the records' dates (a hybrid
// logical clock, so a placement made after seeing another is always later; equal dates go by
// record name): the earlier side's links are deleted. Whichever of the two machines checks last
// sees both placements and decides the same way the other would, so every machine ends with the
// same categories.
//
// A document in several categories on purpose keeps them all: a set written by one machine is
// never split, links a machine has received are part of its set, and a category added without
// removing one (a new document, an import, a merge, a re-upload) is not compared at all.
//
// Threading: any thread (the upload pass's callbacks); `done` runs once, on a callback thread or
// the calling one.
class CloudCategoryMoves : public std::enable_shared_from_this<CloudCategoryMoves>
{
public:
    // A link this library just placed: its record name, category and document.
    struct Placement
    {
        QString recordName;
        qint64 rid = 0;
        qint64 aid = 0;
    };

    CloudCategoryMoves(const CloudSyncContext &context, std::shared_ptr<QMRDBManager> manager,
                       velto::platform::cloud::CloudZoneID zone);

    // Compares the placements' documents with the server and deletes the losing links: the other
    // machines' (queued for deletion) or this library's own (removed here and queued). `deleting`:
    // record names this library is deleting, which are not counted as another machine's.
    void settle(const QList<Placement> &placements, const QSet<QString> &deleting, std::function<void()> done);

    // Notes the documents whose category links these deletions remove (record names), with the
    // library's queues (so across restarts too): their next placements are moves.
    static void noteRemovedLinks(QMRWaitForSyncData &queues, const QStringList &deletedNames);
    // The placements that are moves (their documents lost a link before), which are no longer
    // noted afterwards.
    static QList<Placement> takeMoves(QMRWaitForSyncData &queues, const QList<Placement> &placements);

private:
    struct ServerLink
    {
        qint64 rid = 0;
        qint64 aid = 0;
        QDateTime modified;
    };
    void decide(const QList<Placement> &placements, const QSet<QString> &deleting,
                const QHash<QString, ServerLink> &server);

    CloudSyncContext m_context;
    const std::shared_ptr<QMRDBManager> m_manager;
    const velto::platform::cloud::CloudZoneID m_zone;
};
