/*
 * Builds database names and document identifiers from user, zone and record names, and reads them
 * back. Names that go into a database name pass through escaped, and unescaped accepts exactly
 * what escaped writes, so each name has one spelling. Record names are only prefixed. A name that
 * cannot be built or read back gives no value instead of an approximation.
 */
#include "platform/cloud/CouchNames.h"

#include <QByteArray>

namespace velto::platform::cloud {

namespace {

const QString kRecordPrefix = QStringLiteral("r:");

bool isPlain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

// For example "My zone" becomes "_4dy_20zone", and "é", two bytes in UTF-8, becomes "_c3_a9".
// Three characters per byte is the most the result can need.
QString CouchNames::escaped(const QString &name)
{
    static const char kHex[] = "0123456789abcdef";
    QString out;
    const QByteArray utf8 = name.toUtf8();
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isPlain(c)) {
            out.append(QLatin1Char(c));
        } else {
            // char may be signed, and a negative value shifted right would index outside kHex.
            const auto byte = static_cast<unsigned char>(c);
            out.append(QLatin1Char('_'));
            out.append(QLatin1Char(kHex[byte >> 4]));
            out.append(QLatin1Char(kHex[byte & 0xf]));
        }
    }
    return out;
}

std::optional<QString> CouchNames::unescaped(const QString &escapedName)
{
    QByteArray utf8;
    for (qsizetype i = 0; i < escapedName.size(); ++i) {
        const QChar c = escapedName.at(i);
        // The range test must come before the narrowing: U+0161 cut to eight bits is 0x61 and
        // would pass for 'a'.
        if (c.unicode() < 0x80 && isPlain(static_cast<char>(c.unicode()))) {
            utf8.append(static_cast<char>(c.unicode()));
            continue;
        }
        if (c != QLatin1Char('_') || i + 2 >= escapedName.size())
            return std::nullopt;
        // Upper-case digits are refused too, so "_4D" is no second spelling of "_4d".
        const int high = hexValue(escapedName.at(i + 1));
        const int low = hexValue(escapedName.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        const char byte = static_cast<char>((high << 4) | low);
        if (isPlain(byte)) // never written escaped: only one spelling per name
            return std::nullopt;
        utf8.append(byte);
        i += 2;
    }
    // fromUtf8 puts a replacement character in place of invalid bytes, so encoding the result
    // again shows whether anything was replaced.
    const QString name = QString::fromUtf8(utf8);
    if (name.toUtf8() != utf8) // not valid UTF-8
        return std::nullopt;
    return name;
}

std::optional<QString> CouchNames::databaseName(const QString &userName, const QString &zoneName)
{
    if (userName.isEmpty() || zoneName.isEmpty())
        return std::nullopt;
    // User "user" and zone "Notes" give "velto-user$_4eotes". The limit applies to the escaped
    // form, where one character can take three places or more.
    const QString name = kDatabasePrefix + escaped(userName) + QLatin1Char('$') + escaped(zoneName);
    if (name.size() > kMaxDatabaseNameLength)
        return std::nullopt;
    return name;
}

std::optional<QString> CouchNames::subscriptionsDatabaseName(const QString &userName)
{
    if (userName.isEmpty())
        return std::nullopt;
    const QString name = kDatabasePrefix + escaped(userName) + QStringLiteral("$$subscriptions");
    if (name.size() > kMaxDatabaseNameLength)
        return std::nullopt;
    return name;
}

std::optional<QString> CouchNames::zoneName(const QString &userName, const QString &databaseName)
{
    const QString prefix = kDatabasePrefix + escaped(userName) + QLatin1Char('$');
    if (userName.isEmpty() || !databaseName.startsWith(prefix) || databaseName.size() == prefix.size())
        return std::nullopt;
    // The subscriptions database also starts with this prefix, but its rest, "$subscriptions",
    // holds a '$' that unescaped refuses, so it is never taken for a zone.
    return unescaped(databaseName.mid(prefix.size()));
}

std::optional<QString> CouchNames::documentID(const QString &recordName)
{
    if (recordName.isEmpty())
        return std::nullopt;
    return kRecordPrefix + recordName;
}

std::optional<QString> CouchNames::recordName(const QString &documentID)
{
    if (!documentID.startsWith(kRecordPrefix) || documentID.size() == kRecordPrefix.size())
        return std::nullopt;
    return documentID.mid(kRecordPrefix.size());
}

} // namespace velto::platform::cloud
