/*
 * Turns the callback-based cloud database operations into blocking calls. Each wrapper hands
 * await() a lambda that starts the operation with callbacks holding a shared promise; the
 * callbacks gather the results, the completion fulfils the promise, and the calling thread takes
 * the value from its future. The caller is blocked meanwhile, so callbacks queued for that thread
 * could not run and the wait would end in its timeout. Every callback starts with noteThread(),
 * which sets one flag shared by all wrappers. What callbacks write is held by shared pointers, so
 * a callback arriving after a timeout still finds valid memory.
 */
#include "CloudTestSupport.h"

#include "platform/Dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace velto::test::cloud {

// Set to true here and not cleared, so a test that reads it after several operations learns about
// all of them. It is atomic because callbacks may run on other threads than the reader.
std::atomic<bool> g_callbackOnMainThread{false};

namespace {

// Has to be called from inside the callback, since it asks about the thread running at that
// moment.
void noteThread()
{
    if (velto::platform::Dispatch::isMainThread())
        g_callbackOnMainThread = true;
}

} // namespace

CloudZoneID zone(const QString &name)
{
    return CloudZoneID{name};
}

CloudRecordID rid(const QString &name, const QString &zoneName)
{
    return CloudRecordID{name, zone(zoneName)};
}

CloudRecord makeRecord(const QString &type, const QString &name, const QVariantMap &values, const QString &zoneName)
{
    CloudRecord record(type, rid(name, zoneName));
    // A refused value fails the test without stopping it: the record is still returned, lacking
    // that value.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        EXPECT_TRUE(record.setValue(it.key(), it.value())) << it.key().toStdString();
    return record;
}

CloudError saveZone(CloudDatabase &db, const QString &zoneName)
{
    return await<CloudError>([&](auto promise) {
        // The first two results are dropped; the caller judges the outcome by the error alone,
        // which converts to false on success.
        db.modifyZones({zone(zoneName)}, {}, [promise](const auto &, const auto &, const CloudError &error) {
            noteThread();
            promise->set_value(error);
        });
    });
}

// The mirror of saveZone(): the first list of modifyZones() names zones to save, the second zones
// to delete.
CloudError deleteZone(CloudDatabase &db, const QString &zoneName)
{
    return await<CloudError>([&](auto promise) {
        db.modifyZones({}, {zone(zoneName)}, [promise](const auto &, const auto &, const CloudError &error) {
            noteThread();
            promise->set_value(error);
        });
    });
}

QStringList zoneNames(CloudDatabase &db, CloudError *error)
{
    using Result = std::pair<QStringList, CloudError>;
    // Names and error travel as a pair because a promise can be fulfilled just once.
    const Result result = await<Result>([&](auto promise) {
        db.fetchAllZones([promise](const QList<CloudZoneID> &zones, const CloudError &zoneError) {
            noteThread();
            QStringList names;
            for (const CloudZoneID &zone : zones)
                names.append(zone.zoneName);
            promise->set_value({names, zoneError});
        });
    });
    // The pointer is null by default, for callers that need just the names.
    if (error)
        *error = result.second;
    return result.first;
}

ModifyResult modify(CloudDatabase &db, const QList<CloudRecord> &save, const QList<CloudRecordID> &remove,
                    const QStringList &typesNotRecreated)
{
    return await<ModifyResult>([&](auto promise) {
        // Two separate callbacks fill this one result, so both hold it by shared pointer. It is
        // copied out in the completion, so a per-record call is counted if it comes before that.
        auto result = std::make_shared<ModifyResult>();
        ModifyRecordsRequest request;
        request.recordsToSave = save;
        request.recordIDsToDelete = remove;
        request.typesNotRecreated = typesNotRecreated;
        request.perRecordSaved = [result](const CloudRecordID &id, const std::optional<CloudRecord> &, const CloudError &error) {
            noteThread();
            ++result->perRecordCalls;
            // A saved record is counted but leaves no entry, so looking up its key later gives a
            // default CloudError.
            if (error)
                result->perRecordErrors.insert(id.key(), error);
        };
        request.completion = [result, promise](const QList<CloudRecord> &saved, const QList<CloudRecordID> &deleted,
                                               const CloudError &error) {
            noteThread();
            result->saved = saved;
            result->deleted = deleted;
            result->error = error;
            // Must stay last: the waiting thread goes on with this copy, and anything written to
            // the shared result afterwards would be lost.
            promise->set_value(*result);
        };
        db.modifyRecords(std::move(request));
    });
}

FetchResult fetch(CloudDatabase &db, const QList<CloudRecordID> &ids, const std::optional<QStringList> &desiredKeys)
{
    return await<FetchResult>([&](auto promise) {
        auto result = std::make_shared<FetchResult>();
        FetchRecordsRequest request;
        request.recordIDs = ids;
        request.desiredKeys = desiredKeys;
        request.perRecord = [result](const CloudRecordID &id, const std::optional<CloudRecord> &record,
                                     const CloudError &error) {
            noteThread();
            if (error)
                result->perRecordErrors.insert(id.key(), error);
            // Holds for each record fetched through this helper: there is either a record or an
            // error, not both and not neither.
            EXPECT_EQ(record.has_value(), !error.isError());
        };
        request.completion = [result, promise](const QHash<CloudRecordID, CloudRecord> &found, const CloudError &error) {
            noteThread();
            result->found = found;
            result->error = error;
            promise->set_value(*result);
        };
        db.fetchRecords(std::move(request));
    });
}

// Returns nullopt for a missing record and for a failed fetch alike; call fetch() to tell the two
// apart.
std::optional<CloudRecord> fetchOne(CloudDatabase &db, const CloudRecordID &id)
{
    const FetchResult result = fetch(db, {id});
    if (!result.found.contains(id))
        return std::nullopt;
    return result.found.value(id);
}

QueryResult queryAll(CloudDatabase &db, const QString &recordType, const CloudZoneID &zoneID,
                     const CloudQueryPredicate &predicate, int pageSize, const std::optional<QStringList> &desiredKeys)
{
    QueryResult result;
    std::optional<CloudQueryCursor> cursor;
    // The bound ends the loop even if the database keeps handing out cursors.
    for (int page = 0; page < 1000; ++page) {
        using Page = std::tuple<QStringList, QList<CloudRecord>, std::optional<CloudQueryCursor>, CloudError>;
        const Page got = await<Page>([&](auto promise) {
            // A new list for each page, so that the names collected below belong to one page and
            // result.pages keeps the page boundaries.
            auto records = std::make_shared<QList<CloudRecord>>();
            QueryRequest request;
            request.recordType = recordType;
            request.zoneID = zoneID;
            request.predicate = predicate;
            request.desiredKeys = desiredKeys;
            // Empty for the first page; after that, the cursor that the previous page's completion
            // gave.
            request.cursor = cursor;
            request.resultsLimit = pageSize;
            request.recordMatched = [records](const CloudRecord &record) {
                noteThread();
                records->append(record);
            };
            request.completion = [records, promise](const std::optional<CloudQueryCursor> &next, const CloudError &error) {
                noteThread();
                QStringList names;
                for (const CloudRecord &record : *records)
                    names.append(record.recordID().recordName);
                promise->set_value({names, *records, next, error});
            };
            db.query(std::move(request));
        });
        result.pages.append(std::get<0>(got));
        result.records += std::get<1>(got);
        result.error = std::get<3>(got);
        cursor = std::get<2>(got);
        // The page was added before this check, so an error belongs to the last page in the list.
        // Five matches at a page size of 2 give pages of 2, 2 and 1 names when the third page
        // comes without a cursor.
        if (!cursor || result.error)
            break;
    }
    return result;
}

ChangesResult zoneChanges(CloudDatabase &db, const CloudZoneID &zoneID, const std::optional<CloudChangeToken> &since,
                          const std::optional<QStringList> &desiredKeys)
{
    return await<ChangesResult>([&](auto promise) {
        auto result = std::make_shared<ChangesResult>();
        ZoneChangesRequest request;
        request.zoneID = zoneID;
        request.previousToken = since;
        request.desiredKeys = desiredKeys;
        request.recordChanged = [result](const CloudRecord &record) {
            noteThread();
            // Four callbacks write to this one list, so a test can check how records, deletions
            // and tokens follow each other, which the separate lists cannot show.
            result->events.append(QStringLiteral("changed:") + record.recordID().recordName);
            result->changed.append(record);
        };
        request.recordDeleted = [result](const CloudRecordID &id, const QString &) {
            noteThread();
            result->events.append(QStringLiteral("deleted:") + id.recordName);
        };
        request.tokenUpdated = [result](const CloudZoneID &, const CloudChangeToken &token) {
            noteThread();
            result->events.append(QStringLiteral("token"));
            result->tokens.append(token);
        };
        request.zoneCompleted = [result](const CloudZoneID &, const std::optional<CloudChangeToken> &token, bool,
                                         const CloudError &error) {
            noteThread();
            // The end of the zone is an event too, so the list need not be empty for a zone
            // without changes.
            result->events.append(QStringLiteral("zone-completed"));
            result->finalToken = token;
            result->zoneError = error;
        };
        request.completion = [result, promise](const CloudError &error) {
            noteThread();
            // Kept apart from zoneError: the zone reports its own failure through zoneCompleted,
            // the operation as a whole through this callback.
            result->completionError = error;
            promise->set_value(*result);
        };
        db.fetchZoneChanges(std::move(request));
    });
}

std::optional<CloudRecordID> userRecordID(CloudDatabase &db, CloudError *error)
{
    using Result = std::pair<std::optional<CloudRecordID>, CloudError>;
    const Result result = await<Result>([&](auto promise) {
        db.fetchUserRecordID([promise](const std::optional<CloudRecordID> &id, const CloudError &idError) {
            noteThread();
            promise->set_value({id, idError});
        });
    });
    if (error)
        *error = result.second;
    return result.first;
}

CloudAccountStatus accountStatus(CloudDatabase &db, CloudError *error)
{
    using Result = std::pair<CloudAccountStatus, CloudError>;
    const Result result = await<Result>([&](auto promise) {
        db.fetchAccountStatus([promise](CloudAccountStatus status, const CloudError &statusError) {
            noteThread();
            promise->set_value({status, statusError});
        });
    });
    if (error)
        *error = result.second;
    return result.first;
}

CloudError saveSubscription(CloudDatabase &db, const QString &subscriptionID)
{
    return await<CloudError>([&](auto promise) {
        db.modifySubscriptions({CloudSubscription{subscriptionID, true}}, {},
                               [promise](const auto &, const auto &, const CloudError &error) {
                                   noteThread();
                                   promise->set_value(error);
                               });
    });
}

// An empty optional can mean that there is no such subscription or that the fetch failed; pass
// `error` to tell which.
std::optional<CloudSubscription> fetchSubscription(CloudDatabase &db, const QString &subscriptionID, CloudError *error)
{
    using Result = std::pair<std::optional<CloudSubscription>, CloudError>;
    const Result result = await<Result>([&](auto promise) {
        db.fetchSubscription(subscriptionID, [promise](const std::optional<CloudSubscription> &subscription,
                                                       const CloudError &fetchError) {
            noteThread();
            promise->set_value({subscription, fetchError});
        });
    });
    if (error)
        *error = result.second;
    return result.first;
}

} // namespace velto::test::cloud
