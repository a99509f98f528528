#pragma once

#include "library/QMRDBBaseData.h"

#include <QList>
#include <QMap>

// One category: a row of the table `cat`. Every property lies in the column of the same name
// except the two flags, which lie in `siteEnableLaTeX` and `siteEnableChart`.
class QMRDBCat : public QMRDBRecord<QMRDBCat>
{
public:
    static constexpr const char *kClassName = "QMRDBCat";
    static const QMRDBFieldList &fieldList();
    // The column of a persisted key (the two flags differ from their property names).
    static QString columnForKey(const QString &key);

    // Category kinds (`catType`).
    enum CatType : qint32 { CatTypeSite = 11, CatTypeGeneral = 12, CatTypeSub = 13 };

    qint64 pid = 0;  // parent category's uuid; 0 at the top level
    qint64 uuid = 0; // the category's identifier
    QString name;
    QString docName; // the name a built site uses for the category's pages
    qint32 catType = 0;
    qint64 sort = 0;      // position among its siblings
    quint64 sortType = 0; // the document order, 0 to 6 (below)
    QString siteURL;
    QString siteSkinName;
    qint64 siteLastBuildDate = 0; // seconds since 1970
    QString siteBuildPath;
    QString siteFavicon; // also the sidebar's icon name; empty: the default icon
    QString siteLogo;
    QString siteDateFormat;
    qint32 sitePageSize = 0;    // posts per list page; below 1: all on one page
    qint32 siteListTextNum = 0; // excerpt length; below 1 means 300
    QString siteName;
    QString siteDes;
    QString siteShareCode;
    QString siteHeader;
    QString siteOther;
    QString siteMainMenuData; // JSON
    QString siteExtDef;       // JSON
    QString siteExtValue;     // JSON
    QString sitePostExtDef;   // JSON
    bool isEnableLaTeX = false;
    bool isEnableChart = false;

    QString ckRecordUUID() const override;

    // Document orders (`sortType`): 0 newest on top, 1 oldest on top, 2 custom (by `sort`),
    // 3 title ascending, 4 title descending, 5 modified newest first, 6 modified oldest first.
    // Each order number to its menu title.
    static QMap<qint64, QString> dicListOrderTypeTagNameMaps();
    // The order numbers in menu order.
    static QList<qint64> listOrderTypesSorted();
};
