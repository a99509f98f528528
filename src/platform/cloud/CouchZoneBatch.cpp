/*
 * Applies the saves and deletions of one zone as a single batch, on a server that accepts or
 * refuses each document on its own. run loads the current documents, lets check stop the batch
 * before anything is written, builds the new documents and tombstones, and sends them in one
 * request; if the server refuses some, compensate takes the written saves back. The lists saves
 * and deletes hold indexes into the request, and results go into the error, saved and deleted
 * slots under the same indexes. The bytes of changed assets must be in assetBytes before run.
 */
#include "platform/cloud/CouchZoneBatch.h"

#include "platform/cloud/CouchNames.h"

#include "platform/Digest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

// What a batch wrote and took back, document by document (debug messages, off unless enabled).
Q_LOGGING_CATEGORY(lcCouchBatch, "velto.sync.server", QtWarningMsg)

namespace velto::platform::cloud {

// Fills only the slots that are still empty, so a more specific error found earlier for an item
// survives.
void CouchZoneBatch::failAll(const CloudError &error)
{
    for (int i : std::as_const(saves))
        if (!m_saveErrors[i])
            m_saveErrors[i] = error;
    for (int i : std::as_const(deletes))
        if (!m_deleteErrors[i])
            m_deleteErrors[i] = error;
}

// Marks the items that had nothing wrong themselves but fall with the batch. Call it after the
// specific errors are set, because it fills whatever is left.
void CouchZoneBatch::failRest()
{
    failAll(CloudError(CloudErrorCode::BatchRequestFailed));
}

// A plain GET does not return a deleted document, but naming its revision does. A failed request
// gives no value, just like a real deletion, so in doubt the record counts as deleted.
std::optional<QJsonObject> CouchZoneBatch::undoneTombstone(const QString &documentID, const QString &rev) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("rev"), rev);
    const CouchResult tombstone = m_couch.request("GET", {m_database, documentID}, query);
    if (tombstone.failure || !tombstone.json.object().value(CouchDocument::kUndoneKey).toBool())
        return std::nullopt;
    return tombstone.json.object();
}

// Returns those of the given documents that were really deleted. A document with a known deleted
// revision costs one request for its tombstone; the others share a single one, and an empty list
// costs none.
QSet<QString> CouchZoneBatch::deletedAmong(const CouchLoadedDocuments &loaded, const QStringList &documentIDs) const
{
    QSet<QString> deleted;
    QStringList unlisted;
    for (const QString &documentID : documentIDs) {
        // A record a refused batch made and took back was never there: it may be made again.
        if (const auto rev = loaded.deletedRevs.constFind(documentID); rev != loaded.deletedRevs.cend()) {
            if (!undoneTombstone(documentID, *rev))
                deleted.insert(documentID);
        } else if (!unlisted.contains(documentID)) {
            unlisted.append(documentID);
        }
    }
    if (unlisted.isEmpty())
        return deleted;
    // Some servers list a deleted document as missing; the change feed of those documents tells
    // a deletion from a document that never was, for all of them in one request.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("filter"), QStringLiteral("_doc_ids"));
    query.addQueryItem(QStringLiteral("include_docs"), QStringLiteral("true"));
    const CouchResult changes =
        m_couch.request("POST", {m_database, QStringLiteral("_changes")}, query,
                        QJsonDocument(QJsonObject{{"doc_ids", QJsonArray::fromStringList(unlisted)}}),
                        CouchFailure::Subject::Database);
    // Without the feed, the result holds just the deletions that the listing had shown.
    if (changes.failure)
        return deleted;
    const QSet<QString> asked(unlisted.cbegin(), unlisted.cend());
    for (const QJsonValue &value : changes.json.object().value(QLatin1String("results")).toArray()) {
        const QJsonObject change = value.toObject();
        const QString documentID = change.value(QLatin1String("id")).toString();
        const bool undone = change.value(QLatin1String("doc")).toObject().value(CouchDocument::kUndoneKey).toBool();
        // The answer is matched against the identifiers asked for, so a row about another document
        // has no effect.
        if (change.value(QLatin1String("deleted")).toBool() && !undone && asked.contains(documentID))
            deleted.insert(documentID);
    }
    return deleted;
}

// Compares each save with the server's copy and records an error per item, going through all of
// them so that each gets its own reason. Returns true only when no save or delete has an error,
// including errors set before this call. Deletions are not compared with a change tag.
bool CouchZoneBatch::check(const CouchLoadedDocuments &loaded)
{
    // Records built as new over a missing document, of a type that is never made again: whether
    // the document was deleted is asked for all of them at once.
    QStringList notRecreated;
    // Collects only the saves whose outcome depends on a past deletion. When there are none,
    // deletedAmong returns without asking the server.
    for (int i : std::as_const(saves)) {
        const CloudRecord &record = m_request.recordsToSave[i];
        const QString documentID = *CouchNames::documentID(record.recordID().recordName);
        if (!m_saveErrors[i] && !loaded.live.contains(documentID) && record.recordChangeTag().isEmpty()
            && m_request.typesNotRecreated.contains(record.recordType()))
            notRecreated.append(documentID);
    }
    const QSet<QString> deleted = deletedAmong(loaded, notRecreated);
    bool passed = true;
    for (int i : std::as_const(saves)) {
        if (m_saveErrors[i]) {
            passed = false;
            continue;
        }
        const CloudRecord &record = m_request.recordsToSave[i];
        const QString &name = record.recordID().recordName;
        const QString documentID = *CouchNames::documentID(name);
        if (!loaded.live.contains(documentID)) {
            // A record that carries a change tag was fetched, so the server's copy has gone since.
            if (!record.recordChangeTag().isEmpty())
                m_saveErrors[i] = CloudError(CloudErrorCode::UnknownItem,
                                             QStringLiteral("Record %1 was deleted on the server since it was fetched.")
                                                 .arg(name));
            // One built as new over a deletion, of a type that is never made again: the
            // deletion is the later word.
            else if (m_request.typesNotRecreated.contains(record.recordType()) && deleted.contains(documentID))
                m_saveErrors[i] = CloudError(CloudErrorCode::UnknownItem,
                                             QStringLiteral("Record %1 was deleted on the server.").arg(name));
        } else {
            const QJsonObject server = loaded.live.value(documentID);
            // The whole document is parsed, although just the tag and type are compared, so that
            // one that cannot be read is reported and not overwritten. A parsed tag is never
            // empty; a record built as new over a live document therefore differs here and gets
            // ServerRecordChanged.
            std::variant<CouchDocument::Parsed, CouchFailure> parsed = CouchDocument::parse(server);
            if (const CouchFailure *failure = std::get_if<CouchFailure>(&parsed))
                m_saveErrors[i] = failure->error;
            else if (std::get<CouchDocument::Parsed>(parsed).changeTag != record.recordChangeTag())
                m_saveErrors[i] = CloudError(CloudErrorCode::ServerRecordChanged,
                                             QStringLiteral("Record %1 changed on the server since it was fetched.")
                                                 .arg(name));
            else if (std::get<CouchDocument::Parsed>(parsed).recordType != record.recordType())
                m_saveErrors[i] = CloudError(CloudErrorCode::InvalidArguments,
                                             QStringLiteral("Record %1 has type %2 on the server.")
                                                 .arg(name, std::get<CouchDocument::Parsed>(parsed).recordType));
        }
        passed = passed && !m_saveErrors[i];
    }
    for (int i : std::as_const(deletes))
        passed = passed && !m_deleteErrors[i];
    return passed;
}

// Starts from the server's fields and replaces the changed keys alone, so fields this client did
// not touch, or does not know, are kept. check has already matched the revision, so the changes
// apply to the copy the client fetched. For a new record, server is an empty object.
QJsonObject CouchZoneBatch::savedDocument(int index, const QJsonObject &server, qint64 nowMs) const
{
    const CloudRecord &record = m_request.recordsToSave[index];
    QJsonObject fields = server.value(QLatin1String("fields")).toObject();
    // The stubs have to be sent back: the server keeps the bytes of an attachment whose stub is in
    // the new revision and drops one that is left out.
    QJsonObject attachments = server.value(QLatin1String("_attachments")).toObject();
    for (const QString &key : record.changedKeys()) {
        const QString attachment = CouchDocument::attachmentName(key);
        // The old attachment and field go first, whatever follows. This covers a field that held
        // an asset and now holds text, as well as one that was cleared.
        attachments.remove(attachment);
        fields.remove(key);
        const QVariant value = record.value(key);
        // An invalid value means the key was cleared, and the removal above has already done that.
        if (!value.isValid())
            continue;
        if (holdsAsset(value)) {
            // The digest and the attachment are made from the same bytes, so they agree even if
            // the asset's file changes in the meantime.
            const QByteArray bytes = assetBytes.value(index).value(key);
            fields.insert(key, QJsonObject{{"att", attachment}, {"sha256", QString::fromLatin1(Digest::sha256(bytes).toHex())}});
            attachments.insert(attachment, QJsonObject{{"content_type", "application/octet-stream"},
                                                       {"data", QString::fromLatin1(bytes.toBase64())}});
        } else {
            fields.insert(key, CouchDocument::encodeValue(value));
        }
    }
    // The date orders the record's revisions: never before the revision it replaces, whatever
    // the clock of the client that wrote that one said.
    const qint64 replaced = static_cast<qint64>(server.value(QLatin1String("modified")).toDouble());
    // If the replaced revision says 5000 and this clock says 4000, the result is 5001; with a
    // clock at 9000 it is 9000. A new record has no date on the server, which reads as 0.
    const qint64 modifiedMs = std::max(nowMs, replaced + 1);
    // "dels" is computed from the merged fields, not from the changed ones, so references that
    // stayed the same remain in the index.
    QJsonObject document{{"_id", *CouchNames::documentID(record.recordID().recordName)},
                         {"type", record.recordType()},
                         {"modified", static_cast<double>(modifiedMs)},
                         {CouchDocument::kWriterKey, m_clientID},
                         {"fields", fields},
                         {"dels", CouchDocument::deleteSelfTargets(fields)}};
    // The revision makes the server refuse the write as a conflict if someone changed the document
    // after it was loaded. A new record has none, and is refused in the same way if the document
    // has appeared since.
    if (server.contains(QLatin1String("_rev")))
        document.insert(QStringLiteral("_rev"), server.value(QLatin1String("_rev")));
    if (!attachments.isEmpty())
        document.insert(QStringLiteral("_attachments"), attachments);
    return document;
}

// Appends a tombstone for each requested deletion that needs one and for the records that depend
// on it through DeleteSelf references, directly or through others. The saves must already be in
// writes. Nothing has been sent yet, so a failure here leaves the server unchanged.
std::optional<CouchFailure> CouchZoneBatch::collectDeletions(const CouchLoadedDocuments &loaded, QList<Write> &writes)
{
    // A document this batch saves is not deleted as well, even when the references lead to it;
    // otherwise the same document would be sent twice in one request.
    QSet<QString> writing;
    for (const Write &write : std::as_const(writes))
        writing.insert(write.documentID);
    QStringList pending;
    for (int i : std::as_const(deletes))
        pending.append(*CouchNames::documentID(m_request.recordIDsToDelete[i].recordName));
    // Grows with the referrers found below, so that their revision and type are at hand when their
    // turn comes, without loading them again.
    QHash<QString, QJsonObject> known = loaded.live;
    // Breadth first through the DeleteSelf references; `visited` stops reference cycles.
    QSet<QString> visited;
    while (!pending.isEmpty()) {
        const QString documentID = pending.takeFirst();
        if (visited.contains(documentID) || writing.contains(documentID))
            continue;
        visited.insert(documentID);
        const auto it = known.constFind(documentID);
        if (it == known.cend()) {
            // Deleting a record the server does not have succeeds. One a refused batch made and
            // took back gets a real tombstone: a client that read it in between learns it went.
            const auto rev = loaded.deletedRevs.constFind(documentID);
            // No live document and no known deletion: there is nothing to write, and run still
            // reports the deletion as done.
            if (rev == loaded.deletedRevs.cend())
                continue;
            // An ordinary deletion already has its tombstone, so undoneTombstone gives nothing and
            // no second one is written.
            if (const std::optional<QJsonObject> undone = undoneTombstone(documentID, *rev))
                writes.append(Write{documentID, -1, *rev,
                                    QJsonObject{{"_id", documentID},
                                                {"_rev", *rev},
                                                {"_deleted", true},
                                                {"type", undone->value(QLatin1String("type"))},
                                                {CouchDocument::kWriterKey, m_clientID}},
                                    {}});
            continue;
        }
        // This refers into known, and the insert further down may move the hash's contents, so use
        // it only before that loop.
        const QJsonObject &document = it.value();
        // A saveIndex of -1 marks a deletion, which run and compensate tell by the sign. The
        // revision lets the server refuse the tombstone if the document has changed since it was
        // read.
        writes.append(Write{documentID, -1, document.value(QLatin1String("_rev")).toString(),
                            QJsonObject{{"_id", documentID},
                                        {"_rev", document.value(QLatin1String("_rev"))},
                                        {"_deleted", true},
                                        {"type", document.value(QLatin1String("type"))},
                                        {CouchDocument::kWriterKey, m_clientID}},
                            {}});
        // Its referrers, from the view of DeleteSelf references.
        QUrlQuery query;
        // The view expects its key as JSON, but a QJsonDocument holds only an array or an object.
        // The name is therefore written as ["note"] and the brackets are cut off, leaving "note"
        // with its quotes and any escapes. recordName has a value here, because every pending
        // identifier was built by documentID or checked below.
        query.addQueryItem(QStringLiteral("key"), QString::fromUtf8(QJsonDocument(QJsonArray{*CouchNames::recordName(documentID)})
                                                                        .toJson(QJsonDocument::Compact)
                                                                        .mid(1)
                                                                        .chopped(1)));
        query.addQueryItem(QStringLiteral("include_docs"), QStringLiteral("true"));
        const CouchResult referrers = m_couch.request(
            "GET", {m_database, QStringLiteral("_design"), CouchNames::kDesignID, QStringLiteral("_view"), CouchNames::kReferrersView}, query);
        if (referrers.failure)
            return referrers.failure;
        const QJsonValue rows = referrers.json.object().value(QLatin1String("rows"));
        // An answer without rows must not pass for "no referrers", or dependent records would stay
        // behind after their target is gone.
        if (!rows.isArray())
            return CouchFailure::malformedAnswer(QStringLiteral("the reference index has no rows"));
        for (const QJsonValue &row : rows.toArray()) {
            const QJsonObject referrer = row.toObject().value(QLatin1String("doc")).toObject();
            const QString referrerID = referrer.value(QLatin1String("_id")).toString();
            // Skips rows that bring no usable record document. The check also guarantees that the
            // recordName call above has a value when this identifier is taken from pending.
            if (!CouchNames::recordName(referrerID) || !referrer.value(QLatin1String("_rev")).isString())
                continue;
            known.insert(referrerID, referrer);
            pending.append(referrerID);
        }
    }
    return std::nullopt;
}

// Returns an error only when a whole request failed, be it the load, the reference index or the
// bulk write. When single items fail it returns nothing, and the caller has to look at the slots
// of each item. The names behind saves and deletes must not be empty, since documentID has no
// value for those.
std::optional<CloudError> CouchZoneBatch::run(qint64 nowMs)
{
    QStringList ids;
    for (int i : std::as_const(saves))
        ids.append(*CouchNames::documentID(m_request.recordsToSave[i].recordID().recordName));
    for (int i : std::as_const(deletes))
        ids.append(*CouchNames::documentID(m_request.recordIDsToDelete[i].recordName));
    // Called even when both lists are empty, in which case load still reports a missing database.
    const CouchLoadedDocuments loaded = CouchDocument::load(m_couch, m_database, ids);
    if (loaded.failure) {
        failAll(loaded.failure->error);
        return loaded.failure->error;
    }
    // Nothing has been written at this point, so the remaining items can simply be failed, with
    // nothing to take back.
    if (!check(loaded)) {
        failRest();
        return std::nullopt;
    }

    // The saves go in first, because collectDeletions reads them from this list to leave their
    // documents alone.
    QList<Write> writes;
    for (int i : std::as_const(saves)) {
        const QString documentID = *CouchNames::documentID(m_request.recordsToSave[i].recordID().recordName);
        // A missing document gives an empty object and so an empty previousRev, by which
        // compensate later knows that the record was created by this batch.
        const QJsonObject server = loaded.live.value(documentID);
        writes.append(Write{documentID, i, server.value(QLatin1String("_rev")).toString(),
                            savedDocument(i, server, nowMs), {}});
    }
    if (std::optional<CouchFailure> failure = collectDeletions(loaded, writes)) {
        failAll(failure->error);
        return failure->error;
    }
    // The list is empty when the batch only deletes records that the server does not have; those
    // go straight to being marked as deleted.
    if (!writes.isEmpty()) {
        QJsonArray documents;
        for (const Write &write : std::as_const(writes))
            documents.append(write.document);
        const CouchResult bulk = m_couch.request("POST", {m_database, QStringLiteral("_bulk_docs")}, {},
                                                 QJsonDocument(QJsonObject{{"docs", documents}}),
                                                 CouchFailure::Subject::Database);
        if (bulk.failure) {
            // Whatever the server wrote before the answer was lost stays; every document is whole.
            failAll(bulk.failure->error);
            return bulk.failure->error;
        }
        // One result per document, by identifier: some servers answer in another order.
        QHash<QString, QJsonObject> results;
        // An answer that is not an array leaves this empty, so each write below counts as refused.
        for (const QJsonValue &value : bulk.json.array())
            results.insert(value.toObject().value(QLatin1String("id")).toString(), value.toObject());
        bool allWritten = bulk.json.isArray();
        QList<Write> written;
        for (Write &write : writes) {
            const QJsonObject result = results.value(write.documentID);
            // A write the server did not mention gets an empty result here, fails the comparison
            // and is treated as refused.
            if (result.value(QLatin1String("id")).toString() == write.documentID
                && result.value(QLatin1String("rev")).isString() && !result.contains(QLatin1String("error"))) {
                // Must be set before the copy goes into written: compensate needs the new revision
                // to write on top of it.
                write.newRev = result.value(QLatin1String("rev")).toString();
                qCDebug(lcCouchBatch) << "wrote" << write.documentID << write.previousRev << "->" << write.newRev
                                      << (write.saveIndex < 0 ? "deleted" : "saved");
                written.append(write);
                continue;
            }
            allWritten = false;
            const QString error = result.value(QLatin1String("error")).toString();
            qCDebug(lcCouchBatch) << "refused" << write.documentID << write.previousRev << error;
            // A conflict means that another client wrote between the load and this request, which
            // check could not have seen. It gets the same code as a change found by check.
            CloudError itemError =
                error == QLatin1String("conflict")
                    ? CloudError(CloudErrorCode::ServerRecordChanged,
                                 QStringLiteral("A record changed on the server while the batch was saved."))
                    : CloudError(CloudErrorCode::ServerRejectedRequest,
                                 QStringLiteral("The cloud server refused a record: %1 %2")
                                     .arg(error.left(100), result.value(QLatin1String("reason")).toString().left(200))
                                     .trimmed());
            // A deletion is matched by identifier, so a record listed twice gets the error in both
            // slots. The tombstone of a mere referrer matches no requested deletion, and its
            // refusal shows only through allWritten.
            if (write.saveIndex >= 0)
                m_saveErrors[write.saveIndex] = itemError;
            else
                for (int i : std::as_const(deletes))
                    if (*CouchNames::documentID(m_request.recordIDsToDelete[i].recordName) == write.documentID)
                        m_deleteErrors[i] = itemError;
        }
        if (!allWritten) {
            // The saves go back; deletions stay done (those the server did not refuse on their
            // own) and are reported so.
            compensate(written);
            for (int i : std::as_const(deletes))
                if (!m_deleteErrors[i])
                    m_deleted[i] = true;
            // These saves were accepted by the server and then handed to compensate, so they get
            // the general batch error, while the refused ones keep their own.
            for (int i : std::as_const(saves))
                if (!m_saveErrors[i])
                    m_saveErrors[i] = CloudError(CloudErrorCode::BatchRequestFailed);
            return std::nullopt;
        }
        // Reached only when each document was written, so no save is reported as done while
        // another one failed.
        for (const Write &write : std::as_const(writes)) {
            if (write.saveIndex < 0)
                continue;
            CloudRecord saved = m_request.recordsToSave[write.saveIndex];
            // The date is taken from the document that was sent and not from nowMs, because
            // savedDocument may have moved it past the replaced revision.
            const qint64 modifiedMs = static_cast<qint64>(write.document.value(QLatin1String("modified")).toDouble());
            saved.markSaved(write.newRev, QDateTime::fromMSecsSinceEpoch(modifiedMs, Qt::UTC));
            m_latestMs = std::max(m_latestMs, modifiedMs);
            m_saved[write.saveIndex] = saved;
        }
    }
    // Includes records the server never had, as deleting those succeeds too.
    for (int i : std::as_const(deletes))
        m_deleted[i] = true;
    return std::nullopt;
}

// Fetches the old bodies of the updated documents in one request. Documents missing from the
// result are not an error: compensate asks for each of them separately, so an empty answer merely
// costs more requests.
QHash<QString, QJsonObject> CouchZoneBatch::previousRevisions(const QList<Write> &writes) const
{
    QJsonArray wanted;
    for (const Write &write : writes)
        if (write.saveIndex >= 0 && !write.previousRev.isEmpty())
            wanted.append(QJsonObject{{"id", write.documentID}, {"rev", write.previousRev}});
    QHash<QString, QJsonObject> bodies;
    // With a single document the bulk request saves nothing, so compensate fetches that one
    // itself.
    if (wanted.size() < 2)
        return bodies;
    QUrlQuery query;
    // The attachments must come with their bytes: the new revision may have replaced or dropped
    // them, so a stub would not bring the old content back.
    query.addQueryItem(QStringLiteral("attachments"), QStringLiteral("true"));
    const CouchResult answer = m_couch.request("POST", {m_database, QStringLiteral("_bulk_get")}, query,
                                               QJsonDocument(QJsonObject{{"docs", wanted}}), CouchFailure::Subject::Database);
    if (answer.failure)
        return bodies;
    for (const QJsonValue &result : answer.json.object().value(QLatin1String("results")).toArray()) {
        const QString documentID = result.toObject().value(QLatin1String("id")).toString();
        for (const QJsonValue &entry : result.toObject().value(QLatin1String("docs")).toArray()) {
            // A revision the server could not return has no "ok" entry. It reads as an empty
            // object, fails the identifier test and is left out.
            const QJsonObject body = entry.toObject().value(QLatin1String("ok")).toObject();
            if (!documentID.isEmpty() && body.value(QLatin1String("_id")).toString() == documentID)
                bodies.insert(documentID, body);
        }
    }
    return bodies;
}

// Expects only the writes that the server accepted, each with its newRev set.
void CouchZoneBatch::compensate(const QList<Write> &writes)
{
    // Each saved document goes back to its previous revision: a new one is deleted, with a
    // tombstone marked as undone (the change feed does not report it, and the record may be made
    // again), an updated one gets its old body (with its attachments) back on top. A deletion is
    // never undone: the client that asked for it would otherwise see the record come back.
    const QHash<QString, QJsonObject> previousBodies = previousRevisions(writes);
    QJsonArray restores;
    for (const Write &write : writes) {
        if (write.saveIndex < 0)
            continue;
        qCDebug(lcCouchBatch) << "taking back" << write.documentID << write.newRev << "to" << write.previousRev;
        // No earlier revision means this batch created the document. The type is kept in the
        // tombstone, as in other deletions.
        if (write.previousRev.isEmpty()) {
            restores.append(QJsonObject{{"_id", write.documentID},
                                        {"_rev", write.newRev},
                                        {"_deleted", true},
                                        {"type", write.document.value(QLatin1String("type"))},
                                        {CouchDocument::kWriterKey, m_clientID},
                                        {CouchDocument::kUndoneKey, true}});
            continue;
        }
        QJsonObject body = previousBodies.value(write.documentID);
        // Either the bulk request was not made or failed, or it did not bring this document.
        if (body.isEmpty()) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("rev"), write.previousRev);
            query.addQueryItem(QStringLiteral("attachments"), QStringLiteral("true"));
            const CouchResult previous = m_couch.request("GET", {m_database, write.documentID}, query);
            if (previous.failure || !previous.json.isObject())
                continue; // gone (compacted) or unreachable: the new revision stays
            body = previous.json.object();
        }
        // The old body goes on top of the revision this batch wrote. If another client has written
        // since, the server refuses the restore and that client's change stays.
        body.insert(QStringLiteral("_rev"), write.newRev);
        body.insert(CouchDocument::kWriterKey, m_clientID);
        // The revision list describes the history of the old revision and has no place in the body
        // of a new one.
        body.remove(QStringLiteral("_revisions"));
        restores.append(body);
    }
    // Empty when only deletions were written or no old body could be fetched; then there is
    // nothing to send.
    if (!restores.isEmpty())
        m_couch.request("POST", {m_database, QStringLiteral("_bulk_docs")}, {},
                        QJsonDocument(QJsonObject{{"docs", restores}}), CouchFailure::Subject::Database);
}

} // namespace velto::platform::cloud
