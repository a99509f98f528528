/*
 * Sets up a real library database with one site category in a temporary folder and fills it with
 * categories, documents and media for site builds. The constructor makes the folders, the database
 * and the site record; the add and write methods then put rows in the database and matching files
 * under docs. Content has to be added before environment is called, since that takes the site's
 * node from the category tree at that moment. UUIDs come from two counters, so the same calls give
 * the same ids in each new library.
 */
#include "SiteFixtureSupport.h"

#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velto::test {

namespace {

// Makes the parent folders, so names may contain subfolders. Replaces an existing file, and
// returns false if it can't be opened or not all bytes are written.
bool writeBytes(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace

bool writeTheme(const QString &folder, const QList<QPair<QString, QString>> &files)
{
    bool ok = QDir().mkpath(folder);
    // The write stands before "&& ok", so the remaining files are still written after one has
    // failed.
    for (const auto &[name, text] : files)
        ok = writeBytes(folder + QLatin1Char('/') + name, text.toUtf8()) && ok;
    return ok;
}

SiteFixtureLibrary::SiteFixtureLibrary()
{
    QDir().mkpath(libraryFolder());
    QDir().mkpath(outputRoot());
    // Leaving here keeps m_manager null, which isValid reports as false. The other methods use the
    // manager without a check, so test isValid first.
    if (!QMRLibraryHelper::libraryModeSetupMainDatabaseWithURL(libraryFolder()))
        return;
    QDir().mkpath(libraryFolder() + QStringLiteral("/docs/media"));
    QDir().mkpath(libraryFolder() + QStringLiteral("/metadata"));
    m_manager = std::make_shared<QMRDBManager>(QMRLibraryHelper::mainLibraryDBFileURL(libraryFolder()), false);
    QMRDBCat site;
    site.uuid = kSiteUUID;
    site.name = QStringLiteral("Blog");
    site.catType = 11;
    site.sort = 1;
    m_manager->insertItemDBCat(site, false);
}

SiteFixtureLibrary::~SiteFixtureLibrary() = default;

void SiteFixtureLibrary::editSite(const std::function<void(QMRDBCat &)> &edit)
{
    QMRDBCat site = *m_manager->itemDBCatWithUUID(kSiteUUID);
    edit(site);
    m_manager->saveItemDBCat(site, false);
}

qint64 SiteFixtureLibrary::addCategory(const QString &name, qint64 parent, const QString &docName, qint64 sort,
                                       qint32 catType)
{
    QMRDBCat cat;
    cat.uuid = m_nextCategory++;
    cat.pid = parent;
    cat.name = name;
    cat.docName = docName;
    // A sort of 0 means "use the UUID", which keeps categories in the order they were added: 5001,
    // 5002 and so on.
    cat.sort = sort ? sort : cat.uuid;
    cat.catType = catType;
    m_manager->insertItemDBCat(cat, false);
    return cat.uuid;
}

qint64 SiteFixtureLibrary::addDocument(const Document &document)
{
    QMRDBArticle art;
    art.uuid = m_nextDocument++;
    art.state = 1;
    art.type = document.type;
    art.docName = document.docName;
    art.dateAdd = document.dateArt;
    art.dateArt = document.dateArt;
    art.dateModif = document.dateModif;
    art.isTop = document.isTop ? 1 : 0;
    // The first UUID, 1700000000000, gives 0, the next 1; the numbers start again after 100000
    // documents.
    art.sort = art.uuid % 100000;
    art.otherMedia = QMRDBArticle::encodeOtherMediaArr(document.otherMedia);
    art.postExtValue = document.postExtValue;
    m_manager->insertItemDBArticle(art, false);
    // The row is inserted before it is linked to categories and tags. A document without
    // categories goes directly under the site.
    m_manager->updateDBArticleWithCatIIDS(art.uuid, document.cats.isEmpty() ? QList<qint64>{kSiteUUID} : document.cats);
    if (!document.tags.isEmpty())
        m_manager->updateDBArticleWithTagNames(art.uuid, document.tags);
    writeBytes(libraryFolder() + QStringLiteral("/docs/%1.md").arg(art.uuid), document.text.toUtf8());
    return art.uuid;
}

void SiteFixtureLibrary::writeMedia(qint64 documentUUID, const QString &name, const QByteArray &data)
{
    writeBytes(libraryFolder() + QStringLiteral("/docs/media/%1/%2").arg(documentUUID).arg(name), data);
}

void SiteFixtureLibrary::writeDocsFile(const QString &relative, const QByteArray &data)
{
    writeBytes(libraryFolder() + QStringLiteral("/docs/") + relative, data);
}

QMRCatTreeItem::Ptr SiteFixtureLibrary::siteNode()
{
    // Reads the cached data again so that the tree reflects the categories and edits made since
    // the last read.
    m_manager->refetchAllCacheData();
    for (const auto &top : m_manager->getAllItemDBCatTree()) {
        if (top->uuid == kSiteUUID)
            return top;
    }
    return nullptr;
}

SiteBuildEnvironment SiteFixtureLibrary::environment(const QString &bundledThemes, const velto::platform::Clock *clock)
{
    SiteBuildEnvironment env = SiteBuildEnvironment::forSite(siteNode(), m_manager, libraryFolder(), outputRoot(),
                                                             tempPath(QStringLiteral("user-themes")), bundledThemes);
    // Just the pointer is kept, so the clock must outlive the environment.
    env.clock = clock;
    env.localeName = QStringLiteral("en_US");
    env.timeZoneId = QStringLiteral("UTC");
    return env;
}

void SiteFixtureLibrary::generate(int documents, int bodyBytes, int categories, int tags, int pages, int imageEvery)
{
    QList<qint64> cats;
    // At least 1, since a single category would give 1 / 2 = 0 and the modulo below would divide
    // by zero. With 5 categories, 0 and 1 are top level, 2 and 4 go under 0, and 3 under 1.
    const int topLevel = std::max(1, categories / 2);
    for (int i = 0; i < categories; ++i) {
        const qint64 parent = i < topLevel ? kSiteUUID : cats.at(i % topLevel);
        cats.append(addCategory(QStringLiteral("Category %1").arg(i), parent));
    }
    QByteArray image(2048, 'x');
    const QString paragraph = QStringLiteral("Some *text* with a [link](https://example.com) and `code`. ");
    for (int i = 0; i < documents; ++i) {
        Document document;
        // The text grows by whole sentences until it reaches bodyBytes, so it ends somewhat
        // longer. The modulo just scatters paragraph breaks.
        QString body = QStringLiteral("# Post %1\n\n").arg(i);
        while (body.size() < bodyBytes)
            body += paragraph + (body.size() % 5 == 0 ? QStringLiteral("\n\n") : QString());
        body += QStringLiteral("\n\n<!-- more -->\n\nMore text.\n");
        // m_nextDocument is the UUID addDocument will give this post. No other document may be
        // added in between, or the link and the folder written by writeMedia would differ.
        if (imageEvery > 0 && i % imageEvery == 0)
            body += QStringLiteral("\n![image](media/%1/a.png)\n").arg(m_nextDocument);
        document.text = body;
        if (!cats.isEmpty())
            document.cats = {cats.at(i % cats.size())};
        // The second tag can equal the first: with 5 tags, post 2 gets tag2 twice, as 17 % 5 is 2.
        if (tags > 0)
            document.tags = {QStringLiteral("tag%1").arg(i % tags), QStringLiteral("tag%1").arg((i * 7 + 3) % tags)};
        document.dateArt = 1'500'000'000 + qint64(i) * 3600;
        document.dateModif = document.dateArt;
        const qint64 uuid = addDocument(document);
        if (imageEvery > 0 && i % imageEvery == 0)
            writeMedia(uuid, QStringLiteral("a.png"), image);
    }
    // Pages name no category and so belong to the site itself; the first takes the name "index".
    for (int i = 0; i < pages; ++i) {
        Document page;
        page.text = QStringLiteral("# Page %1\n\nAbout this site.\n").arg(i);
        page.type = 1;
        page.docName = i == 0 ? QStringLiteral("index") : QStringLiteral("page-%1").arg(i);
        addDocument(page);
    }
}

} // namespace velto::test
