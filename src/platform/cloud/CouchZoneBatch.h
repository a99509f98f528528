#pragma once

#include "platform/cloud/CloudDatabase.h"
#include "platform/cloud/CouchConnection.h"
#include "platform/cloud/CouchDocument.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velto::platform::cloud {

// One zone's share of a modify request to a server speaking the CouchDB API, made all or nothing
// as CouchCloudStore describes: the revisions checked, the DeleteSelf referrers of deletions
// found through the zone's view, one bulk write, and the compensation when the server refused
// part of it. Results go into the request's per-item lists it is given.
class CouchZoneBatch
{
public:
    CouchZoneBatch(const CouchConnection &couch, QString database, QString clientID, const ModifyRecordsRequest &request,
                   QList<CloudError> &saveErrors, QList<CloudError> &deleteErrors,
                   QList<std::optional<CloudRecord>> &saved, QList<bool> &deleted)
        : m_couch(couch)
        , m_database(std::move(database))
        , m_clientID(std::move(clientID))
        , m_request(request)
        , m_saveErrors(saveErrors)
        , m_deleteErrors(deleteErrors)
        , m_saved(saved)
        , m_deleted(deleted)
    {
    }

    QList<int> saves;
    QList<int> deletes;
    // The attachments of changed asset fields, read before the batch: by save index, by key.
    QHash<int, QHash<QString, QByteArray>> assetBytes;

    // The error that stopped the zone's whole batch before anything was written, if any. `nowMs`
    // dates the saved records; a record is never dated before the revision it replaces.
    std::optional<CloudError> run(qint64 nowMs);
    // The latest date given to a saved record.
    qint64 latestDate() const { return m_latestMs; }

private:
    // One document of the bulk write: a save of the request, or a deletion (-1).
    struct Write
    {
        QString documentID;
        int saveIndex = -1;
        QString previousRev; // the revision replaced; empty when the document is new
        QJsonObject document;
        QString newRev;
    };

    bool check(const CouchLoadedDocuments &loaded);
    // Those of the documents the server holds as deleted (not merely taken back).
    QSet<QString> deletedAmong(const CouchLoadedDocuments &loaded, const QStringList &documentIDs) const;
    // This revision of a document when it is the tombstone of a record a refused batch took back.
    std::optional<QJsonObject> undoneTombstone(const QString &documentID, const QString &rev) const;
    void failAll(const CloudError &error);
    void failRest();
    std::optional<CouchFailure> collectDeletions(const CouchLoadedDocuments &loaded, QList<Write> &writes);
    QJsonObject savedDocument(int index, const QJsonObject &server, qint64 nowMs) const;
    void compensate(const QList<Write> &writes);
    // The previous revisions of the written documents, with their attachments, in one request
    // (those the server answered for; the others are asked for one by one).
    QHash<QString, QJsonObject> previousRevisions(const QList<Write> &writes) const;

    const CouchConnection &m_couch;
    const QString m_database;
    const QString m_clientID;
    const ModifyRecordsRequest &m_request;
    QList<CloudError> &m_saveErrors;
    QList<CloudError> &m_deleteErrors;
    QList<std::optional<CloudRecord>> &m_saved;
    QList<bool> &m_deleted;
    qint64 m_latestMs = 0;
};

} // namespace velto::platform::cloud
