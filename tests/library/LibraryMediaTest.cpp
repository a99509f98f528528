#include "LibraryTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/QMRWaitForSyncData.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using velto::test::queryColumn;
using velto::test::readFile;
using velto::test::recordNames;
using velto::test::runSql;
using velto::test::TemporaryLibrary;
using velto::test::writeFile;

constexpr qint64 A = 200000000001;
constexpr qint64 B = 200000000002;
constexpr qint64 C = 2000000000011; // its digits begin with A's
constexpr qint64 D = 200000000004;

class LibraryMedia : public velto::test::LibraryHelperTest
{
protected:
    void SetUp() override
    {
        LibraryHelperTest::SetUp();
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath("share")));
        m_helper.setSyncData(&m_queues);
    }
    void TearDown() override
    {
        LibraryHelperTest::TearDown();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
    }

    QString docs(const QString &relative) const { return m_library.path("docs/" + relative); }
    QString media(qint64 uuid, const QString &name) const { return docs(QStringLiteral("media/%1/%2").arg(uuid).arg(name)); }
    QStringList mediaNames(qint64 uuid) const
    {
        return QDir(docs(QStringLiteral("media/%1").arg(uuid))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QByteArray m_savedDataHome;
    QMRWaitForSyncData m_queues{QString()};
};

// The shared file moves to the surviving document; the deleted document's text and folder go to
// the Trash; the survivor's previous text is kept as a version; its row keeps its date.
TEST_F(LibraryMedia, DeletingADocumentRescuesItsSharedMedia)
{
    addArticleRow(B);
    ASSERT_TRUE(writeFile(doc(A), "# A\n![](media/200000000001/pic.png)\n"));
    ASSERT_TRUE(writeFile(media(A, "pic.png"), "A's picture"));
    ASSERT_TRUE(writeFile(doc(B), "# B\n![](media/200000000001/pic.png) and again media/200000000001/pic.png\n"));

    m_helper.prepareForLibraryDeleteDocuments({A});
    // The files are in the Trash when it returns: a row deleted next never outlives its text.
    EXPECT_EQ(m_helper.deleteLibraryDocumentAndMediaByUUID(A), QStringList());
    EXPECT_FALSE(QFile::exists(doc(A)));
    EXPECT_FALSE(QFile::exists(docs("media/200000000001")));

    EXPECT_EQ(readFile(media(B, "pic.png")), "A's picture");
    EXPECT_EQ(readFile(doc(B)), "# B\n![](media/200000000002/pic.png) and again media/200000000002/pic.png\n");
    const QString versions = m_library.path("versions/200000000002.md");
    const QStringList kept = QDir(versions).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(QDir(versions).filePath(kept.first())), "# B\n![](media/200000000001/pic.png) and again media/200000000001/pic.png\n");
    EXPECT_EQ(queryColumn(m_library.databasePath(), "SELECT dateModif FROM article"), QStringList{"5"});
    // The deleted document's own link is not touched (it went to the Trash as it was).
    EXPECT_TRUE(QDir(m_root.filePath("share/Trash/files")).exists());
}

// A text that cannot reach the Trash stays and is named in the answer (so its row stays too);
// a document without files has nothing to report.
TEST_F(LibraryMedia, DeletingADocumentsFilesNamesWhatCouldNotGoToTheTrash)
{
    EXPECT_EQ(m_helper.deleteLibraryDocumentAndMediaByUUID(D), QStringList());
    ASSERT_TRUE(writeFile(doc(A), "# A\n"));
    // A file where the Trash folder should be: nothing can be moved into it.
    ASSERT_TRUE(writeFile(m_root.filePath("share/Trash"), "not a folder"));
    const QStringList errors = m_helper.deleteLibraryDocumentAndMediaByUUID(A);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith("200000000001.md: ")) << errors.first().toStdString();
    EXPECT_EQ(readFile(doc(A)), "# A\n");
}

// A text saved after its document was deleted (in the document list, or by an incoming change
// whose move of the files to the Trash came first) follows the document to the Trash with a media
// folder made since, so the stray-file scan never brings it back as an untitled document; unless
// the document came back meanwhile with a text of its own. A document still there is saved. The
// text write's hold is let go of either way.
TEST_F(LibraryMedia, ATextSavedAfterItsDocumentWasDeletedFollowsItToTheTrash)
{
    using velto::library::DocumentRowSave;
    QMRWaitForSyncData queues{QString()};
    QMRDBManager manager(m_library.databasePath(), true, &queues);
    const struct
    {
        const char *what;
        bool hasRow;
        const char *textSinceTheSave; // written over the saved text before the row is saved
        DocumentRowSave answer;
        bool filesStay;
    } cases[] = {
        {"the document is there", true, nullptr, DocumentRowSave::Saved, true},
        {"the document was deleted", false, nullptr, DocumentRowSave::DocumentDeleted, false},
        {"the document came back with its own text", false, "its own text", DocumentRowSave::DocumentDeleted, true},
    };
    qint64 uuid = 300000000000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ++uuid;
        const QMRDBArticle row = velto::library::newDocumentRow(uuid);
        if (c.hasRow) {
            ASSERT_TRUE(manager.insertItemDBArticle(row));
        }
        queues.finishSyncJobForNowSyncingObjects(queues.fetchObjectsForSync(1000));
        const QByteArray saved = QByteArray("saved at ") + c.what;
        manager.holdDocumentTextWrite(uuid, doc(uuid), false);
        ASSERT_TRUE(writeFile(doc(uuid), saved));
        ASSERT_TRUE(writeFile(media(uuid, "new.png"), "pasted meanwhile"));
        if (c.textSinceTheSave) {
            ASSERT_TRUE(writeFile(doc(uuid), c.textSinceTheSave));
        }

        EXPECT_EQ(velto::library::saveDocumentRowAfterText(manager, QDir(docs(QString())), row, saved), c.answer);
        EXPECT_EQ(QFile::exists(doc(uuid)), c.filesStay);
        EXPECT_EQ(QFile::exists(media(uuid, "new.png")), c.filesStay);
        EXPECT_EQ(recordNames(queues.syncDataArr()),
                  c.hasRow ? QStringList{QStringLiteral("article-%1").arg(uuid)} : QStringList());
        EXPECT_TRUE(queues.heldDataArr().isEmpty());
        if (!c.filesStay) {
            EXPECT_EQ(readFile(m_root.filePath(QStringLiteral("share/Trash/files/%1.md").arg(uuid))), saved);
        }
    }
}

// Name collisions, "%20" names, documents deleted together, uuid prefixes and the threshold.
TEST_F(LibraryMedia, RescueCases)
{
    ASSERT_TRUE(writeFile(media(A, "pic.png"), "A pic"));
    ASSERT_TRUE(writeFile(media(A, "my pic.png"), "A my pic"));
    ASSERT_TRUE(writeFile(media(A, "x.png"), "A x"));
    ASSERT_TRUE(writeFile(media(A, "y.png"), "A y"));
    ASSERT_TRUE(writeFile(media(C, "y.png"), "C y"));
    ASSERT_TRUE(writeFile(media(B, "pic.png"), "B's own pic"));
    ASSERT_TRUE(writeFile(media(B, "b.png"), "B b"));
    ASSERT_TRUE(writeFile(doc(A), "media/200000000002/b.png"));
    ASSERT_TRUE(writeFile(doc(B), "![](media/200000000001/pic.png)\n![](media/200000000001/my%20pic.png)\n"));
    ASSERT_TRUE(writeFile(doc(C), "![](media/200000000001/my pic.png)\n"));
    ASSERT_TRUE(writeFile(doc(D), "![](media/200000000001/x.png) ![](media/2000000000011/y.png)\n"));
    ASSERT_TRUE(writeFile(docs("123.md"), "![](media/200000000001/pic.png)\n"));

    // A and B go together: B rescues nothing from A, A nothing from B.
    m_helper.prepareForLibraryDeleteDocuments({A, B});

    EXPECT_EQ(readFile(doc(B)), "![](media/200000000001/pic.png)\n![](media/200000000001/my%20pic.png)\n");
    EXPECT_EQ(mediaNames(B), (QStringList{"b.png", "pic.png"}));
    // A plain name with a space becomes the encoded link.
    EXPECT_EQ(readFile(doc(C)), "![](media/2000000000011/my%20pic.png)\n");
    EXPECT_EQ(readFile(media(C, "my pic.png")), "A my pic");
    // Only A's file is taken; the link into C's folder stays.
    EXPECT_EQ(readFile(doc(D)), "![](media/200000000004/x.png) ![](media/2000000000011/y.png)\n");
    EXPECT_EQ(mediaNames(D), QStringList{"x.png"});
    EXPECT_EQ(readFile(docs("123.md")), "![](media/200000000001/pic.png)\n");

    // Deleting A alone: B's pic.png is taken, so the copy gets a new name; the encoded link moves.
    m_helper.prepareForLibraryDeleteDocuments({A});
    const QStringList names = mediaNames(B);
    ASSERT_EQ(names.size(), 4);
    QString renamed;
    for (const QString &name : names)
        if (name != "b.png" && name != "pic.png" && name != "my pic.png")
            renamed = name;
    EXPECT_TRUE(renamed.endsWith(".png") && renamed.first(renamed.size() - 4).toLongLong() > 0) << renamed.toStdString();
    EXPECT_EQ(readFile(media(B, renamed)), "A pic");
    EXPECT_EQ(readFile(media(B, "pic.png")), "B's own pic");
    EXPECT_EQ(readFile(doc(B)), QStringLiteral("![](media/200000000002/%1)\n![](media/200000000002/my%20pic.png)\n").arg(renamed).toUtf8());
}

// A copy that fails leaves the link as it was, so it never points at a file that is not there.
TEST_F(LibraryMedia, AFailedCopyKeepsTheLink)
{
    ASSERT_TRUE(writeFile(media(A, "pic.png"), "A pic"));
    ASSERT_TRUE(writeFile(media(A, "ok.png"), "A ok"));
    ASSERT_TRUE(writeFile(doc(B), "media/200000000001/pic.png media/200000000001/ok.png"));
    ASSERT_TRUE(writeFile(doc(D), "media/200000000001/pic.png"));
    ASSERT_TRUE(writeFile(docs("media/200000000004"), "a file where D's media folder belongs"));

    m_helper.prepareDelDocMediaFilesWithDocUUID(A, {"pic.png"});

    EXPECT_EQ(readFile(doc(D)), "media/200000000001/pic.png");
    EXPECT_FALSE(QDir(m_library.path("versions/200000000004.md")).exists());
    // Only the file being deleted is rescued for B.
    EXPECT_EQ(readFile(doc(B)), "media/200000000002/pic.png media/200000000001/ok.png");
    EXPECT_EQ(mediaNames(B), QStringList{"pic.png"});
}

// In a synchronised library the rewritten document is queued and its media marked for sync.
TEST_F(LibraryMedia, ARescueInASynchronisedLibraryIsHandedToSync)
{
    m_prfs.setIsLibraryStoreIniCloud(true);
    m_helper.setMainLibraryURL(QUrl::fromLocalFile(m_library.folder()));
    addArticleRow(B, 0); // in the library's Trash, rescued all the same
    ASSERT_TRUE(writeFile(media(A, "pic.png"), "A pic"));
    ASSERT_TRUE(writeFile(doc(B), "media/200000000001/pic.png"));
    m_helper.prepareForLibraryDeleteDocuments({A});

    EXPECT_EQ(readFile(doc(B)), "media/200000000002/pic.png");
    EXPECT_EQ(recordNames(m_queues.syncDataArr()),
              (QStringList{"article-200000000002", "docs_media_need_sync-200000000002"}));
    EXPECT_TRUE(m_queues.heldDataArr().isEmpty());
}

// A copy gets a new row, its own media folder with the links moved, the same categories and tags.
TEST_F(LibraryMedia, CopyingDocuments)
{
    m_prfs.setIsLibraryStoreIniCloud(true);
    m_helper.setMainLibraryURL(QUrl::fromLocalFile(m_library.folder()));
    addArticleRow(A);
    addArticleRow(B);
    ASSERT_TRUE(writeFile(media(A, "pic.png"), "A pic"));
    auto manager = m_helper.mainLibraryDBManager();
    ASSERT_TRUE(manager);
    auto rowA = std::make_shared<QMRLibraryListDataItem>();
    rowA->art = manager->itemDBArticleWithUUID(A);
    rowA->catsIIDS = {11, 12};
    rowA->tagsIIDS = {21};
    auto rowB = std::make_shared<QMRLibraryListDataItem>();
    rowB->art = manager->itemDBArticleWithUUID(B);
    ASSERT_TRUE(rowA->art && rowB->art);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    int calls = 0;
    QList<QUrl> urls;
    std::optional<QMRLibraryError> error;
    m_helper.libraryCopyDocuments({{rowA, "![](media/200000000001/pic.png) ![](media/200000000004/o.png)"},
                                   {rowB, "plain"},
                                   {nullptr, "skipped"},
                                   {rowB, std::nullopt}},
                                  [&](const QList<QUrl> &u, const std::optional<QMRLibraryError> &e) {
                                      ++calls;
                                      urls = u;
                                      error = e;
                                  });

    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(error);
    ASSERT_EQ(urls.size(), 2);
    const qint64 copyA = QFileInfo(urls[0].toLocalFile()).completeBaseName().toLongLong();
    const qint64 copyB = QFileInfo(urls[1].toLocalFile()).completeBaseName().toLongLong();
    EXPECT_LT(copyA, copyB);
    EXPECT_EQ(readFile(urls[0].toLocalFile()),
              QStringLiteral("![](media/%1/pic.png) ![](media/200000000004/o.png)").arg(copyA).toUtf8());
    EXPECT_EQ(readFile(media(copyA, "pic.png")), "A pic");
    EXPECT_EQ(readFile(urls[1].toLocalFile()), "plain");
    EXPECT_FALSE(QFileInfo::exists(docs(QStringLiteral("media/%1").arg(copyB))));
    const auto article = manager->itemDBArticleWithUUID(copyA);
    ASSERT_TRUE(article);
    EXPECT_EQ(article->state, 1);
    EXPECT_EQ(article->sort, copyA);
    EXPECT_GE(article->dateAdd, before);
    EXPECT_EQ(article->dateModif, article->dateAdd);
    EXPECT_EQ(article->dateArt, article->dateAdd);
    EXPECT_EQ(manager->articleCatsIIDSByArticleUUID(copyA), (QList<qint64>{11, 12}));
    EXPECT_EQ(queryColumn(m_library.databasePath(), QStringLiteral("SELECT rid FROM tag_article WHERE aid=%1").arg(copyA)),
              QStringList{"21"});
    EXPECT_TRUE(manager->articleCatsIIDSByArticleUUID(copyB).isEmpty());
    // Only the copy with media has them compared, queued with the commit that stores its row.
    const QStringList queued = recordNames(m_queues.syncDataArr());
    EXPECT_TRUE(queued.contains(QStringLiteral("docs_media_need_sync-%1").arg(copyA)));
    EXPECT_FALSE(queued.contains(QStringLiteral("docs_media_need_sync-%1").arg(copyB)));
    EXPECT_TRUE(queued.contains(QStringLiteral("article-%1").arg(copyA)));
}

TEST_F(LibraryMedia, ACopyThatCannotBeWrittenReportsAnError)
{
    addArticleRow(A);
    auto row = std::make_shared<QMRLibraryListDataItem>();
    row->art = m_helper.mainLibraryDBManager()->itemDBArticleWithUUID(A);
    ASSERT_TRUE(row->art);
    // No docs folder to write into.
    ASSERT_TRUE(QDir(docs("")).removeRecursively());
    ASSERT_TRUE(writeFile(m_library.path("docs"), "a file"));
    const velto::test::MarkedInterfaceTexts texts;
    std::optional<QMRLibraryError> error;
    QList<QUrl> urls{QUrl("x:")};
    m_helper.libraryCopyDocuments({{row, "one"}, {row, "two"}}, [&](const QList<QUrl> &u, const std::optional<QMRLibraryError> &e) {
        urls = u;
        error = e;
    });
    EXPECT_TRUE(urls.isEmpty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "CopyOrCreateFile");
    EXPECT_EQ(error->code, 500);
    // One line per copy, each an interface text around the write's error.
    const QStringList lines = error->localizedDescription.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << error->localizedDescription.toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("[[Error: [[The document's text could not be written: "))
                    && line.endsWith(QStringLiteral("]]]]")))
            << line.toStdString();
    EXPECT_EQ(queryColumn(m_library.databasePath(), "SELECT count(*) FROM article"), QStringList{"1"});
}

TEST_F(LibraryMedia, ListingADocumentsMedia)
{
    EXPECT_TRUE(m_helper.fetchLibraryMediaArrByLibraryDocUUID(A).isEmpty());
    ASSERT_TRUE(writeFile(media(A, "my pic.png"), "1"));
    ASSERT_TRUE(writeFile(media(A, "other.pdf"), "22"));
    ASSERT_TRUE(writeFile(media(A, ".DS_Store"), "x"));
    ASSERT_TRUE(writeFile(media(A, "plain.png"), "333"));
    ASSERT_TRUE(writeFile(doc(A), "![](media/200000000001/my%20pic.png) media/200000000001/plain.png"));

    for (const std::optional<QString> &text : {std::optional<QString>(), std::optional<QString>(QString::fromUtf8(readFile(doc(A))))}) {
        const QList<QMRLibraryMediaItem> items = m_helper.fetchLibraryMediaArrByLibraryDocUUID(A, text);
        ASSERT_EQ(items.size(), 3);
        QMap<QString, bool> inDoc;
        for (qsizetype i = 0; i < items.size(); ++i) {
            inDoc.insert(items[i].fileName, items[i].isInDoc);
            if (i > 0) {
                EXPECT_LE(*items[i - 1].systemFileNumber, *items[i].systemFileNumber);
            }
        }
        EXPECT_EQ(inDoc, (QMap<QString, bool>{{"my pic.png", true}, {"other.pdf", false}, {"plain.png", true}}));
    }
    const auto items = m_helper.fetchLibraryMediaArrByLibraryDocUUID(A, QString());
    for (const auto &item : items) {
        EXPECT_FALSE(item.isInDoc);
        EXPECT_EQ(item.realPath, media(A, item.fileName));
    }
}

} // namespace
