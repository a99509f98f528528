#pragma once

#include "export/site/SiteTheme.h"
#include "export/site/SiteVariables.h"
#include "export/site/template/SiteTemplateErrorDelegate.h"
#include "library/QMRCatTreeItem.h"
#include "library/QMRDBCat.h"
#include "library/QMRLibraryListDataItem.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMRDBManager;
class SiteDateFormats;

namespace velto::platform {
class Clock;
}
namespace velto::site {
class SiteTemplateEngine;
}

// Everything a site build needs, taken on the main thread before the build runs elsewhere: the
// site's record and tree node (copies), the folders, the render's settings and a clock.
struct SiteBuildEnvironment {
    QMRCatTreeItem::Ptr cat;                  // the site category's node (a deep copy)
    QMRDBCat site;                            // its record
    std::shared_ptr<QMRDBManager> dbManager;  // safe from any queue
    QString outputRootFolder;                 // the root of every site's output folder
    QString libraryFolder;                    // holds docs and metadata
    QString userThemesFolder;                 // the user's site themes
    QString bundledThemesFolder;              // the site themes among the resources
    QString chartAssetsFolder;                // the resources' chart scripts (empty: none)
    SiteScriptOptions scriptOptions;
    const velto::platform::Clock *clock = nullptr; // the system clock when null
    QString localeName;                       // empty: the user's
    QString timeZoneId;                       // empty: the system's
    // Renders Markdown to HTML (render type 0) and fills the render information; the library's
    // export render by default.
    std::function<QString(const QString &markdown, QMRMarkdownToHTMLInfo *info)> render;

    // The snapshot of a site category (main thread): a deep copy of its node (two levels of
    // children are all a build reads), its record with the output folder name settled (and
    // saved when new, QMRSiteBuilder::setupBuildPath), and the folders given.
    static SiteBuildEnvironment forSite(const QMRCatTreeItem::Ptr &node, const std::shared_ptr<QMRDBManager> &manager,
                                        const QString &libraryFolder, const QString &outputRootFolder,
                                        const QString &userThemesFolder, const QString &bundledThemesFolder);
};

// A file-system failure of a build: what it was done to, and why it failed.
struct SiteBuildFileError {
    QString path;
    QString reason;
};

// Turns a site category (a top-level category of kind 11) into a folder of HTML pages, feeds and
// a sitemap: every live document filed in the category or below it is rendered once, then the
// theme's templates are filled for the post pages, the paged lists, the category, tag and
// archive pages, the pages with the home page, the feeds and the sitemap.
//
// Made on the main thread from a snapshot; buildSiteWithType() runs on the caller's queue,
// touches no widget and posts nothing. One builder serves one build.
//
// Nothing is written, copied or deleted outside the site's output folder (itself inside the
// output root): every target is checked against the canonical folders first, and file names
// made from names the user typed go through SiteFileName.
class QMRSiteBuilder : public velto::site::SiteTemplateErrorDelegate
{
public:
    static constexpr int kRecentPostsCount = 20;
    static constexpr int kDefaultExcerptLength = 300;

    explicit QMRSiteBuilder(SiteBuildEnvironment environment);
    ~QMRSiteBuilder() override;
    QMRSiteBuilder(const QMRSiteBuilder &) = delete;
    QMRSiteBuilder &operator=(const QMRSiteBuilder &) = delete;

    // The output folder name of a site (main thread, before a build): the stored `siteBuildPath`
    // when it is one safe path component; else the site's name made safe (its identifier when
    // empty), numbered "-1", "-1-2", … until no other top-level category's folder has that name.
    // A new name is stored in the record and saved. `siblings` are the other top-level
    // categories' records, in the tree's order.
    static QString setupBuildPath(QMRDBManager &manager, QMRDBCat &site, const QList<QMRDBCat> &siblings);
    // Whether a stored folder name can be used as it is.
    static bool isUsableBuildPath(const QString &buildPath);

    // 0 builds incrementally; anything else clears the output first and copies everything again.
    // False when a template error stopped the build, the output folder could not be used, or a
    // file could not be written, copied or deleted (fileErrors()).
    bool buildSiteWithType(quint64 type);

    const QStringList &errorArray() const { return m_errorArray; }
    void setErrorArray(const QStringList &errors) { m_errorArray = errors; }
    // File-system failures of the last build (folders, writes, deletes, copies).
    const QList<SiteBuildFileError> &fileErrors() const { return m_fileErrors; }

    QString outputFolder() const { return m_outputFolder; }
    QString skinFolder() const { return m_theme.skinURL(); }
    const SiteTheme::Config &config() const { return m_theme.config(); }
    // How many documents were rendered by the last build (each at most once).
    int renderedDocumentCount() const { return m_renderCount; }

    // The text-only excerpt: at most `length` UTF-16 units, never ending inside a character
    // (a surrogate pair or a combining sequence) or inside a character entity ("&…;").
    static QString cutExcerpt(const QString &text, int length);
    // The post order of a site: `sortType` 0-6, anything else as 0, pinned posts first. Order 2
    // lists the posts grouped by category (needs the manager and the site's identifier).
    static QList<QMRLibraryListDataItem::Ptr> sortPosts(const QList<QMRLibraryListDataItem::Ptr> &posts, qint64 sortType,
                                                       QMRDBManager *manager, qint64 siteUUID);
    // The file names of the categories: set ones reserved first, then every category without one
    // named after itself, numbered against all names taken ("News", "News-1", "News-1-2").
    static QHash<qint64, QString> categoryFileNames(const QList<std::shared_ptr<const QMRDBCat>> &categories);

    // SiteTemplateErrorDelegate
    void templateError(const QString &message, const QString &templateName, int line) override;

private:
    struct Post {
        QVariantMap dictionary;
        QMRMarkdownToHTMLInfo info;
    };

    // Preparation
    bool prepareOutputFolder();
    void clearOutputFolder();
    void copyAssets();
    QMRLibraryListDataItem::Ptr libraryListDataItemWithDBArticle(const std::shared_ptr<QMRDBArticle> &art);
    QString readTitle(qint64 uuid) const;

    // Posts
    const Post &setupPostDictionary(const QMRLibraryListDataItem::Ptr &item, QMRMarkdownToHTMLInfo *info);
    QVariantMap fetchPostDictionaryByArt(const QMRLibraryListDataItem::Ptr &item) const;
    QString replaceLibraryLinkToStaticWebsiteLink(const QString &markdown) const;
    QString replaceLocalImageToRemoteImageService(const QString &html, const QMRLibraryListDataItem::Ptr &item,
                                                  QVariantMap &extDic) const;
    QString createPostURLByArticles(const QMRLibraryListDataItem::Ptr &item, bool isEscapes) const;
    QVariantList createCategoriesListsWithArticles(const QMRLibraryListDataItem::Ptr &item) const;
    QVariantList createTagsListsWithArticles(const QMRLibraryListDataItem::Ptr &item) const;
    QString categoryFileName(qint64 catUUID) const;
    QString categoryLink(qint64 catUUID) const;
    bool isSiteCategory(qint64 catUUID) const;

    // Lists
    void setupArchives();
    void setupIndexes();
    void setupSiteLists();
    QVariantMap baseSiteInfoDictionary() const;
    QVariantMap setupPrevAndNextPosts(const QMRLibraryListDataItem::Ptr &item) const;
    QString setupPageTitle(const QString &title) const;

    // Outputs
    void setupPostMedia(const QMRLibraryListDataItem::Ptr &item);
    void createArtPageFile(const QMRLibraryListDataItem::Ptr &item, const Post *post);
    void createCategoriesHTMLByArticles(const QList<QMRLibraryListDataItem::Ptr> &posts,
                                        const std::shared_ptr<const QMRDBCat> &cat, const QVariantMap *treeNode,
                                        bool isCreatePostPage);
    void createCategoryPageString(const std::shared_ptr<const QMRDBCat> &cat,
                                  const QList<QMRLibraryListDataItem::Ptr> &posts, const QVariantMap *treeNode,
                                  int pageIndex, int totalPage, bool isCreatePostPage);
    void createTagsPages();
    void createPagesHTMLByArticles(const QList<QMRLibraryListDataItem::Ptr> &pages, bool isCopyMedia);
    bool writeFeeds();
    bool writeArchives();
    QString doBuildSitePageByVars(const QVariantMap &variables, const QString &templateText,
                                  const QString &templateName);

    // Files, all confined to the output folder
    bool isConfined(const QString &path) const;
    bool writeOutputFile(const QString &fileName, const QString &text);
    void copyIntoOutput(const QString &source, const QString &target);
    bool makeOutputFolder(const QString &path);
    void fileError(const QString &path, const QString &reason);

    SiteBuildEnvironment m_env;
    const velto::platform::Clock &m_clock;
    SiteTheme m_theme;
    std::unique_ptr<SiteDateFormats> m_dates;
    std::unique_ptr<velto::site::SiteTemplateEngine> m_engine;

    QString m_docsFolder;
    QString m_docsMediaFolder;
    QString m_metadataFolder;
    QString m_outputFolder;
    QString m_outputMediaFolder;
    QString m_canonicalOutput;
    QDateTime m_lastBuildDate;

    QList<std::shared_ptr<const QMRDBCat>> m_allCategories;
    QHash<qint64, std::shared_ptr<const QMRDBCat>> m_catByUUID;
    QHash<qint64, QString> m_catFileNames;
    QSet<qint64> m_siteCategoryIDs; // the site and every category below it

    bool m_isClearAndRebuildAll = false;
    QList<QMRLibraryListDataItem::Ptr> m_allArticlesPosts;
    QHash<qint64, int> m_postIndex;
    QHash<qint64, QMRLibraryListDataItem::Ptr> m_dicAllPostsAndPagesUUIDMap;
    QHash<qint64, Post> m_postDicCaches;
    Post m_emptyPost;
    QMRDBManager::ArticleLinksMap m_dicCats;
    QMRDBManager::ArticleLinksMap m_dicTags;

    SiteLists m_lists;
    QVariantList m_archivesArticlesDataArray;
    QHash<qint64, QVariantMap> m_archiveByUUID;
    QStringList m_tagOrder;
    QHash<QString, QList<QMRLibraryListDataItem::Ptr>> m_tagPosts;
    QHash<qint64, QVariantList> m_catDirectEntries;
    QHash<qint64, QList<QMRLibraryListDataItem::Ptr>> m_catPosts;
    QHash<qint64, QVariantMap> m_treeNodeByCat;
    QList<qint64> m_feedCategories;
    QVariantList m_feedPosts;

    QStringList m_errorArray;
    QList<SiteBuildFileError> m_fileErrors;
    int m_renderCount = 0;
};
