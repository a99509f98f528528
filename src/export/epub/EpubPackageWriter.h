#pragma once

#include "export/epub/EpubBuildRequest.h"
#include "export/epub/EpubXhtml.h"

#include <QHash>
#include <QSet>
#include <QString>

struct QMRMarkdownToHTMLInfo;

// Builds an EPUB 3 book from a request: one XHTML page per document (rendered by the Markdown
// engine), the navigation document from the pages' headings (or their titles), the title page with
// the cover, the style sheet, the script libraries the pages need (each copied once) and the pages'
// media; then zips the working folder into the book file.
//
// Everything written is valid by construction: texts are escaped, the pages are XHTML, every
// local image of a page is either a file inside the book or its alt text, remote images are
// fetched into the book, links to files outside the book keep only their text, heading ids are
// unique and the navigation links resolve, a page's manifest properties say what it holds.
// A local image of the exported document is taken only from a regular file inside its media
// folder, the library or an authorised folder.
//
// Threading: runs on the calling thread (a background thread in the application); reads only the
// request, the library database (safe off the main thread) and the file system.
class EpubPackageWriter
{
public:
    explicit EpubPackageWriter(EpubBuildRequest request);

    // The whole build: removes the old book, empties the working folder, writes, zips.
    EpubBuildResult buildEpubBook();

    // A text for the package, the navigation or a page: & < > " ' escaped.
    static QString epubSafeTitleWithString(const QString &text);
    // The media type of a lower-case extension.
    static QString mediaTypeWithFileExt(const QString &ext);
    // A relative path as an href: each segment percent-encoded.
    static QString hrefForPath(const QString &relativePath);
    // The documents linked directly to the category, sorted by the sort type (0 newest first,
    // 1 oldest first, 2 custom descending, 3/4 title ascending/descending, 5/6 modification date
    // newest/oldest first, other values as 0), each with its title read from its file.
    static QList<QMRLibraryListDataItem::Ptr> listDataItemByCatItem(QMRDBManager &manager, const QString &docsFolder,
                                                                    const QMRCatTreeItem &cat, qint64 sortType);

    // The last page count (tests).
    qint64 pageCount() const { return m_bookReadPageOrder - 1; }

    // The grammar files (names of the form "prism-<language>.min.js") that code in `languages`
    // needs, given the code highlighter's script (which holds the languages' dependencies and
    // aliases) and the grammar files there are: each language's own file and, recursively, those
    // of the languages it builds on.
    static QStringList prismComponentFiles(const QSet<QString> &languages, const QString &prismScript,
                                           const QSet<QString> &availableFiles);

private:
    struct PageSource
    {
        QString fileName;   // "<id>.xhtml"
        QString title;      // plain text
        QString markdown;
        bool isExternalDoc = false;
        std::shared_ptr<QMRDBArticle> art;
    };

    void buildEpubDataWithCat(const QMRCatTreeItem &cat, qint64 sortType, QString &nav);
    // Writes a page; answers its file name, or "" when none was written.
    QString buildHtmlPageWithItem(const QMRLibraryListDataItem::Ptr &item, QString &nav);
    QString buildExternalDocPage(QString &nav);
    QString writePage(const PageSource &source, QString &nav);
    QString jsLinkContent(const QMRMarkdownToHTMLInfo &info, const QString &body);
    void copyAssetFolder(const QString &name);
    // The code colouring a page needs: the core script and its style sheet, and the grammars of
    // the languages its code blocks name, with the grammars those build on.
    void copyPrismForLanguages(const QSet<QString> &languages);
    void writeAssetScript(const QString &name, const QString &scriptElement);

    // Page rewriting.
    void uniquifyIds(const EpubXhtml::NodePtr &body, QSet<QString> &ids);
    void rewriteImages(const EpubXhtml::NodePtr &root, const PageSource &source);
    void rewriteLinks(const EpubXhtml::NodePtr &root, const QSet<QString> &ids);
    // The book path of a local image of the exported document, copied there; "" when refused.
    QString copyExternalDocImage(const QString &reference);
    QString fetchRemoteImage(const QString &url);
    static QString navEntriesForHeadings(const QString &fileName, const QList<EpubXhtml::NodePtr> &headings);

    QString contentPath(const QString &relative) const;
    bool isFileInsideContent(const QString &relative) const;
    void appendAssetItems(QString &manifest) const;

    EpubBuildRequest m_request;
    QString m_contentFolder;
    QString m_manifestPages;
    qint64 m_bookReadPageOrder = 1;
    QSet<QString> m_writtenPages;
    QStringList m_pageFiles;
    QHash<QString, QString> m_copiedExternal; // real source path -> book path
    QHash<QString, QString> m_remoteImages;   // address -> book path ("" when it failed)
    int m_externalCounter = 0;
};
