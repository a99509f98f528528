/*
 * Ties a category's properties to their persisted keys, table columns and record name, and
 * supplies the menu of document orders. Archives and cloud records use the keys from fieldList()
 * as they are, while the database row mapping passes each through columnForKey(). The titles and
 * the menu order share the numbers 0 to 6, so a new order must be added to both.
 */
#include "library/QMRDBCat.h"

#include "platform/Localization.h"

const QMRDBFieldList &QMRDBCat::fieldList()
{
    using R = QMRDBCat;
    static const QMRDBFieldList fields = {
        qmrDBField("pid", &R::pid),
        qmrDBField("uuid", &R::uuid),
        qmrDBField("name", &R::name),
        qmrDBField("docName", &R::docName),
        qmrDBField("catType", &R::catType),
        qmrDBField("sort", &R::sort),
        qmrDBField("sortType", &R::sortType),
        qmrDBField("siteURL", &R::siteURL),
        qmrDBField("siteSkinName", &R::siteSkinName),
        qmrDBField("siteLastBuildDate", &R::siteLastBuildDate),
        qmrDBField("siteBuildPath", &R::siteBuildPath),
        qmrDBField("siteFavicon", &R::siteFavicon),
        qmrDBField("siteLogo", &R::siteLogo),
        qmrDBField("siteDateFormat", &R::siteDateFormat),
        qmrDBField("sitePageSize", &R::sitePageSize),
        qmrDBField("siteListTextNum", &R::siteListTextNum),
        qmrDBField("siteName", &R::siteName),
        qmrDBField("siteDes", &R::siteDes),
        qmrDBField("siteShareCode", &R::siteShareCode),
        qmrDBField("siteHeader", &R::siteHeader),
        qmrDBField("siteOther", &R::siteOther),
        qmrDBField("siteMainMenuData", &R::siteMainMenuData),
        qmrDBField("siteExtDef", &R::siteExtDef),
        qmrDBField("siteExtValue", &R::siteExtValue),
        qmrDBField("sitePostExtDef", &R::sitePostExtDef),
        qmrDBField("isEnableLaTeX", &R::isEnableLaTeX),
        qmrDBField("isEnableChart", &R::isEnableChart),
    };
    return fields;
}

QString QMRDBCat::columnForKey(const QString &key)
{
    // The row reader skips a key that has no column, so without these two mappings the flags would
    // stay false after loading.
    if (key == QLatin1String("isEnableLaTeX"))
        return QStringLiteral("siteEnableLaTeX");
    if (key == QLatin1String("isEnableChart"))
        return QStringLiteral("siteEnableChart");
    return key;
}

QString QMRDBCat::ckRecordUUID() const
{
    return QStringLiteral("cat-%1").arg(uuid);
}

QMap<qint64, QString> QMRDBCat::dicListOrderTypeTagNameMaps()
{
    // The position in this array is the stored sortType: entry 4 is title descending. Inserting or
    // moving an entry would change the titles of orders already saved.
    static const char *const titleKeys[] = {
        "Category Sort Newest on Top",   "Category Sort Oldest on Top",  "Category Sort Custom",
        "Category Sort Title ASC",       "Category Sort Title DESC",     "Category Sort Modif Date DESC",
        "Category Sort Modif Date ASC",
    };
    QMap<qint64, QString> titles;
    for (qint64 order = 0; order < qint64(std::size(titleKeys)); ++order)
        titles.insert(order, velto::platform::localizedString(titleKeys[order]));
    return titles;
}

QList<qint64> QMRDBCat::listOrderTypesSorted()
{
    // Positions here are not stored values: the third menu entry stands for order 4, and custom
    // (2) comes last.
    return {0, 1, 4, 3, 5, 6, 2};
}
