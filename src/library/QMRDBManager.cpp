#include "library/QMRDBManager.h"

#include "library/LibraryServices.h"
#include "library/QMRDBCatArticle.h"
#include "library/QMRDBTagArticle.h"
#include "library/QMRWaitForSyncData.h"
#include "platform/Clock.h"
#include "platform/SqliteQueue.h"

#include <QDateTime>
#include <QStringList>

using velto::platform::SqliteDatabase;
using velto::platform::SqliteRows;

namespace {

const QString kSelectCatByUUID = QStringLiteral("SELECT * FROM cat WHERE uuid=?");
const QString kSelectArticleByUUID = QStringLiteral("SELECT * FROM article WHERE uuid=?");

const QString kUpdateArticle = QStringLiteral(
    "UPDATE article SET type = :type, state = :state, sort = :sort, dateAdd = :dateAdd, dateModif = :dateModif, "
    "dateArt = :dateArt, isTop = :isTop, docName = :docName, otherMedia = :otherMedia, "
    "buildResource = :buildResource, postExtValue = :postExtValue WHERE uuid = :uuid");
const QString kInsertArticle = QStringLiteral(
    "INSERT INTO article (type, uuid, state, sort, dateAdd, dateModif, dateArt, isTop, docName, otherMedia, "
    "buildResource, postExtValue) VALUES (:type, :uuid, :state, :sort, :dateAdd, :dateModif, :dateArt, :isTop, "
    ":docName, :otherMedia, :buildResource, :postExtValue)");
const QString kUpdateCat = QStringLiteral(
    "UPDATE cat SET pid = :pid, name = :name, docName = :docName, catType = :catType, sort = :sort, "
    "sortType = :sortType, siteURL = :siteURL, siteSkinName = :siteSkinName, siteLastBuildDate = :siteLastBuildDate, "
    "siteBuildPath = :siteBuildPath, siteFavicon = :siteFavicon, siteLogo = :siteLogo, "
    "siteDateFormat = :siteDateFormat, sitePageSize = :sitePageSize, siteListTextNum = :siteListTextNum, "
    "siteName = :siteName, siteDes = :siteDes, siteShareCode = :siteShareCode, siteHeader = :siteHeader, "
    "siteOther = :siteOther, siteMainMenuData = :siteMainMenuData, siteExtDef = :siteExtDef, "
    "siteExtValue = :siteExtValue, sitePostExtDef = :sitePostExtDef, siteEnableLaTeX = :siteEnableLaTeX, "
    "siteEnableChart = :siteEnableChart WHERE uuid = :uuid");
const QString kInsertCat = QStringLiteral(
    "INSERT INTO cat (pid, uuid, name, docName, catType, sort, sortType, siteURL, siteSkinName, siteLastBuildDate, "
    "siteBuildPath, siteFavicon, siteLogo, siteDateFormat, sitePageSize, siteListTextNum, siteName, siteDes, "
    "siteShareCode, siteHeader, siteOther, siteMainMenuData, siteExtDef, siteExtValue, sitePostExtDef, "
    "siteEnableLaTeX, siteEnableChart) VALUES (:pid, :uuid, :name, :docName, :catType, :sort, :sortType, :siteURL, "
    ":siteSkinName, :siteLastBuildDate, :siteBuildPath, :siteFavicon, :siteLogo, :siteDateFormat, :sitePageSize, "
    ":siteListTextNum, :siteName, :siteDes, :siteShareCode, :siteHeader, :siteOther, :siteMainMenuData, "
    ":siteExtDef, :siteExtValue, :sitePostExtDef, :siteEnableLaTeX, :siteEnableChart)");

QString columnForKey(const QMRDBBaseData &record, const QString &key)
{
    if (dynamic_cast<const QMRDBCat *>(&record))
        return QMRDBCat::columnForKey(key);
    return key;
}

// Sets every persisted property of `record` from the column of the same name (or the category
// flags' columns) of the cursor's current row. A column the row lacks leaves the property as
// made; a NULL text column leaves the text absent.
void readRow(QMRDBBaseData &record, const SqliteRows &rows)
{
    for (const QMRDBField &field : record.fields()) {
        const int column = rows.columnIndex(columnForKey(record, field.key));
        if (column < 0)
            continue;
        switch (field.kind) {
        case QMRDBField::Kind::Int32:
            field.set(record, rows.int32(column));
            break;
        case QMRDBField::Kind::Int64:
            field.set(record, QVariant::fromValue(rows.int64(column)));
            break;
        case QMRDBField::Kind::UInt64: // stored as a 32-bit integer, widened
            field.set(record, QVariant::fromValue(static_cast<quint64>(rows.int32(column))));
            break;
        case QMRDBField::Kind::Bool:
            field.set(record, rows.boolean(column));
            break;
        case QMRDBField::Kind::Text:
        case QMRDBField::Kind::NullableText:
            field.set(record, rows.isNull(column) ? QVariant() : QVariant(rows.text(column)));
            break;
        }
    }
}

} // namespace

QMRDBManager::QMRDBManager(const QString &dbURL, bool isCloudKit, QMRWaitForSyncData *syncData,
                           const velto::platform::Clock *clock)
    : m_dbURL(dbURL)
    , m_isCloudKitSync(isCloudKit)
    , m_syncData(syncData)
    , m_clock(clock)
{
}

QMRDBManager::~QMRDBManager() = default;

velto::platform::SqliteQueue &QMRDBManager::mainDBQueue()
{
    std::lock_guard lock(m_queueMutex);
    if (!m_queue)
        m_queue = std::make_unique<velto::platform::SqliteQueue>(m_dbURL);
    return *m_queue;
}

bool QMRDBManager::inDatabase(const std::function<void(Database &)> &unit)
{
    return mainDBQueue().inDatabase(unit).ok;
}

QMRWaitForSyncData &QMRDBManager::syncData()
{
    return m_syncData ? *m_syncData : QMRWaitForSyncData::shared();
}

// --- Caches -------------------------------------------------------------------------------------

void QMRDBManager::refetchAllCacheData()
{
    m_catTreeStale.store(true);
    m_pendingFlags.fetch_or(AllCacheFlags);
}

void QMRDBManager::absorbPendingFlags()
{
    const unsigned pending = m_pendingFlags.exchange(0);
    if (pending)
        raiseFlags(pending);
}

void QMRDBManager::raiseCacheFlagsWithDB(Database &, unsigned flags)
{
    raiseFlags(flags);
}

void QMRDBManager::raiseFlags(unsigned flags)
{
    m_caches.flags |= flags;
    if (flags & RefetchCats)
        m_catTreeStale.store(true);
    if (flags & DropAllHasArticlesTags)
        m_caches.allHasArticlesTags.reset();
}

bool QMRDBManager::takeFlag(unsigned flag)
{
    absorbPendingFlags();
    const bool raised = m_caches.flags & flag;
    m_caches.flags &= ~flag;
    return raised;
}

bool QMRDBManager::takeCacheFlagWithDB(Database &, CacheFlag flag)
{
    return takeFlag(flag);
}

std::optional<QMRDBManager::TagList> QMRDBManager::allHasArticlesTagsCacheWithDB(Database &)
{
    absorbPendingFlags();
    return m_caches.allHasArticlesTags;
}

void QMRDBManager::setAllHasArticlesTagsCacheWithDB(Database &, const TagList &tags)
{
    absorbPendingFlags();
    m_caches.allHasArticlesTags = tags;
}

QMRDBManager::CatList QMRDBManager::getAllItemsDBCatWithDB(Database &db)
{
    if (takeFlag(RefetchCats) || !m_caches.cats) {
        CatList cats;
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT * FROM cat "));
        while (rows.next())
            cats.append(dbCatItemWithResultSet(rows));
        m_caches.cats = cats;
    }
    return *m_caches.cats;
}

QMRDBManager::CatMap QMRDBManager::dicUUIDCatMapsWithDB(Database &db)
{
    if (takeFlag(RefetchUUIDCatsMap) || !m_caches.uuidCats) {
        CatMap map;
        for (const CatPtr &cat : getAllItemsDBCatWithDB(db))
            map.insert(cat->uuid, cat);
        m_caches.uuidCats = map;
    }
    return *m_caches.uuidCats;
}

QMRDBManager::ArticleLinksMap QMRDBManager::dicArticleCatsMapsWithDB(Database &db)
{
    if (takeFlag(RefetchArticleCatsMap) || !m_caches.articleCats)
        m_caches.articleCats = buildArticleCatsMap(db);
    return *m_caches.articleCats;
}

QMRDBManager::ArticleLinksMap QMRDBManager::dicArticleTagsMapsWithDB(Database &db)
{
    if (takeFlag(RefetchArticleTagsMap) || !m_caches.articleTags)
        m_caches.articleTags = buildArticleTagsMap(db);
    return *m_caches.articleTags;
}

// Links to categories that no longer exist are skipped; duplicate link rows give duplicate entries.
QMRDBManager::ArticleLinksMap QMRDBManager::buildArticleCatsMap(Database &db)
{
    const CatMap cats = dicUUIDCatMapsWithDB(db);
    ArticleLinksMap map;
    SqliteRows rows = db.executeQuery(QStringLiteral("SELECT aid,rid FROM cat_article ORDER BY aid DESC"));
    while (rows.next()) {
        const qint64 rid = rows.int64(1);
        const auto cat = cats.constFind(rid);
        if (cat == cats.constEnd())
            continue;
        ArticleLinks &links = map[rows.int64(0)];
        links.uuids.append(rid);
        links.names.append((*cat)->valueForKey(QStringLiteral("name")).toString());
    }
    return map;
}

QMRDBManager::ArticleLinksMap QMRDBManager::buildArticleTagsMap(Database &db)
{
    QHash<qint64, QString> tagNames;
    SqliteRows tags = db.executeQuery(QStringLiteral("SELECT uuid,name FROM tag "));
    while (tags.next())
        tagNames.insert(tags.int64(0), tags.text(1));
    tags.close();

    ArticleLinksMap map;
    SqliteRows rows = db.executeQuery(QStringLiteral("SELECT aid,rid FROM tag_article ORDER BY aid DESC"));
    while (rows.next()) {
        const qint64 rid = rows.int64(1);
        const auto name = tagNames.constFind(rid);
        if (name == tagNames.constEnd())
            continue;
        ArticleLinks &links = map[rows.int64(0)];
        links.uuids.append(rid);
        links.names.append(*name);
    }
    return map;
}

QMRDBManager::CatList QMRDBManager::getAllItemsDBCat()
{
    CatList result;
    inDatabase([&](Database &db) { result = getAllItemsDBCatWithDB(db); });
    return result;
}

QMRDBManager::CatMap QMRDBManager::dicUUIDCatMaps()
{
    CatMap result;
    inDatabase([&](Database &db) { result = dicUUIDCatMapsWithDB(db); });
    return result;
}

QMRDBManager::ArticleLinksMap QMRDBManager::dicArticleCatsMaps()
{
    ArticleLinksMap result;
    inDatabase([&](Database &db) { result = dicArticleCatsMapsWithDB(db); });
    return result;
}

QMRDBManager::ArticleLinksMap QMRDBManager::dicArticleTagsMaps()
{
    ArticleLinksMap result;
    inDatabase([&](Database &db) { result = dicArticleTagsMapsWithDB(db); });
    return result;
}

QMRDBManager::CatMap QMRDBManager::fetchUUIDCatMaps()
{
    CatMap result;
    inDatabase([&](Database &db) {
        for (const CatPtr &cat : getAllItemsDBCatWithDB(db))
            result.insert(cat->uuid, cat);
    });
    return result;
}

QMRDBManager::ArticleLinksMap QMRDBManager::fetchArticleCatsMaps()
{
    ArticleLinksMap result;
    inDatabase([&](Database &db) { result = buildArticleCatsMap(db); });
    return result;
}

QMRDBManager::ArticleLinksMap QMRDBManager::fetchArticleTagsMaps()
{
    ArticleLinksMap result;
    inDatabase([&](Database &db) { result = buildArticleTagsMap(db); });
    return result;
}

// --- Rows and records ---------------------------------------------------------------------------

std::shared_ptr<QMRDBCat> QMRDBManager::dbCatItemWithResultSet(const Rows &rows)
{
    auto cat = std::make_shared<QMRDBCat>();
    readRow(*cat, rows);
    return cat;
}

std::shared_ptr<QMRDBArticle> QMRDBManager::dbArticleItemWithResultSet(const Rows &rows)
{
    auto article = std::make_shared<QMRDBArticle>();
    readRow(*article, rows);
    return article;
}

QVariantMap QMRDBManager::rowParameters(const QMRDBBaseData &record)
{
    QVariantMap parameters;
    for (const QMRDBField &field : record.fields()) {
        QVariant value = field.get(record);
        if (field.kind == QMRDBField::Kind::Bool)
            value = value.toBool() ? 1 : 0;
        else if (field.kind == QMRDBField::Kind::UInt64)
            value = QVariant::fromValue(static_cast<qint64>(value.toULongLong()));
        parameters.insert(columnForKey(record, field.key), value);
    }
    return parameters;
}

QString QMRDBManager::inListOfUUIDs(const QList<qint64> &uuids)
{
    QStringList numbers;
    numbers.reserve(uuids.size());
    for (qint64 uuid : uuids)
        numbers.append(QString::number(uuid));
    return numbers.join(QLatin1Char(','));
}

std::shared_ptr<QMRDBCat> QMRDBManager::itemDBCatWithUUID(qint64 uuid)
{
    std::shared_ptr<QMRDBCat> cat;
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(kSelectCatByUUID, QVariantList{uuid});
        if (rows.next())
            cat = dbCatItemWithResultSet(rows);
    });
    return cat;
}

std::shared_ptr<QMRDBTag> QMRDBManager::itemDBTagWithUUID(qint64 uuid)
{
    auto tag = std::make_shared<QMRDBTag>();
    inDatabase([&](Database &db) {
        SqliteRows rows = db.executeQuery(QStringLiteral("SELECT uuid,name FROM tag WHERE uuid=?"), QVariantList{uuid});
        if (rows.next()) {
            tag->uuid = rows.int64(0);
            tag->name = rows.text(1);
        }
    });
    return tag;
}

// --- Writes -------------------------------------------------------------------------------------

bool QMRDBManager::writeArticle(const QString &sql, const QMRDBArticle &article, bool isSync)
{
    bool ok = false;
    inDatabase([&](Database &db) {
        ok = db.executeUpdate(sql, rowParameters(article)).ok;
        if (m_isCloudKitSync && isSync)
            ckSaveDBArticleToCloudkitByUUID(article.uuid, db);
    });
    return ok;
}

bool QMRDBManager::saveItemDBArticle(const QMRDBArticle &article, bool isSync)
{
    // Without a test clock, the seconds are read directly, with no round trip through a local date
    // and the C library's time-zone conversion.
    m_dbArticleLastModifDateInt.store(m_clock ? m_clock->now().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch());
    return writeArticle(kUpdateArticle, article, isSync);
}

bool QMRDBManager::insertItemDBArticle(const QMRDBArticle &article, bool isSync)
{
    return writeArticle(kInsertArticle, article, isSync);
}

const QString &QMRDBManager::articleWriteStatement(bool insert)
{
    return insert ? kInsertArticle : kUpdateArticle;
}

const QString &QMRDBManager::catWriteStatement(bool insert)
{
    return insert ? kInsertCat : kUpdateCat;
}

bool QMRDBManager::writeCat(const QString &sql, const QMRDBCat &cat, bool isSync)
{
    bool ok = false;
    inDatabase([&](Database &db) {
        raiseCacheFlagsWithDB(db, RefetchCats);
        ok = db.executeUpdate(sql, rowParameters(cat)).ok;
        if (m_isCloudKitSync && isSync)
            ckSaveDBCatToCloudkitByUUID(cat.uuid, db);
        raiseCacheFlagsWithDB(db, RefetchUUIDCatsMap | RefetchArticleCatsMap);
    });
    return ok;
}

bool QMRDBManager::saveItemDBCat(const QMRDBCat &cat, bool isSync)
{
    return writeCat(kUpdateCat, cat, isSync);
}

bool QMRDBManager::insertItemDBCat(const QMRDBCat &cat, bool isSync)
{
    return writeCat(kInsertCat, cat, isSync);
}

bool QMRDBManager::saveItemDBTag(const QMRDBTag &tag)
{
    bool ok = false;
    inDatabase([&](Database &db) {
        QVariantMap parameters{{QStringLiteral("uuid"), tag.uuid},
                               {QStringLiteral("name"), tag.valueForKey(QStringLiteral("name"))}};
        ok = db.executeUpdate(QStringLiteral("UPDATE tag SET name = :name WHERE uuid = :uuid"), parameters).ok;
        raiseCacheFlagsWithDB(db, RefetchArticleTagsMap | DropAllHasArticlesTags);
        // The tag as given, not re-read: a rename of a missing row is still sent.
        queueForUploadWithDB(db, {std::make_shared<QMRDBTag>(tag.uuid, tag.name)});
    });
    return ok;
}

bool QMRDBManager::deleteDBTag(qint64 tagUUID)
{
    bool ok = false;
    inDatabase([&](Database &db) {
        if (m_isCloudKitSync) {
            QList<QMRDBBaseData::Ptr> gone{std::make_shared<QMRDBTag>(tagUUID, QString())};
            SqliteRows links = db.executeQuery(QStringLiteral("SELECT rid,aid FROM tag_article WHERE rid=?"),
                                               QVariantList{tagUUID});
            while (links.next())
                gone.append(std::make_shared<QMRDBTagArticle>(links.int64(0), links.int64(1)));
            links.close();
            queueForDeleteWithDB(db, gone);
        }
        const bool tagDeleted = db.executeUpdate(QStringLiteral("DELETE FROM tag WHERE uuid=?"), {tagUUID}).ok;
        const bool linksDeleted =
            db.executeUpdate(QStringLiteral("DELETE FROM tag_article WHERE rid=?"), {tagUUID}).ok;
        ok = tagDeleted && linksDeleted;
        raiseCacheFlagsWithDB(db, RefetchArticleTagsMap | DropAllHasArticlesTags);
    });
    return ok;
}

bool QMRDBManager::deleteDBArticle(qint64 articleUUID)
{
    bool ok = false;
    const bool ran = inDatabase([&](Database &db) {
        if (m_isCloudKitSync) {
            auto article = std::make_shared<QMRDBArticle>();
            article->uuid = articleUUID;
            QList<QMRDBBaseData::Ptr> gone{article};
            SqliteRows cats = db.executeQuery(QStringLiteral("SELECT rid,aid FROM cat_article WHERE aid=?"),
                                              QVariantList{articleUUID});
            while (cats.next())
                gone.append(std::make_shared<QMRDBCatArticle>(cats.int64(0), cats.int64(1)));
            cats.close();
            SqliteRows tags = db.executeQuery(QStringLiteral("SELECT rid,aid FROM tag_article WHERE aid=?"),
                                              QVariantList{articleUUID});
            while (tags.next())
                gone.append(std::make_shared<QMRDBTagArticle>(tags.int64(0), tags.int64(1)));
            tags.close();
            queueForDeleteWithDB(db, gone);
        }
        const bool rowDeleted = db.executeUpdate(QStringLiteral("DELETE FROM article WHERE uuid=?"), {articleUUID}).ok;
        const bool catsDeleted =
            db.executeUpdate(QStringLiteral("DELETE FROM cat_article WHERE aid=?"), {articleUUID}).ok;
        const bool tagsDeleted =
            db.executeUpdate(QStringLiteral("DELETE FROM tag_article WHERE aid=?"), {articleUUID}).ok;
        ok = rowDeleted && catsDeleted && tagsDeleted;
        raiseCacheFlagsWithDB(db, RefetchArticleCatsMap | RefetchArticleTagsMap);
    });
    if (ran)
        LibraryServices::deleteArticleBackLinks(articleUUID);
    return ok;
}

// --- The sync hook ------------------------------------------------------------------------------

void QMRDBManager::ckSaveDBCatToCloudkitByUUID(qint64 uuid, Database &db)
{
    if (!m_isCloudKitSync)
        return;
    SqliteRows rows = db.executeQuery(kSelectCatByUUID, QVariantList{uuid});
    if (!rows.next())
        return;
    QMRDBBaseData::Ptr cat = dbCatItemWithResultSet(rows);
    rows.close();
    queueForUploadWithDB(db, {cat});
}

void QMRDBManager::ckSaveDBArticleToCloudkitByUUID(qint64 uuid, Database &db)
{
    if (!m_isCloudKitSync)
        return;
    SqliteRows rows = db.executeQuery(kSelectArticleByUUID, QVariantList{uuid});
    if (!rows.next())
        return;
    QMRDBBaseData::Ptr article = dbArticleItemWithResultSet(rows);
    rows.close();
    queueForUploadWithDB(db, {article});
}

void QMRDBManager::queueForUploadWithDB(Database &, const QList<QMRDBBaseData::Ptr> &records)
{
    if (m_isCloudKitSync)
        syncData().addSyncObjects(records);
}

void QMRDBManager::queueForDeleteWithDB(Database &, const QList<QMRDBBaseData::Ptr> &records)
{
    if (m_isCloudKitSync)
        syncData().addWaitForDeleteObjects(records);
}
