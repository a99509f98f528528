/*
 * Turns a site's Markdown documents and a theme's templates into a folder of static HTML and XML.
 * buildSiteWithType drives a fixed sequence: output folder and assets, documents from the
 * database, archive entries, indexes and shared lists, then feeds, posts, lists, archives, sitemap
 * and last the pages. Later steps read members that earlier ones fill, and setupPostDictionary
 * caches rendered documents so that the outputs showing one share a single render. File writes go
 * through isConfined, which holds them below the canonical output folder. Template errors gather
 * in m_errorArray and hold back rendered HTML files; file errors gather in m_fileErrors.
 */
#include "export/site/QMRSiteBuilder.h"

#include "export/site/ImageUploadRecord.h"
#include "export/site/SiteChartScripts.h"
#include "export/site/SiteDateFormats.h"
#include "export/site/SiteExtensionValues.h"
#include "export/site/SiteFileName.h"
#include "export/site/template/SiteTemplateEngine.h"
#include "foundation/helpers/StringHelpers.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "markdown/second_engine/wrap/MarkdownWrap.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/IcuRegex.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

using velto::platform::Files;
using velto::platform::IcuRegex;

namespace {

const QString kMoreMarker = QStringLiteral("<!-- more -->");

// Both paths must already be canonical. The added slash keeps neighbours apart: "/out/blog2/a"
// starts with "/out/blog" but is not inside it. An empty folder contains nothing, so an output
// folder that was not resolved admits no path.
bool isInside(const QString &canonicalPath, const QString &canonicalFolder)
{
    return !canonicalFolder.isEmpty() &&
           (canonicalPath == canonicalFolder || canonicalPath.startsWith(canonicalFolder + QLatin1Char('/')));
}

// The canonical form of a path that may not exist yet: its deepest existing ancestor made
// canonical, the missing rest appended.
QString canonicalOfPossiblyMissing(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    // Climbs until something exists. With only "/out/blog" on disk, "/out/blog/media/12" leaves
    // existing at "/out/blog" and rest as "media", "12"; the loop below joins them again, giving
    // "/srv/b/media/12" if "/out/blog" is a link to "/srv/b". A dangling link also ends the climb,
    // and its empty canonical path then makes the whole result empty.
    while (!existing.isEmpty() && !QFileInfo(existing).exists() && !QFileInfo(existing).isSymLink()) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QString();
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    for (const QString &part : rest) {
        // The missing parts are joined as plain text, so a dot part here could make the result
        // name another place than it appears to. Such a path gets no canonical form.
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return QString();
        canonical += (canonical.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
    }
    return canonical;
}

bool isIndexName(const QString &docName)
{
    return docName.toLower() == QLatin1String("index");
}

} // namespace

namespace {

// A copy of a category node with copies of its category children (the build's view of the tree
// stays as it was while the sidebar changes).
QMRCatTreeItem::Ptr deepCopy(const QMRCatTreeItem::Ptr &node, const QMRCatTreeItem::Ptr &parent, int depth)
{
    auto copy = std::make_shared<QMRCatTreeItem>();
    copy->uuid = node->uuid;
    copy->name = node->name;
    copy->catType = node->catType;
    copy->sort = node->sort;
    copy->level = node->level;
    copy->parent = parent;
    // The site node has depth 0 and nodes at depth 64 are copied without their children, so the
    // recursion ends even if the tree led back into itself.
    if (depth < 64) {
        for (const auto &child : node->catChildren())
            copy->children.append(deepCopy(child, copy, depth + 1));
    }
    return copy;
}

} // namespace

// Gathers what a build needs before it starts. The category tree and the site's record are copies,
// while the manager stays the live one and is read again by the builder. Without a node or a
// manager only the manager and the folders are filled in.
SiteBuildEnvironment SiteBuildEnvironment::forSite(const QMRCatTreeItem::Ptr &node,
                                                   const std::shared_ptr<QMRDBManager> &manager,
                                                   const QString &libraryFolder, const QString &outputRootFolder,
                                                   const QString &userThemesFolder, const QString &bundledThemesFolder)
{
    SiteBuildEnvironment env;
    env.dbManager = manager;
    env.libraryFolder = libraryFolder;
    env.outputRootFolder = outputRootFolder;
    env.userThemesFolder = userThemesFolder;
    env.bundledThemesFolder = bundledThemesFolder;
    if (!node || !manager)
        return env;
    env.cat = deepCopy(node, nullptr, 0);
    if (const auto record = manager->itemDBCatWithUUID(node->uuid))
        env.site = *record;
    QList<QMRDBCat> siblings;
    for (const auto &top : manager->getAllItemDBCatTree()) {
        if (top->uuid == node->uuid)
            continue;
        if (const auto record = manager->itemDBCatWithUUID(top->uuid))
            siblings.append(*record);
    }
    // Fills env.site.siteBuildPath, choosing and saving a name when the record has no usable one.
    // The builder's constructor forms its output folder from that field, so this has to happen
    // before a builder is made.
    QMRSiteBuilder::setupBuildPath(*manager, env.site, siblings);
    return env;
}

// Prepares what stays fixed during a build: clock, theme, date formats, engine, source and output
// folders, and the category lookups. The theme's error callback captures this and the engine gets
// this as its delegate, so the builder must stay at its address while they are in use.
QMRSiteBuilder::QMRSiteBuilder(SiteBuildEnvironment environment)
    : m_env(std::move(environment))
    , m_clock(m_env.clock ? *m_env.clock : velto::platform::Clock::system())
    , m_theme(SiteTheme::siteThemeFolder(m_env.site.siteSkinName, m_env.userThemesFolder, m_env.bundledThemesFolder),
              [this](const QString &message) { m_errorArray.append(message); })
{
    if (!m_env.render) {
        m_env.render = [](const QString &markdown, QMRMarkdownToHTMLInfo *info) {
            return MarkdownWrap::markdownCMarkToHtml(markdown, 0, info);
        };
    }
    // A stored value of 1000 or less counts as no recorded build, and the current time stands in:
    // 0 gives now, 1700000000 gives that second. Incremental builds compare documents'
    // modification dates with this to decide whose media to copy.
    m_lastBuildDate = m_env.site.siteLastBuildDate > 1000 ? QDateTime::fromSecsSinceEpoch(m_env.site.siteLastBuildDate)
                                                          : m_clock.now();
    m_dates = std::make_unique<SiteDateFormats>(m_env.site.siteDateFormat, m_env.localeName, m_env.timeZoneId);
    m_engine = std::make_unique<velto::site::SiteTemplateEngine>(m_clock, m_dates->machineFormatter(),
                                                                 m_env.localeName, m_env.timeZoneId);
    m_engine->setDelegate(this);
    m_theme.setupSiteConfigVars();

    const QDir library(m_env.libraryFolder);
    m_docsFolder = library.filePath(QStringLiteral("docs"));
    m_docsMediaFolder = QDir(m_docsFolder).filePath(QStringLiteral("media"));
    m_metadataFolder = library.filePath(QStringLiteral("metadata"));
    // With an unusable name or no root, m_outputFolder stays empty, and prepareOutputFolder then
    // refuses the build instead of writing to a path made from half the parts.
    if (isUsableBuildPath(m_env.site.siteBuildPath) && !m_env.outputRootFolder.isEmpty()) {
        m_outputFolder = QDir::cleanPath(m_env.outputRootFolder) + QLatin1Char('/') + m_env.site.siteBuildPath;
        m_outputMediaFolder = m_outputFolder + QStringLiteral("/media");
    }
    if (m_env.dbManager) {
        m_allCategories = m_env.dbManager->allDBCatChildItemsWidthCatUUID(m_env.site.uuid);
        for (const auto &cat : std::as_const(m_allCategories)) {
            m_catByUUID.insert(cat->uuid, cat);
            m_siteCategoryIDs.insert(cat->uuid);
        }
    }
    // The site counts among its own category ids so that setupIndexes can follow parents up to it.
    // It is not added to m_catByUUID here, which holds the categories the manager returned.
    m_siteCategoryIDs.insert(m_env.site.uuid);
}

QMRSiteBuilder::~QMRSiteBuilder() = default;

// ---------------------------------------------------------------------------------------------
// Output folder name

bool QMRSiteBuilder::isUsableBuildPath(const QString &buildPath)
{
    // A name is usable when safeName would leave it unchanged. A stored name that would need
    // altering is treated like a missing one, and setupBuildPath chooses anew.
    return !buildPath.isEmpty() && SiteFileName::safeName(buildPath, QString()) == buildPath;
}

QString QMRSiteBuilder::setupBuildPath(QMRDBManager &manager, QMRDBCat &site, const QList<QMRDBCat> &siblings)
{
    if (isUsableBuildPath(site.siteBuildPath))
        return site.siteBuildPath;
    QString candidate = SiteFileName::safeName(site.name, QString::number(site.uuid));
    // Visit the siblings until a whole pass finds no folder of that name: one pass would give
    // "Blog-1" beside a later "Blog-1", and two sites would share (and clear) one folder.
    int number = 1;
    for (bool changed = true; changed;) {
        changed = false;
        for (const QMRDBCat &sibling : siblings) {
            if (sibling.uuid != site.uuid && sibling.siteBuildPath == candidate) {
                // With siblings "Blog-1" and then "Blog", a site "Blog" becomes "Blog-1" in the
                // first pass and "Blog-1-2" in the second, and the third changes nothing, provided
                // safeName leaves these names alone. The number grows across passes, so a suffix
                // is not tried twice.
                candidate = SiteFileName::safeName(candidate + QLatin1Char('-') + QString::number(number++),
                                                   QString::number(site.uuid));
                changed = true;
            }
        }
    }
    // Kept in the record so that the next build returns early above and uses the same folder, even
    // if the site has been renamed since.
    site.siteBuildPath = candidate;
    manager.saveItemDBCat(site);
    return candidate;
}

// ---------------------------------------------------------------------------------------------
// Files

void QMRSiteBuilder::fileError(const QString &path, const QString &reason)
{
    m_fileErrors.append({path, reason});
}

// Refuses the output folder itself as well as what lies outside it. Links on the way are resolved
// first, so a folder in the output that links elsewhere does not count as inside.
// m_canonicalOutput comes from prepareOutputFolder; until that has succeeded once it is empty and
// each path is refused.
bool QMRSiteBuilder::isConfined(const QString &path) const
{
    const QString canonical = canonicalOfPossiblyMissing(path);
    return !canonical.isEmpty() && canonical != m_canonicalOutput && isInside(canonical, m_canonicalOutput);
}

bool QMRSiteBuilder::makeOutputFolder(const QString &path)
{
    if (!isConfined(path)) {
        fileError(path, QStringLiteral("outside the site's output folder"));
        return false;
    }
    if (const auto outcome = Files::createFolder(path); !outcome) {
        fileError(path, outcome.error());
        return false;
    }
    return true;
}

bool QMRSiteBuilder::writeOutputFile(const QString &fileName, const QString &text)
{
    const QString path = m_outputFolder + QLatin1Char('/') + fileName;
    if (!isConfined(path)) {
        fileError(path, QStringLiteral("outside the site's output folder"));
        return false;
    }
    // A link in the output is replaced, never written through.
    const QFileInfo info(path);
    if (info.isSymLink() && !QFile::remove(path)) {
        fileError(path, QStringLiteral("cannot replace the link"));
        return false;
    }
    QFile file(path);
    const QByteArray data = text.toUtf8();
    // flush() is part of the test because a full disk may show only when the buffer is written
    // out. Opening already truncates, so a failure after it can leave an empty or partial file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() || !file.flush()) {
        fileError(path, file.errorString());
        return false;
    }
    return true;
}

void QMRSiteBuilder::copyIntoOutput(const QString &source, const QString &target)
{
    if (!isConfined(target)) {
        fileError(target, QStringLiteral("outside the site's output folder"));
        return;
    }
    if (const auto outcome = Files::copy(source, target, Files::ExistingTarget::Keep); !outcome)
        fileError(target, outcome.error());
}

// Checks the root, makes the site's folder if needed and only then resolves it, because
// canonicalFilePath() is empty for a path that does not exist. The root is not created: a missing
// one, such as an unmounted disk, stops the build. Success leaves m_canonicalOutput set, which the
// confinement checks rely on.
bool QMRSiteBuilder::prepareOutputFolder()
{
    if (m_outputFolder.isEmpty()) {
        m_errorArray.append(QStringLiteral("The site has no output folder."));
        return false;
    }
    const QString canonicalRoot = QFileInfo(m_env.outputRootFolder).canonicalFilePath();
    if (canonicalRoot.isEmpty()) {
        m_errorArray.append(QStringLiteral("The site output folder \"%1\" does not exist.").arg(m_env.outputRootFolder));
        return false;
    }
    if (!QFileInfo(m_outputFolder).exists() || !QFileInfo(m_outputFolder).isDir()) {
        // A new folder holds no theme assets and no media of unchanged documents, and an
        // incremental build would leave them out. Raising the flag here makes the rest of the
        // build a full one, whatever type was asked for.
        m_isClearAndRebuildAll = true;
        if (QFileInfo(m_outputFolder).isSymLink() || QFileInfo(m_outputFolder).exists()) {
            m_errorArray.append(QStringLiteral("The site output folder \"%1\" is not a folder.").arg(m_outputFolder));
            return false;
        }
        if (const auto outcome = Files::createFolder(m_outputFolder); !outcome) {
            fileError(m_outputFolder, outcome.error());
            m_errorArray.append(
                QStringLiteral("The site output folder \"%1\" cannot be made: %2").arg(m_outputFolder, outcome.error()));
            return false;
        }
    }
    m_canonicalOutput = QFileInfo(m_outputFolder).canonicalFilePath();
    // Equality needs its own test because isInside accepts the folder itself. A site folder that
    // resolves to the root would let clearOutputFolder delete in the folder that holds the sites'
    // outputs.
    if (m_canonicalOutput.isEmpty() || m_canonicalOutput == canonicalRoot || !isInside(m_canonicalOutput, canonicalRoot)) {
        m_errorArray.append(
            QStringLiteral("The site output folder \"%1\" lies outside the site output root.").arg(m_outputFolder));
        m_canonicalOutput.clear();
        return false;
    }
    return true;
}

void QMRSiteBuilder::clearOutputFolder()
{
    QDir output(m_outputFolder);
    const auto entries = output.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString suffix = entry.suffix().toLower();
        const QString name = entry.fileName().toLower();
        // Only top-level entries ending in .xml or .html and those named asset or media go;
        // others, such as robots.txt or a .git folder, stay. Names are compared in lower case, so
        // "Index.HTML" is removed too.
        if (suffix != QLatin1String("xml") && suffix != QLatin1String("html") && name != QLatin1String("asset") &&
            name != QLatin1String("media"))
            continue;
        const QString path = output.filePath(entry.fileName());
        if (entry.isSymLink()) {
            // The link goes; what it points at stays.
            if (!QFile::remove(path))
                fileError(path, QStringLiteral("cannot remove the link"));
            continue;
        }
        if (const auto outcome = Files::remove(path); !outcome)
            fileError(path, outcome.error());
    }
}

void QMRSiteBuilder::copyAssets()
{
    const QString assetFolder = QDir(m_theme.skinURL()).filePath(QStringLiteral("asset"));
    // Theme assets are copied in full builds alone, so a changed theme file needs a full build to
    // reach the output.
    if (m_isClearAndRebuildAll && QFileInfo(assetFolder).isDir())
        copyIntoOutput(assetFolder, m_outputFolder + QStringLiteral("/asset"));
    if (m_env.site.isEnableChart && !m_env.chartAssetsFolder.isEmpty() && QFileInfo(m_env.chartAssetsFolder).isDir()) {
        // Chart assets are tried at every build, so switching charts on takes effect without a
        // full one. The asset folder is made first because the theme may have none.
        if (makeOutputFolder(m_outputFolder + QStringLiteral("/asset")))
            copyIntoOutput(m_env.chartAssetsFolder, m_outputFolder + QStringLiteral("/asset/chart"));
    }
}

// Copies two kinds of media: the files in the document's own folder under docs/media, and those
// elsewhere in docs that the document refers to. Names already in the output are left alone in
// both, so a repeated build adds only new names, and a file replaced under the same name needs a
// full build, which clears the media folder.
void QMRSiteBuilder::setupPostMedia(const QMRLibraryListDataItem::Ptr &item)
{
    const qint64 uuid = item->documentUUID();
    const QString source = QDir(m_docsMediaFolder).filePath(QString::number(uuid));
    const auto entries = Files::list(source, true);
    if (entries && !entries->isEmpty()) {
        const QString target = m_outputMediaFolder + QLatin1Char('/') + QString::number(uuid);
        if (makeOutputFolder(target)) {
            for (const QString &name : *entries) {
                const QString destination = target + QLatin1Char('/') + name;
                // exists() follows links and is false for a dangling one, hence the second test: a
                // link at the destination counts as taken in either state.
                if (!QFileInfo::exists(destination) && !QFileInfo(destination).isSymLink())
                    copyIntoOutput(source + QLatin1Char('/') + name, destination);
            }
        }
    }
    // Other media lie outside the document's folder but inside docs; anything else is skipped.
    for (const QString &relative : item->art->fetchOtherMediaArr()) {
        const auto sourcePath = QMRDBArticle::otherMediaPathInDocs(m_docsFolder, relative);
        if (!sourcePath || !QFileInfo::exists(*sourcePath))
            continue;
        // The path below docs is kept below the output, so "files/a.png" in docs lands at
        // "files/a.png" in the output and relative addresses go on working.
        const QString relativeClean = QDir(m_docsFolder).relativeFilePath(*sourcePath);
        const QString destination = m_outputFolder + QLatin1Char('/') + relativeClean;
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
            continue;
        if (makeOutputFolder(QFileInfo(destination).path()))
            copyIntoOutput(*sourcePath, destination);
    }
}

// ---------------------------------------------------------------------------------------------
// Documents

QString QMRSiteBuilder::readTitle(qint64 uuid) const
{
    // The title is the document's first line, not a database field. "##  Plan " loses its two
    // hashes, then one space, then the blanks at both ends, and gives "Plan"; "#Plan" gives "Plan"
    // as well. A file that cannot be opened gives the localized "Untitled", while an empty first
    // line gives an empty title.
    QFile file(QDir(m_docsFolder).filePath(QString::number(uuid) + QStringLiteral(".md")));
    if (!file.open(QIODevice::ReadOnly))
        return velto::platform::localizedString(QStringLiteral("Untitled"));
    // The limit keeps a large file without line breaks from being read whole just for its title;
    // such a line is cut at the limit.
    QString line = QString::fromUtf8(file.readLine(64 * 1024));
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    int hashes = 0;
    while (hashes < line.size() && line.at(hashes) == QLatin1Char('#'))
        ++hashes;
    if (hashes > 0) {
        line = line.mid(hashes);
        if (line.startsWith(QLatin1Char(' ')))
            line = line.mid(1);
    }
    int begin = 0, end = line.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(line.at(begin)))
        ++begin;
    while (end > begin && blank(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

QMRLibraryListDataItem::Ptr QMRSiteBuilder::libraryListDataItemWithDBArticle(const std::shared_ptr<QMRDBArticle> &art)
{
    auto item = QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(art, m_dicCats, m_dicTags);
    item->title = readTitle(art->uuid);
    return item;
}

// Names page 0 of the category's list. A category without an entry in m_catFileNames passes an
// empty base, with its uuid as the fallback. The map must be filled before the first link is made,
// or links and files would be named differently.
QString QMRSiteBuilder::categoryFileName(qint64 catUUID) const
{
    return SiteFileName::listFileName(m_catFileNames.value(catUUID), QString::number(catUUID), 0);
}

QString QMRSiteBuilder::categoryLink(qint64 catUUID) const
{
    return SiteFileName::link(categoryFileName(catUUID));
}

bool QMRSiteBuilder::isSiteCategory(qint64 catUUID) const
{
    return catUUID == m_env.site.uuid;
}

// The escaped form is for addresses inside pages, the plain one for the file on disk. Both start
// from the same postFileName, so a change to the naming reaches links and files together.
QString QMRSiteBuilder::createPostURLByArticles(const QMRLibraryListDataItem::Ptr &item, bool isEscapes) const
{
    const QString fileName = SiteFileName::postFileName(item->art->docName, item->art->uuid);
    return isEscapes ? SiteFileName::link(fileName) : fileName;
}

QVariantList QMRSiteBuilder::createCategoriesListsWithArticles(const QMRLibraryListDataItem::Ptr &item) const
{
    QVariantList list;
    for (qint64 catUUID : item->catsIIDS) {
        const auto cat = m_catByUUID.value(catUUID);
        // Categories that are not in m_catByUUID are left out, since this build writes no list for
        // them. The site's own record is skipped because it stands for the whole site.
        if (!cat || isSiteCategory(catUUID))
            continue;
        list.append(QVariantMap{{QStringLiteral("name"), cat->name}, {QStringLiteral("url"), categoryLink(catUUID)}});
    }
    return list;
}

QVariantList QMRSiteBuilder::createTagsListsWithArticles(const QMRLibraryListDataItem::Ptr &item) const
{
    QVariantList list;
    for (const QString &tag : item->tags) {
        list.append(QVariantMap{{QStringLiteral("name"), tag},
                                {QStringLiteral("url"), SiteFileName::link(SiteFileName::tagFileName(tag))}});
    }
    return list;
}

QVariantMap QMRSiteBuilder::fetchPostDictionaryByArt(const QMRLibraryListDataItem::Ptr &item) const
{
    QVariantMap values;
    SiteExtensionValues::insertTemplateVariables(values, item->art->postExtValue);
    return values;
}

// Turns links between library documents into links between the site's files. It needs
// m_dicAllPostsAndPagesUUIDMap complete: a target that is not yet in the map would keep its
// library address in the output.
QString QMRSiteBuilder::replaceLibraryLinkToStaticWebsiteLink(const QString &markdown) const
{
    static const IcuRegex link(QStringLiteral("zovazezi://([0-9]{10,20})"), IcuRegex::CaseInsensitive);
    const auto matches = link.matches(markdown);
    if (matches.isEmpty())
        return markdown;
    QString result;
    result.reserve(markdown.size());
    qsizetype copied = 0;
    for (const auto &match : matches) {
        bool ok = false;
        // The pattern lets through more digits than a qint64 can hold: 99999999999999999999 makes
        // ok false, and the link is left as it is.
        const qint64 uuid = match.captured(markdown, 1).toLongLong(&ok);
        const auto target = ok && uuid > 0 ? m_dicAllPostsAndPagesUUIDMap.value(uuid) : nullptr;
        // copied is not moved here, so a link without a target goes over unchanged with the next
        // stretch of text or with the final rest.
        if (!target)
            continue;
        result += QStringView(markdown).mid(copied, match.range().location - copied);
        result += createPostURLByArticles(target, true);
        copied = match.range().end();
    }
    result += QStringView(markdown).mid(copied);
    return result;
}

QString QMRSiteBuilder::replaceLocalImageToRemoteImageService(const QString &html,
                                                              const QMRLibraryListDataItem::Ptr &item,
                                                              QVariantMap &extDic) const
{
    // Only a service key is a key: an icon name stored in the same field is not.
    static const IcuRegex serviceKey(QStringLiteral("^[0-9A-F]{32}$"));
    const QString key = m_env.site.siteFavicon;
    if (key.isEmpty() || !serviceKey.firstMatch(key))
        return html;
    const auto entries = ImageUploadRecord::entriesForService(m_metadataFolder, item->documentUUID(), key);
    if (entries.isEmpty())
        return html;
    QString result = html;
    for (const auto &entry : entries) {
        // The local address may appear percent-encoded or plain, as in "a%20b.png" and "a b.png",
        // so both forms are looked for, here in the extension values and below in the HTML.
        const QString decoded = QUrl::fromPercentEncoding(entry.localURL.toUtf8());
        for (auto it = extDic.begin(); it != extDic.end(); ++it) {
            const QString value = it.value().toString();
            // extDic is changed in place on purpose: setupPostDictionary copies these values into
            // the template dictionary after this call, so they point at the same remote files as
            // the HTML.
            if (value == entry.localURL || value == decoded)
                it.value() = entry.remoteURL;
        }
        // Including the equals sign and both quotes limits the replacement to whole attribute
        // values. A longer address that merely begins with the local one, or the same text in a
        // paragraph, is not touched.
        const QString remote = QStringLiteral("=\"") + entry.remoteURL + QLatin1Char('"');
        const QString local = QStringLiteral("=\"") + entry.localURL + QLatin1Char('"');
        result.replace(local, remote, Qt::CaseInsensitive);
        const QString localDecoded = QUrl::fromPercentEncoding(local.toUtf8());
        result.replace(localDecoded, remote, Qt::CaseInsensitive);
    }
    return result;
}

// Shortens plain text to at most length UTF-16 units, moving the cut left where it would split
// something. Text that already fits, or a negative length, comes back whole.
QString QMRSiteBuilder::cutExcerpt(const QString &text, int length)
{
    if (length < 0 || text.size() <= length)
        return text;
    qsizetype cut = length;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // A cut inside a character moves to its start: for "ab" followed by an emoji of two units and
    // length 3, position 3 is no boundary, so the cut becomes 2 and the emoji is dropped whole.
    graphemes.setPosition(cut);
    if (!graphemes.isAtBoundary())
        cut = std::max<qsizetype>(0, graphemes.toPreviousBoundary());
    // Never inside a character entity: "&" followed by up to 32 entity characters and no ";".
    const qsizetype amp = text.lastIndexOf(QLatin1Char('&'), cut - 1);
    // For "Tom &amp; Jerry" and length 6 the cut falls after "&a": amp is 4, the semicolon is at
    // 8, and the characters between are all letters, so the cut moves back to 4 and leaves "Tom ".
    // In "A & B shop" cut at 5 the space after "&" shows that it starts no entity, and the cut
    // stays.
    if (amp >= 0 && cut - amp <= 32) {
        bool isEntity = true;
        for (qsizetype i = amp + 1; i < cut; ++i) {
            const QChar c = text.at(i);
            if (!(c.isLetterOrNumber() || c == QLatin1Char('#'))) {
                isEntity = false;
                break;
            }
        }
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), cut);
        if (isEntity && semicolon >= cut && semicolon - amp <= 33) {
            bool closes = true;
            for (qsizetype i = cut; i < semicolon; ++i) {
                const QChar c = text.at(i);
                if (!(c.isLetterOrNumber() || c == QLatin1Char('#')))
                    closes = false;
            }
            if (closes && semicolon >= cut)
                cut = amp;
        }
    }
    return text.left(cut);
}

// Builds the template values of one document and caches them under its uuid. Lists, tag pages,
// feeds and the document's own page all ask here, so it is rendered once however often it appears.
// The caller's info is merged on a cache hit too; otherwise a page would lack the scripts for a
// chart first rendered for another page.
const QMRSiteBuilder::Post &QMRSiteBuilder::setupPostDictionary(const QMRLibraryListDataItem::Ptr &item,
                                                                QMRMarkdownToHTMLInfo *info)
{
    const qint64 uuid = item->documentUUID();
    if (const auto cached = m_postDicCaches.constFind(uuid); cached != m_postDicCaches.constEnd()) {
        if (info)
            cached->info.mergeToInfo(info);
        return *cached;
    }
    const QString path = QDir(m_docsFolder).filePath(QString::number(uuid) + QStringLiteral(".md"));
    QFile file(path);
    // A document without a file gives the shared empty post. It is not cached and adds nothing to
    // info.
    if (!QFileInfo::exists(path))
        return m_emptyPost;
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    // Done before rendering, while the addresses are still Markdown text, so the renderer sees
    // ordinary relative links.
    text = replaceLibraryLinkToStaticWebsiteLink(text);

    Post post;
    QVariantMap &dictionary = post.dictionary;
    QVariantMap extDic = fetchPostDictionaryByArt(item);
    QString content;
    if (!text.isEmpty()) {
        // The first line is the title that readTitle took, so the body starts at its end: "#
        // Plan", a line break and "Text" renders only the break and "Text". Both CR and LF end the
        // line. A document of one line renders an empty string.
        qsizetype lineEnd = 0;
        while (lineEnd < text.size() && text.at(lineEnd) != QLatin1Char('\n') && text.at(lineEnd) != QLatin1Char('\r'))
            ++lineEnd;
        ++m_renderCount;
        content = m_env.render(text.mid(lineEnd), &post.info);
        content = replaceLocalImageToRemoteImageService(content, item, extDic);
    }
    // Looked up before anything is inserted. desContent is what stands before the marker, or the
    // whole content when there is none, while the full content gets a span in front of the marker
    // as a target for links to the place where reading goes on.
    const qsizetype more = content.indexOf(kMoreMarker);
    QString desContent = content;
    if (more >= 0) {
        desContent = content.left(more);
        content.insert(more, QStringLiteral("<span id=\"more\"></span>"));
    }
    const int excerptLength = m_env.site.siteListTextNum < 1 ? kDefaultExcerptLength : int(m_env.site.siteListTextNum);
    const auto &art = *item->art;
    // The site's extension values go in first so that the built-in keys win: a variable named
    // "title" or "content" is overwritten below and cannot break the templates.
    for (auto it = extDic.cbegin(); it != extDic.cend(); ++it)
        dictionary.insert(it.key(), it.value());
    dictionary.insert(QStringLiteral("title"), item->title);
    dictionary.insert(QStringLiteral("content"), content);
    dictionary.insert(QStringLiteral("desContent"), desContent);
    dictionary.insert(QStringLiteral("desContentTextOnly"),
                      cutExcerpt(qmr::string::stringByRemoveAllHTMLTags(content), excerptLength));
    // Templates get a non-empty string or an empty one, so a plain test for the value tells
    // whether the document has a marker.
    dictionary.insert(QStringLiteral("readMore"), more >= 0 ? QStringLiteral("YES") : QString());
    dictionary.insert(QStringLiteral("date"), m_dates->site(art.dateArtNSDate(m_clock)));
    dictionary.insert(QStringLiteral("dateGTM"), m_dates->machine(art.dateArtNSDate(m_clock)));
    dictionary.insert(QStringLiteral("artDate"), m_dates->machine(art.dateAddNSDate(m_clock)));
    dictionary.insert(QStringLiteral("url"), createPostURLByArticles(item, true));
    dictionary.insert(QStringLiteral("cats"), createCategoriesListsWithArticles(item));
    dictionary.insert(QStringLiteral("tags"), createTagsListsWithArticles(item));
    const QMRMarkdownToHTMLInfo &flags = post.info;
    // These flags come from the render just made, so they describe this document alone. The merge
    // into the caller's info happens at the end and does not flow back into the cached post.
    if (flags.isChartOldFlowSeq || flags.isChartVIZ || flags.isChartECharts || flags.isChartPlantUML ||
        flags.isChartMermaid)
        dictionary.insert(QStringLiteral("chart_scripts"), SiteChartScripts::chartScriptsString());
    const QString yes = QStringLiteral("y");
    const std::pair<bool, const char *> chartKeys[] = {
        {flags.isChartOldFlowSeq, "chart_flowSeq"}, {flags.isChartVIZ, "chart_VIZ"},
        {flags.isChartECharts, "chart_ECharts"},    {flags.isChartMermaid, "chart_mermaid"},
        {flags.isHaveCodeBlock, "chart_codeblock"}, {flags.isHaveLaTeX, "chart_LaTeX"},
    };
    for (const auto &[set, key] : chartKeys) {
        if (set)
            dictionary.insert(QString::fromLatin1(key), yes);
    }
    if (info)
        post.info.mergeToInfo(info);
    // The reference points into the cache. Callers use it before asking for another document;
    // createCategoryPageString hands it on to createArtPageFile, which then makes no request of
    // its own. Keep to that, as a later insertion may move the entries.
    return *m_postDicCaches.insert(uuid, std::move(post));
}

// ---------------------------------------------------------------------------------------------
// Orders and names

QList<QMRLibraryListDataItem::Ptr> QMRSiteBuilder::sortPosts(const QList<QMRLibraryListDataItem::Ptr> &posts,
                                                            qint64 sortType, QMRDBManager *manager, qint64 siteUUID)
{
    // Values outside 0 to 6 fall back to 0, so a record with an unknown sort type still gets a
    // defined order.
    if (sortType < 0 || sortType > 6)
        sortType = 0;
    const auto order = QMRLibraryListDataItem::orderForSortType(sortType);
    // Type 2 orders by category, which a comparison of two documents cannot do alone, so the
    // library's grouping is run and its heading rows are dropped. Without a manager the plain sort
    // below is used.
    if (sortType == 2 && manager) {
        QMRLibraryHelper::ListRows grouped;
        QMRLibraryHelper::groupCategoryResultByDBManager(*manager, posts, grouped, order, siteUUID);
        QList<QMRLibraryListDataItem::Ptr> result;
        for (const auto &row : std::as_const(grouped)) {
            if (!row->isGroup && row->art)
                result.append(row);
        }
        return result;
    }
    QList<QMRLibraryListDataItem::Ptr> sorted = posts;
    // Stable, so documents that compare equal keep the order in which the database gave them, and
    // rebuilding does not shuffle them.
    std::stable_sort(sorted.begin(), sorted.end(), order);
    return sorted;
}

// Gives each category the base name of its list files. A docName is kept as it is, while names
// made from the category's title are made safe and distinct. A category with neither gets no
// entry, and its uuid serves as the fallback.
QHash<qint64, QString> QMRSiteBuilder::categoryFileNames(const QList<std::shared_ptr<const QMRDBCat>> &categories)
{
    QHash<qint64, QString> names;
    QSet<QString> taken;
    // Set names first, so a later set name is never also given to an earlier category.
    for (const auto &cat : categories) {
        if (!cat->docName.isEmpty()) {
            names.insert(cat->uuid, cat->docName);
            taken.insert(SiteFileName::safeName(cat->docName, QString::number(cat->uuid)));
        }
    }
    for (const auto &cat : categories) {
        if (!cat->docName.isEmpty() || cat->name.isEmpty())
            continue;
        QString candidate = SiteFileName::safeName(cat->name, QString::number(cat->uuid));
        // Three categories titled "News" without a docName get "News", "News-1" and "News-1-2", if
        // safeName leaves these alone: the third finds "News" taken, then "News-1", and the
        // counter adds to the last candidate. The order of the categories decides who keeps the
        // plain name, so a new order can change addresses.
        for (int counter = 1; taken.contains(candidate); ++counter)
            candidate = SiteFileName::safeName(candidate + QLatin1Char('-') + QString::number(counter),
                                               QString::number(cat->uuid));
        names.insert(cat->uuid, candidate);
        taken.insert(candidate);
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// Lists

void QMRSiteBuilder::setupArchives()
{
    // Works on a copy, because m_allArticlesPosts must keep the site's own order for lists and for
    // previous and next links. Archives run newest first whatever sort type the site has.
    QList<QMRLibraryListDataItem::Ptr> byDate = m_allArticlesPosts;
    std::stable_sort(byDate.begin(), byDate.end(),
                     [](const auto &a, const auto &b) { return a->art->dateArt > b->art->dateArt; });
    QString lastYear;
    for (const auto &item : std::as_const(byDate)) {
        const QDateTime date = item->art->dateArtNSDate(m_clock);
        const QString year = m_dates->year(date);
        // Extension values come first here as well, so the fixed keys below replace any of the
        // same name.
        QVariantMap entry = fetchPostDictionaryByArt(item);
        // Only the first entry of a run carries its year, so a template can print it as a heading:
        // posts of 2024, 2024 and 2023 get "2024", "" and "2023". dateYear has the year in each
        // entry.
        entry.insert(QStringLiteral("year"), year == lastYear ? QString() : year);
        lastYear = year;
        entry.insert(QStringLiteral("title"), item->title);
        entry.insert(QStringLiteral("url"), createPostURLByArticles(item, true));
        entry.insert(QStringLiteral("cats"), createCategoriesListsWithArticles(item));
        entry.insert(QStringLiteral("tags"), createTagsListsWithArticles(item));
        entry.insert(QStringLiteral("date"), m_dates->site(date));
        entry.insert(QStringLiteral("dateMonth"), m_dates->month(date));
        entry.insert(QStringLiteral("dateDay"), m_dates->day(date));
        entry.insert(QStringLiteral("dateYear"), year);
        entry.insert(QStringLiteral("dateGTM"), m_dates->machine(date));
        entry.insert(QStringLiteral("artDate"), m_dates->machine(item->art->dateAddNSDate(m_clock)));
        m_archivesArticlesDataArray.append(entry);
        // setupIndexes looks entries up here by uuid, which is why the archives have to be set up
        // before it.
        m_archiveByUUID.insert(item->documentUUID(), entry);
    }
}

void QMRSiteBuilder::setupIndexes()
{
    // Ancestors of each category inside the site, nearest first, up to the site itself.
    QHash<qint64, QList<qint64>> ancestors;
    for (const auto &cat : std::as_const(m_allCategories)) {
        QList<qint64> chain;
        QSet<qint64> seen;
        qint64 parent = cat->pid;
        // The walk ends at the site, at a parent outside it, or at one already seen, so categories
        // that name each other as parents do not hang the build. For a category B below A in site
        // S the chain of B is A, S.
        while (m_siteCategoryIDs.contains(parent) && !seen.contains(parent)) {
            seen.insert(parent);
            chain.append(parent);
            if (parent == m_env.site.uuid)
                break;
            const auto parentCat = m_catByUUID.value(parent);
            parent = parentCat ? parentCat->pid : 0;
        }
        ancestors.insert(cat->uuid, chain);
    }
    auto appendOnce = [](QList<QMRLibraryListDataItem::Ptr> &list, const QMRLibraryListDataItem::Ptr &item) {
        // Documents are taken one at a time, so a repeat for the current one is normally the last
        // entry and is found without a search. A document in both A and its child B reaches A's
        // list twice, once directly and once as an ancestor, and must count once.
        if (list.isEmpty() || list.constLast() != item) {
            if (!list.contains(item))
                list.append(item);
        }
    };
    for (const auto &item : std::as_const(m_allArticlesPosts)) {
        for (const QString &tag : item->tags) {
            auto it = m_tagPosts.find(tag);
            if (it == m_tagPosts.end()) {
                m_tagOrder.append(tag);
                it = m_tagPosts.insert(tag, {});
            }
            appendOnce(*it, item);
        }
        const auto archive = m_archiveByUUID.constFind(item->documentUUID());
        for (qint64 catUUID : item->catsIIDS) {
            if (!m_siteCategoryIDs.contains(catUUID))
                continue;
            if (archive != m_archiveByUUID.constEnd()) {
                // Direct entries hold only a category's own documents, not those of its
                // subcategories, and the tree shows them under each node. The posts lists below
                // include the subcategories.
                QVariantList &direct = m_catDirectEntries[catUUID];
                if (!direct.contains(QVariant(*archive)))
                    direct.append(*archive);
            }
            // A document placed straight under the site belongs to no category list. Its direct
            // entry is already recorded above.
            if (isSiteCategory(catUUID))
                continue;
            appendOnce(m_catPosts[catUUID], item);
            for (qint64 above : ancestors.value(catUUID))
                appendOnce(m_catPosts[above], item);
        }
    }
}

// Fills m_lists, the values shared by all templates, from the indexes made before.
// baseSiteInfoDictionary reads m_lists at each call, so this must run before the first page is
// rendered or menus and tag lists would be empty there.
void QMRSiteBuilder::setupSiteLists()
{
    const auto &config = m_theme.config();
    for (const auto &cat : std::as_const(m_allCategories)) {
        const auto posts = m_catPosts.value(cat->uuid);
        // Categories without posts are left out, as no list file is written for them and a menu
        // entry would lead nowhere.
        if (posts.isEmpty())
            continue;
        m_lists.allCategories.append(QVariantMap{{QStringLiteral("name"), cat->name},
                                                 {QStringLiteral("url"), categoryLink(cat->uuid)},
                                                 {QStringLiteral("count"), posts.size()}});
    }
    QStringList tags = m_tagOrder;
    // m_tagOrder keeps the order of first appearance and is used for writing the tag pages; the
    // sorted copy is for display.
    std::sort(tags.begin(), tags.end());
    for (const QString &tag : std::as_const(tags)) {
        m_lists.allTags.append(QVariantMap{{QStringLiteral("name"), tag},
                                           {QStringLiteral("url"), SiteFileName::link(SiteFileName::tagFileName(tag))},
                                           {QStringLiteral("count"), m_tagPosts.value(tag).size()}});
    }
    // Looks the category up without a check, so callers must first make sure that m_catByUUID has
    // the uuid; both uses below do.
    auto nodeFor = [&](qint64 uuid) {
        QVariantMap node{{QStringLiteral("name"), m_catByUUID.value(uuid)->name},
                         {QStringLiteral("url"), categoryLink(uuid)},
                         {QStringLiteral("count"), m_catPosts.value(uuid).size()},
                         {QStringLiteral("posts"),
                          config.isCreateTreeVars ? m_catDirectEntries.value(uuid) : QVariantList()}};
        return node;
    };
    if (m_env.cat) {
        // The tree has two levels: children of the site and their children. Posts from deeper
        // categories still count, since setupIndexes adds them to each ancestor. Only first-level
        // nodes go into m_treeNodeByCat.
        for (const auto &child : m_env.cat->catChildren()) {
            if (m_catPosts.value(child->uuid).isEmpty() || !m_catByUUID.contains(child->uuid))
                continue;
            QVariantMap node = nodeFor(child->uuid);
            QVariantList children;
            for (const auto &grandChild : child->catChildren()) {
                if (!m_catPosts.value(grandChild->uuid).isEmpty() && m_catByUUID.contains(grandChild->uuid))
                    children.append(nodeFor(grandChild->uuid));
            }
            node.insert(QStringLiteral("children"), children);
            m_treeNodeByCat.insert(child->uuid, node);
            m_lists.categoriesTree.append(node);
        }
    }
    const int recent = std::min<int>(kRecentPostsCount, m_allArticlesPosts.size());
    for (int i = 0; i < recent; ++i) {
        const auto &item = m_allArticlesPosts.at(i);
        m_lists.recentPosts.append(QVariantMap{{QStringLiteral("title"), item->title},
                                               {QStringLiteral("url"), createPostURLByArticles(item, true)}});
        // Feeds need absolute addresses, so without a site address neither they nor their posts
        // are prepared. These calls also fill the render cache that the later pages use.
        if (!m_env.site.siteURL.isEmpty())
            m_feedPosts.append(setupPostDictionary(item, nullptr).dictionary);
    }
}

QVariantMap QMRSiteBuilder::baseSiteInfoDictionary() const
{
    return SiteVariables::baseSiteInfoDictionary(m_env.site, m_lists, m_theme.config(), m_lastBuildDate, *m_dates);
}

QVariantMap QMRSiteBuilder::setupPrevAndNextPosts(const QMRLibraryListDataItem::Ptr &item) const
{
    QVariantMap nav;
    // Pages are not in m_postIndex and get no neighbours. With three posts, index 0 has just
    // "next", index 1 has both, and index 2 has just "prev"; the direction follows the site's sort
    // order, not the dates.
    const int index = m_postIndex.value(item->documentUUID(), -1);
    if (index < 0)
        return nav;
    auto entry = [&](const QMRLibraryListDataItem::Ptr &other) {
        return QVariantMap{{QStringLiteral("title"), other->title},
                           {QStringLiteral("url"), createPostURLByArticles(other, true)}};
    };
    if (index + 1 < m_allArticlesPosts.size())
        nav.insert(QStringLiteral("next"), entry(m_allArticlesPosts.at(index + 1)));
    if (index > 0)
        nav.insert(QStringLiteral("prev"), entry(m_allArticlesPosts.at(index - 1)));
    return nav;
}

QString QMRSiteBuilder::setupPageTitle(const QString &title) const
{
    return title.isEmpty() ? m_env.site.siteName : title + QStringLiteral(" - ") + m_env.site.siteName;
}

// ---------------------------------------------------------------------------------------------
// Outputs

void QMRSiteBuilder::templateError(const QString &message, const QString &templateName, int line)
{
    // With a template name the entry reads like "post.html:12: message". Any entry, with or
    // without a name, makes the write steps hold back their files until the next build clears the
    // list.
    m_errorArray.append(templateName.isEmpty() ? message
                                               : QStringLiteral("%1:%2: %3").arg(templateName).arg(line).arg(message));
}

QString QMRSiteBuilder::doBuildSitePageByVars(const QVariantMap &variables, const QString &templateText,
                                              const QString &templateName)
{
    return m_engine->render(templateText, variables, templateName);
}

void QMRSiteBuilder::createArtPageFile(const QMRLibraryListDataItem::Ptr &item, const Post *post)
{
    QVariantMap variables = baseSiteInfoDictionary();
    // An incremental build copies media only for documents changed since the last build, but the
    // HTML is rendered for each post, since menus, counts and neighbours may have changed without
    // the document itself changing.
    if (m_isClearAndRebuildAll || item->art->dateModifNSDate(m_clock) >= m_lastBuildDate)
        setupPostMedia(item);
    // A caller that already has the post passes it in. Only otherwise is the cache asked, which
    // keeps the caller's reference free of insertions.
    if (!post)
        post = &setupPostDictionary(item, nullptr);
    variables.insert(QStringLiteral("post"), post->dictionary);
    variables.insert(QStringLiteral("postNav"), setupPrevAndNextPosts(item));
    variables.insert(QStringLiteral("pageTitle"), setupPageTitle(item->title));
    SiteVariables::setupCommonJSSupportWithVars(variables, post->info, m_env.scriptOptions);
    QStringList categoryNames;
    // The set file names of the document's categories go to the theme, which chooses the post
    // template by them. Categories without a docName have no say.
    for (qint64 catUUID : item->catsIIDS) {
        const auto cat = m_catByUUID.value(catUUID);
        if (cat && !cat->docName.isEmpty())
            categoryNames.append(cat->docName);
    }
    const QString fileName = createPostURLByArticles(item, false);
    const QString html = doBuildSitePageByVars(variables, m_theme.postTemplateString(categoryNames), fileName);
    // Errors stay in the list for the whole build, so one broken template holds back this file and
    // the posts after it, and their earlier output is left in place in an incremental build.
    if (m_errorArray.isEmpty())
        writeOutputFile(fileName, html);
}

void QMRSiteBuilder::createCategoriesHTMLByArticles(const QList<QMRLibraryListDataItem::Ptr> &posts,
                                                    const std::shared_ptr<const QMRDBCat> &cat, const QVariantMap *treeNode,
                                                    bool isCreatePostPage)
{
    if (posts.isEmpty())
        return;
    const int size = m_env.site.sitePageSize < 1 ? int(posts.size()) : int(m_env.site.sitePageSize);
    // Rounds up: 23 posts at 10 to a page give (23 + 9) / 10 = 3 pages of 10, 10 and 3, as mid()
    // stops at the end of the list. A page size below 1 puts all posts on one page. The empty list
    // returned above, so size is never 0 here.
    const int total = int((posts.size() + size - 1) / size);
    for (int page = 0; page < total; ++page)
        createCategoryPageString(cat, posts.mid(qsizetype(page) * size, size), treeNode, page, total, isCreatePostPage);
}

// Writes one page of a list. A null cat means the list of all posts, with the file name base
// "all", the site's name as its title and an empty currentCat.
void QMRSiteBuilder::createCategoryPageString(const std::shared_ptr<const QMRDBCat> &cat,
                                              const QList<QMRLibraryListDataItem::Ptr> &posts,
                                              const QVariantMap *treeNode, int pageIndex, int totalPage,
                                              bool isCreatePostPage)
{
    QVariantMap variables = baseSiteInfoDictionary();
    QMRMarkdownToHTMLInfo info;
    QVariantList dictionaries;
    for (const auto &item : posts) {
        // info collects the flags of all posts on the page, so its scripts cover whatever any of
        // them needs.
        const Post &post = setupPostDictionary(item, &info);
        dictionaries.append(post.dictionary);
        // The list of all posts also writes the posts' own pages while each post is at hand.
        // Category lists pass false, or a post would be written again for each category.
        if (isCreatePostPage)
            createArtPageFile(item, &post);
    }
    const QString base = cat ? m_catFileNames.value(cat->uuid) : QStringLiteral("all");
    const QString fallback = cat ? QString::number(cat->uuid) : QStringLiteral("all");
    const QString fileName = SiteFileName::listFileName(base, fallback, pageIndex);
    variables.insert(QStringLiteral("pageTitle"), setupPageTitle(cat ? cat->name : QString()));
    variables.insert(QStringLiteral("prevPageUrl"),
                     pageIndex == 0 ? QString() : SiteFileName::listFileName(base, fallback, pageIndex - 1));
    variables.insert(QStringLiteral("nextPageUrl"), pageIndex + 1 < totalPage
                                                        ? SiteFileName::listFileName(base, fallback, pageIndex + 1)
                                                        : QString());
    variables.insert(QStringLiteral("posts"), dictionaries);
    QVariantMap currentCat;
    // First-level categories bring their tree node with counts and children; deeper ones have none
    // and get just a name and the address of page 0.
    if (treeNode) {
        currentCat = *treeNode;
    } else if (cat) {
        currentCat.insert(QStringLiteral("name"), cat->name.isEmpty() ? QStringLiteral("untitled") : cat->name);
        currentCat.insert(QStringLiteral("url"), SiteFileName::link(SiteFileName::listFileName(base, fallback, 0)));
    }
    variables.insert(QStringLiteral("currentCat"), currentCat);
    SiteVariables::setupCommonJSSupportWithVars(variables, info, m_env.scriptOptions);
    const QString templateText = cat ? m_theme.categoryTemplateStringWithCat(cat->docName)
                                     : m_theme.categoryTemplateStringWithCat(QString());
    const QString html = doBuildSitePageByVars(variables, templateText, fileName);
    if (m_errorArray.isEmpty())
        writeOutputFile(fileName, html);
}

void QMRSiteBuilder::createTagsPages()
{
    // A tag page holds all posts of its tag without paging, so the previous and next addresses are
    // empty strings. The first template error ends the loop, as the remaining tags use the same
    // template.
    for (const QString &tag : std::as_const(m_tagOrder)) {
        QVariantMap variables = baseSiteInfoDictionary();
        QMRMarkdownToHTMLInfo info;
        QVariantList dictionaries;
        for (const auto &item : m_tagPosts.value(tag))
            dictionaries.append(setupPostDictionary(item, &info).dictionary);
        const QString fileName = SiteFileName::tagFileName(tag);
        variables.insert(QStringLiteral("pageTitle"), setupPageTitle(tag));
        variables.insert(QStringLiteral("prevPageUrl"), QString());
        variables.insert(QStringLiteral("nextPageUrl"), QString());
        variables.insert(QStringLiteral("posts"), dictionaries);
        variables.insert(QStringLiteral("currentTag"),
                         QVariantMap{{QStringLiteral("name"), tag}, {QStringLiteral("url"), fileName}});
        SiteVariables::setupCommonJSSupportWithVars(variables, info, m_env.scriptOptions);
        const QString html = doBuildSitePageByVars(variables, m_theme.tagsTemplateString(), fileName);
        if (!m_errorArray.isEmpty())
            return;
        writeOutputFile(fileName, html);
    }
}

// Writes the site's standalone pages, each with the most recent posts at hand as "posts", and then
// sees to a home page if no page made one. The variables map is shared by the loop, and "post" and
// "pageTitle" are set anew for each page.
void QMRSiteBuilder::createPagesHTMLByArticles(const QList<QMRLibraryListDataItem::Ptr> &pages, bool isCopyMedia)
{
    QVariantMap variables = baseSiteInfoDictionary();
    QVariantList recent;
    const int count = std::min<int>(kRecentPostsCount, m_allArticlesPosts.size());
    for (int i = 0; i < count; ++i)
        recent.append(setupPostDictionary(m_allArticlesPosts.at(i), nullptr).dictionary);
    variables.insert(QStringLiteral("posts"), recent);
    bool hasIndex = false;
    for (const auto &page : pages) {
        const QString fileName = createPostURLByArticles(page, false);
        if (fileName == QLatin1String("index.html")) {
            hasIndex = true;
            // Filled only when the theme asks for it, as the archive list covers all posts and
            // only the home page would show it.
            if (m_theme.config().isCreateArchivesVarsToIndex)
                variables.insert(QStringLiteral("archives"), m_archivesArticlesDataArray);
        }
        if (isCopyMedia)
            setupPostMedia(page);
        QMRMarkdownToHTMLInfo info;
        const Post &post = setupPostDictionary(page, &info);
        variables.insert(QStringLiteral("post"), post.dictionary);
        variables.insert(QStringLiteral("pageTitle"), setupPageTitle(page->title));
        SiteVariables::setupCommonJSSupportWithVars(variables, info, m_env.scriptOptions);
        const QString html = doBuildSitePageByVars(variables, m_theme.pageTemplateStringWithArticle(page->art->docName),
                                                   fileName);
        if (!m_errorArray.isEmpty())
            return;
        writeOutputFile(fileName, html);
    }
    if (hasIndex)
        return;
    // Without a home page of its own the site gets a copy of the list of all posts, or of the
    // archives if there is no such list. The files are read back from the output, so the lists
    // have to be written before this method runs. With neither file present no index is made.
    for (const QString &source : {QStringLiteral("all.html"), QStringLiteral("archives.html")}) {
        const QString path = m_outputFolder + QLatin1Char('/') + source;
        if (!QFileInfo(path).isFile())
            continue;
        // The home page follows the list at every build (a kept old copy would go stale).
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fileError(path, file.errorString());
            return;
        }
        writeOutputFile(QStringLiteral("index.html"), QString::fromUtf8(file.readAll()));
        return;
    }
}

bool QMRSiteBuilder::writeFeeds()
{
    // Each feed starts from its own base variables. The site feed uses the recent posts gathered
    // by setupSiteLists, the category feeds all posts of their category, subcategories included.
    QVariantMap variables = baseSiteInfoDictionary();
    variables.insert(QStringLiteral("posts"), m_feedPosts);
    const QString atom = doBuildSitePageByVars(variables, m_theme.templates().atom, QStringLiteral("atom.xml"));
    if (!m_errorArray.isEmpty())
        return false;
    writeOutputFile(QStringLiteral("atom.xml"), atom);
    for (qint64 catUUID : std::as_const(m_feedCategories)) {
        // The ids come from m_allCategories, from which m_catByUUID was also filled, so the lookup
        // finds a record for each.
        const auto cat = m_catByUUID.value(catUUID);
        QVariantMap catVariables = baseSiteInfoDictionary();
        QVariantList posts;
        for (const auto &item : m_catPosts.value(catUUID))
            posts.append(setupPostDictionary(item, nullptr).dictionary);
        catVariables.insert(QStringLiteral("posts"), posts);
        const QString fileName = SiteFileName::categoryFeedFileName(cat->docName, QString::number(catUUID));
        const QString feed =
            doBuildSitePageByVars(catVariables, m_theme.categoryFeedTemplateString(cat->docName), fileName);
        // A false result ends the whole build in buildSiteWithType, before post pages are written.
        if (!m_errorArray.isEmpty())
            return false;
        writeOutputFile(fileName, feed);
    }
    return true;
}

bool QMRSiteBuilder::writeArchives()
{
    QVariantMap variables = baseSiteInfoDictionary();
    // Here "posts" means the archive entries made by setupArchives, which carry dates and links
    // but no rendered content.
    variables.insert(QStringLiteral("posts"), m_archivesArticlesDataArray);
    variables.insert(QStringLiteral("pageTitle"), setupPageTitle(QStringLiteral("Archives")));
    const QString html =
        doBuildSitePageByVars(variables, m_theme.archivesTemplateString(), QStringLiteral("archives.html"));
    if (!m_errorArray.isEmpty())
        return false;
    writeOutputFile(QStringLiteral("archives.html"), html);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The build

bool QMRSiteBuilder::buildSiteWithType(quint64 type)
{
    // Any type but 0 asks for a full build. prepareOutputFolder may still raise the flag, which is
    // why clearing is decided after that call and not here.
    m_isClearAndRebuildAll = type != 0;
    m_errorArray.clear();
    m_fileErrors.clear();
    m_renderCount = 0;
    m_theme.setupDefaultTemplateString();
    if (!prepareOutputFolder())
        return false;
    // Clearing comes after the output folder has been resolved and checked against the root, and
    // before assets and media are copied, which it would otherwise delete again.
    if (m_isClearAndRebuildAll)
        clearOutputFolder();
    m_outputMediaFolder = m_outputFolder + QStringLiteral("/media");
    if (!QFileInfo(m_outputMediaFolder).isDir())
        makeOutputFolder(m_outputMediaFolder);
    copyAssets();
    m_lists = SiteLists();
    if (!m_env.dbManager)
        return m_errorArray.isEmpty();

    m_dicCats = m_env.dbManager->dicArticleCatsMaps();
    m_dicTags = m_env.dbManager->dicArticleTagsMaps();
    const auto articles = m_env.dbManager->getItemsDBArticleWithCatID(m_env.site.uuid);
    QList<QMRLibraryListDataItem::Ptr> posts, pages;
    for (const auto &art : articles) {
        auto item = libraryListDataItemWithDBArticle(art);
        // All posts and pages enter the map before anything is rendered, because a document may
        // link to one that comes later. Pages are included, so links to them work too.
        m_dicAllPostsAndPagesUUIDMap.insert(art->uuid, item);
        (art->type == 1 ? pages : posts).append(item);
    }
    // A site without documents ends here, with its folders and assets in place.
    if (posts.isEmpty() && pages.isEmpty())
        return m_fileErrors.isEmpty();
    m_allArticlesPosts = sortPosts(posts, m_env.site.sortType, m_env.dbManager.get(), m_env.site.uuid);
    for (int i = 0; i < m_allArticlesPosts.size(); ++i) {
        // Sorting by category may list a document more than once; its first position is the one
        // that decides its neighbours.
        if (!m_postIndex.contains(m_allArticlesPosts.at(i)->documentUUID()))
            m_postIndex.insert(m_allArticlesPosts.at(i)->documentUUID(), i);
    }
    // Needed from here on: the archive entries below already contain category links made from
    // these names.
    m_catFileNames = categoryFileNames(m_allCategories);

    if (!m_allArticlesPosts.isEmpty()) {
        for (const auto &cat : std::as_const(m_allCategories)) {
            // A category gets its own feed only if it has a set file name and the theme offers a
            // feed template for it.
            if (!cat->docName.isEmpty() && !m_theme.categoryFeedTemplateString(cat->docName).isEmpty())
                m_feedCategories.append(cat->uuid);
        }
        // The three steps build on each other: the indexes use the archive entries, and the shared
        // lists use the indexes.
        setupArchives();
        setupIndexes();
        setupSiteLists();
        const auto &config = m_theme.config();
        const bool hasSiteURL = !m_env.site.siteURL.isEmpty();
        // Feeds come first, and a template error in them stops the build here.
        if (hasSiteURL && !writeFeeds())
            return false;
        // This list also writes each post's own page. When the theme wants no category pages, the
        // loop further down writes them instead, so exactly one of the two runs.
        if (config.isCreateCategoriesPages)
            createCategoriesHTMLByArticles(m_allArticlesPosts, nullptr, nullptr, true);
        if (config.isCreateTagsPages)
            createTagsPages();
        if (!config.isCreateCategoriesPages) {
            for (const auto &item : std::as_const(m_allArticlesPosts))
                createArtPageFile(item, nullptr);
        }
        if (!writeArchives())
            return false;
        if (hasSiteURL) {
            QVariantList pageEntries;
            for (const auto &page : std::as_const(pages)) {
                // The home page is left out of the sitemap's pages.
                if (isIndexName(page->art->docName))
                    continue;
                const QDateTime date = page->art->dateArtNSDate(m_clock);
                pageEntries.append(QVariantMap{
                    {QStringLiteral("title"), page->title},
                    {QStringLiteral("url"), createPostURLByArticles(page, true)},
                    {QStringLiteral("date"), m_dates->site(date)},
                    {QStringLiteral("dateMonth"), m_dates->month(date)},
                    {QStringLiteral("dateDay"), m_dates->day(date)},
                    {QStringLiteral("dateGTM"), m_dates->machine(page->art->dateModifNSDate(m_clock))},
                    {QStringLiteral("artDate"), m_dates->machine(page->art->dateAddNSDate(m_clock))},
                });
            }
            QVariantMap variables = baseSiteInfoDictionary();
            variables.insert(QStringLiteral("archives"), m_archivesArticlesDataArray);
            variables.insert(QStringLiteral("pages"), pageEntries);
            // The sitemap carries the real time of this build, while the base variables carry
            // m_lastBuildDate.
            variables.insert(QStringLiteral("nowDateGTM"), m_dates->machine(m_clock.now()));
            // Written whatever the error list holds.
            writeOutputFile(QStringLiteral("sitemap.xml"),
                            doBuildSitePageByVars(variables, m_theme.templates().sitemap, QStringLiteral("sitemap.xml")));
        }
        if (config.isCreateCategoriesPages) {
            for (const auto &cat : std::as_const(m_allCategories)) {
                const auto catPosts = m_catPosts.value(cat->uuid);
                if (catPosts.isEmpty())
                    continue;
                // Only first-level categories have a tree node. For the others null is passed, and
                // createCategoryPageString makes its own short entry.
                const auto node = m_treeNodeByCat.constFind(cat->uuid);
                createCategoriesHTMLByArticles(catPosts, cat, node == m_treeNodeByCat.constEnd() ? nullptr : &*node,
                                               false);
            }
        }
    }

    if (m_isClearAndRebuildAll) {
        createPagesHTMLByArticles(pages, true);
    } else {
        QList<QMRLibraryListDataItem::Ptr> withMedia, withoutMedia;
        for (const auto &page : std::as_const(pages)) {
            // A page named index goes to the second group whatever its date, and so always has its
            // media checked.
            const bool recent = page->art->dateModifNSDate(m_clock) > m_lastBuildDate || isIndexName(page->art->docName);
            (recent ? withMedia : withoutMedia).append(page);
        }
        // The order matters. This first call never holds a page named index and may therefore copy
        // a list to index.html; the second call then writes the real home page over it. The other
        // way round the copy would replace the home page.
        createPagesHTMLByArticles(withoutMedia, false);
        createPagesHTMLByArticles(withMedia, true);
    }
    return m_fileErrors.isEmpty();
}
