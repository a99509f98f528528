#pragma once

#include <QString>

#include <optional>

namespace velto::platform::cloud {

// How zones and records of the cloud database are named on a server speaking the CouchDB API.
//
// Database names may only hold [a-z][a-z0-9_$()+/-]* (at most 238 characters), so a zone's
// database is "velto-" + the escaped user name + '$' + the escaped zone name, where escaping keeps
// [a-z0-9] and writes every other UTF-8 byte as '_' and two lower-case hex digits. The escaped
// forms never hold '$', so the two halves are told apart and the rule can be read back; a name
// that would be too long is refused instead of being cut, so two zones never share a database.
//
// Document identifiers starting with '_' are reserved by the server, and record names may start
// with one (user records do), so a record's document is "r:" + its name; the store's own
// documents (the zone marker) never start with "r:".
class CouchNames
{
public:
    static constexpr int kMaxDatabaseNameLength = 238;
    static inline const QString kDatabasePrefix = QStringLiteral("velto-");
    static inline const QString kZoneMarkerID = QStringLiteral("velto-zone");
    // The zone's design document and its view of DeleteSelf references (by target record name).
    static inline const QString kDesignID = QStringLiteral("velto");
    static inline const QString kReferrersView = QStringLiteral("dels");

    // None when either name is empty or the result would be too long.
    static std::optional<QString> databaseName(const QString &userName, const QString &zoneName);
    // The user's database of subscriptions: "velto-" + the escaped user name + "$$subscriptions",
    // which no zone's database can be named (an escaped zone never starts with '$'). None for an
    // empty or overlong user name.
    static std::optional<QString> subscriptionsDatabaseName(const QString &userName);
    // The zone of one of the user's databases; none for any other database name.
    static std::optional<QString> zoneName(const QString &userName, const QString &databaseName);

    // None for an empty record name.
    static std::optional<QString> documentID(const QString &recordName);
    // The record name of a record's document; none for the store's own or foreign documents.
    static std::optional<QString> recordName(const QString &documentID);

    static QString escaped(const QString &name);
    static std::optional<QString> unescaped(const QString &escapedName);
};

} // namespace velto::platform::cloud
