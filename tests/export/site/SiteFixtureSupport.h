#pragma once

#include "export/site/QMRSiteBuilder.h"
#include "library/QMRCatTreeItem.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QMRDBManager;

namespace velto::test {

// A library with a site category in a temporary folder (a real mainlib.db), for the site
// builder's tests and benchmark.
class SiteFixtureLibrary
{
public:
    static constexpr qint64 kSiteUUID = 5000;
    static constexpr qint64 kFirstDocumentUUID = 1700000000000;

    SiteFixtureLibrary();
    ~SiteFixtureLibrary();
    bool isValid() const { return m_manager != nullptr; }

    QString libraryFolder() const { return m_dir.path() + QStringLiteral("/library"); }
    QString outputRoot() const { return m_dir.path() + QStringLiteral("/output"); }
    QString tempPath(const QString &relative) const { return m_dir.filePath(relative); }
    QMRDBManager &manager() { return *m_manager; }
    std::shared_ptr<QMRDBManager> sharedManager() { return m_manager; }

    // Saves the site record's fields through `edit`.
    void editSite(const std::function<void(QMRDBCat &)> &edit);
    qint64 addCategory(const QString &name, qint64 parent, const QString &docName = QString(), qint64 sort = 0,
                       qint32 catType = 13);
    struct Document {
        QString text;
        QList<qint64> cats;
        QStringList tags;
        qint64 dateArt = 1'600'000'000;
        qint64 dateModif = 1'600'000'000;
        qint32 type = 0;
        QString docName;
        bool isTop = false;
        QStringList otherMedia;
        QString postExtValue;
    };
    qint64 addDocument(const Document &document);
    void writeMedia(qint64 documentUUID, const QString &name, const QByteArray &data);
    void writeDocsFile(const QString &relative, const QByteArray &data);

    // The site category's node from the library tree.
    QMRCatTreeItem::Ptr siteNode();
    // The build environment over this library: output in outputRoot() (made), the bundled
    // themes of `bundledThemes`, the UTC zone and the "en_US" locale, a fixed clock.
    SiteBuildEnvironment environment(const QString &bundledThemes, const velto::platform::Clock *clock);

    // Generates a site of `documents` posts of about `bodyBytes` bytes each over `categories`
    // categories (two levels) and `tags` tags, `pages` pages, an image in every `imageEvery`-th
    // post (0: none).
    void generate(int documents, int bodyBytes, int categories, int tags, int pages, int imageEvery);

private:
    QTemporaryDir m_dir;
    std::shared_ptr<QMRDBManager> m_manager;
    qint64 m_nextDocument = kFirstDocumentUUID;
    qint64 m_nextCategory = kSiteUUID + 1;
};

// Writes a theme folder of the given files (relative name → text).
bool writeTheme(const QString &folder, const QList<QPair<QString, QString>> &files);

} // namespace velto::test
