/*
 * Maps a document's database row to its columns and turns stored values into usable ones: dates
 * with fallbacks, the list of other media, and paths inside the docs folder. The media list is
 * stored as a Base64 text around an archive; encodeOtherMediaArr and fetchOtherMediaArr are the
 * two directions and must agree on that form. otherMediaPathInDocs is a separate step that a
 * caller applies to a path before using it in the docs folder.
 */
#include "library/QMRDBArticle.h"

#include "platform/Base64.h"
#include "platform/Clock.h"
#include "platform/SecureArchive.h"

#include <QDir>

namespace {

// Stored dates of 1000 seconds or less are placeholders for "no date".
constexpr qint64 kNoDateLimit = 1000;

} // namespace

const QMRDBFieldList &QMRDBArticle::fieldList()
{
    using R = QMRDBArticle;
    // Built once, on the first call; each entry ties a column name to the member that holds its
    // value.
    static const QMRDBFieldList fields = {
        qmrDBField("type", &R::type),
        qmrDBField("uuid", &R::uuid),
        qmrDBField("state", &R::state),
        qmrDBField("isTop", &R::isTop),
        qmrDBField("sort", &R::sort),
        qmrDBField("dateAdd", &R::dateAdd),
        qmrDBField("dateModif", &R::dateModif),
        qmrDBField("dateArt", &R::dateArt),
        qmrDBField("docName", &R::docName),
        qmrDBField("otherMedia", &R::otherMedia),
        qmrDBField("buildResource", &R::buildResource),
        qmrDBField("postExtValue", &R::postExtValue),
    };
    return fields;
}

QMRDBArticle QMRDBArticle::rowForStrayFile(qint64 uuid, qint64 modifiedSecs)
{
    QMRDBArticle article;
    article.uuid = uuid;
    article.type = 0;
    article.state = 1;
    article.sort = uuid;
    // The division treats the uuid as seconds with four more digits behind them: 17000000001234
    // gives 1700000000.
    article.dateAdd = uuid / 10000;
    article.dateModif = modifiedSecs;
    article.dateArt = modifiedSecs;
    return article;
}

QString QMRDBArticle::ckRecordUUID() const
{
    return QStringLiteral("article-%1").arg(uuid);
}

QDateTime QMRDBArticle::dateAddNSDate(const velto::platform::Clock &clock) const
{
    return dateAdd <= kNoDateLimit ? clock.now() : QDateTime::fromSecsSinceEpoch(dateAdd);
}

QDateTime QMRDBArticle::dateModifNSDate(const velto::platform::Clock &clock) const
{
    // Falls back in two steps: with dateModif 0 and dateAdd 1700000000 the add date is used, and
    // with both at 1000 or less the clock's time.
    return dateModif <= kNoDateLimit ? dateAddNSDate(clock) : QDateTime::fromSecsSinceEpoch(dateModif);
}

QDateTime QMRDBArticle::dateArtNSDate(const velto::platform::Clock &clock) const
{
    return dateArt <= kNoDateLimit ? clock.now() : QDateTime::fromSecsSinceEpoch(dateArt);
}

QDateTime QMRDBArticle::dateAddNSDate() const
{
    return dateAddNSDate(velto::platform::Clock::system());
}

QDateTime QMRDBArticle::dateModifNSDate() const
{
    return dateModifNSDate(velto::platform::Clock::system());
}

QDateTime QMRDBArticle::dateArtNSDate() const
{
    return dateArtNSDate(velto::platform::Clock::system());
}

QStringList QMRDBArticle::fetchOtherMediaArr() const
{
    using velto::platform::Base64;
    const QString text = valueForKey(QStringLiteral("otherMedia")).toString();
    if (text.isEmpty())
        return {};
    // encodeOtherMediaArr breaks the text into lines of 64 characters, so the decoder has to skip
    // the line breaks.
    const std::optional<QByteArray> archive =
        Base64::decode(text.toLatin1(), Base64::Decoding::IgnoreUnknownCharacters);
    if (!archive)
        return {};
    // No record classes allowed: the root must be a plain list.
    const std::optional<QVariant> root = velto::platform::SecureArchive::decode(*archive, {});
    if (!root || root->metaType().id() != QMetaType::QVariantList)
        return {};
    QStringList paths;
    for (const QVariant &entry : root->toList()) {
        // One entry that is not a string discards the whole list, so the caller gets either all
        // paths or none.
        if (entry.metaType().id() != QMetaType::QString)
            return {};
        paths.append(entry.toString());
    }
    return paths;
}

QString QMRDBArticle::encodeOtherMediaArr(const QStringList &paths)
{
    if (paths.isEmpty())
        return qmrEmptyText();
    QVariantList list;
    for (const QString &path : paths)
        list.append(path);
    const std::optional<QByteArray> archive = velto::platform::SecureArchive::encode(list);
    // A failed encoding gives the same text as an empty list, so the caller cannot tell the two
    // apart.
    if (!archive)
        return qmrEmptyText();
    using velto::platform::Base64;
    return QString::fromLatin1(Base64::encode(*archive, Base64::Lines::SixtyFourCharacters));
}

std::optional<QString> QMRDBArticle::otherMediaPathInDocs(const QString &docsFolder, const QString &relativePath)
{
    if (relativePath.isEmpty() || docsFolder.isEmpty() || QDir::isAbsolutePath(relativePath))
        return std::nullopt;
    // Cleaning comes before the checks so that inner ".." parts are resolved: "a/../../b" becomes
    // "../b" and is refused, while "a/../b" becomes "b" and passes.
    const QString cleanRelative = QDir::cleanPath(relativePath);
    if (cleanRelative == QLatin1String("..") || cleanRelative.startsWith(QLatin1String("../"))
        || cleanRelative == QLatin1String("."))
        return std::nullopt;
    const QString base = QDir::cleanPath(docsFolder);
    const QString full = QDir::cleanPath(base + QLatin1Char('/') + cleanRelative);
    // The slash belongs to the comparison: without it a base of "/docs" would also match
    // "/docs2/x".
    if (!full.startsWith(base + QLatin1Char('/')))
        return std::nullopt;
    return full;
}
