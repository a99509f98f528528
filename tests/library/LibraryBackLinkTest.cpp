#include "LibraryTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/LibraryServices.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryBackLinkHelper.h"
#include "library/QMRLibraryHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using velto::test::NotificationCounter;
using velto::test::queryColumn;
using velto::test::runSql;
using velto::test::TemporaryLibrary;

constexpr qint64 A = 200000000001;
constexpr qint64 B = 200000000002;
constexpr qint64 C = 200000000003;

class LibraryBackLinks : public velto::test::LibraryHelperTest
{
protected:
    // Writes a document's text and, unless `fresh`, dates the file an hour back.
    void writeDoc(qint64 uuid, const QByteArray &text, bool fresh = false)
    {
        QFile file(doc(uuid));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.flush();
        if (!fresh)
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    }
    // Runs a recomputation to its end.
    void recompute()
    {
        bool done = false;
        m_index.calAllBackLinkWithCompletion([&](bool ok) { done = ok; });
        ASSERT_TRUE(velto::test::waitFor([&] { return done && !m_index.isCaltingData(); }));
    }
    QStringList rows() const
    {
        QStringList all = queryColumn(m_dbPath, "SELECT aid || '>' || rid || ':' || aTitle || '|' || rTitle || '|' || rFragment "
                                                "FROM back_link");
        all.sort();
        return all;
    }

    QString m_dbPath = m_root.filePath("backlink.db");
    QMRLibraryBackLinkHelper m_index{m_prfs, m_helper, m_dbPath};
};

// The first run scans every document; later runs only documents whose row or text changed.
TEST_F(LibraryBackLinks, FullScanThenIncrementalRuns)
{
    for (qint64 uuid : {A, B, C})
        addArticleRow(uuid);
    writeDoc(A, "# Alpha\nSee [to B](zovazezi://200000000002#my-heading), [small](zovazezi://42), "
                "![img](zovazezi://200000000003) and [**bold**](zovazezi://200000000003).\n");
    writeDoc(B, "Bravo [back](zovazezi://200000000001)\n");
    writeDoc(C, "no links");
    NotificationCounter finished(kQMRBackLinkCalFinishedNotification);

    recompute();
    const QStringList first{"200000000001>200000000002:Alpha|to B|my-heading", "200000000001>200000000003:Alpha||",
                            "200000000002>200000000001:Bravo [back](zovazezi://200000000001)|back|"};
    EXPECT_EQ(rows(), first);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_GT(m_prfs.backLinkLastCalDateInt(), 0);
    const auto items = m_index.fetchBackLinkItemsByAid(B);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().description(), "{aid:200000000001,aTitle:Alpha,rid:200000000002,rTitle:to B,rFragment:my-heading}");

    // Nothing changed: the run scans nothing; with the last save before the last run started,
    // the request ends without a run.
    recompute();
    EXPECT_EQ(finished.count(), 1);
    m_helper.mainLibraryDBManager()->setDbArticleLastModifDateInt(1);
    bool answered = false;
    m_index.calAllBackLinkWithCompletion([&](bool ok) { answered = ok; });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(m_index.isCaltingData());

    // A text replaced behind the rows (sync, a media rescue) is rescanned: A loses its rows, the
    // row pointing at A stays; a row saved (in the same second as the last run) is rescanned too.
    writeDoc(A, "# Alpha\nno more links\n", true);
    writeDoc(C, "[to B](zovazezi://200000000002)\n");
    QMRDBArticle c = *m_helper.mainLibraryDBManager()->itemDBArticleWithUUID(C);
    c.dateModif = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(m_helper.mainLibraryDBManager()->saveItemDBArticle(c));
    recompute();
    EXPECT_EQ(rows(), (QStringList{"200000000002>200000000001:Bravo [back](zovazezi://200000000001)|back|", "200000000003>200000000002:[to B](zovazezi://200000000002)|to B|"}));
    EXPECT_EQ(finished.count(), 2);
}

// Texts are parsed only when they can hold a library link: a scheme spelled through character
// references or the older scheme name still counts, plain text gives no rows.
TEST_F(LibraryBackLinks, LinksSpelledThroughReferencesOrTheOlderScheme)
{
    for (qint64 uuid : {A, B, C})
        addArticleRow(uuid);
    writeDoc(A, "# Alpha\n[ref](&#122;ovazezi://200000000002)\n");
    writeDoc(B, "# Bravo\n[old](veltolib://200000000001#part)\n");
    writeDoc(C, "# Charlie\nNo link, only the word zovazezi and 200000000001.\n");
    recompute();
    EXPECT_EQ(rows(), (QStringList{"200000000001>200000000002:Alpha|ref|", "200000000002>200000000001:Bravo|old|part"}));
}

TEST_F(LibraryBackLinks, ARequestDuringARunReturnsAtOnce)
{
    addArticleRow(A);
    writeDoc(A, "[x](zovazezi://200000000002)");
    bool first = false;
    bool second = false;
    m_index.calAllBackLinkWithCompletion([&](bool) { first = true; });
    EXPECT_TRUE(m_index.isCaltingData());
    m_index.calAllBackLinkWithCompletion([&](bool ok) { second = ok; });
    EXPECT_TRUE(second);
    EXPECT_TRUE(velto::test::waitFor([&] { return first && !m_index.isCaltingData(); }));
}

// A deleted document row takes every row where it links or is linked; the listing leaves out rows
// whose linking document's file is gone, not those with an iCloud placeholder.
TEST_F(LibraryBackLinks, DeletedDocumentsAndMissingFiles)
{
    EXPECT_TRUE(m_index.fetchBackLinkItemsByAid(B).isEmpty());
    for (qint64 uuid : {A, B, C})
        addArticleRow(uuid);
    writeDoc(A, "[b](zovazezi://200000000002)");
    writeDoc(B, "[a](zovazezi://200000000001) [c](zovazezi://200000000003)");
    writeDoc(C, "[b](zovazezi://200000000002)");
    recompute();
    ASSERT_EQ(rows().size(), 4);

    LibraryServices::setArticleBackLinksRemover([this](qint64 uuid) { m_index.deleteArticleBackLinksByArticleUUID(uuid); });
    EXPECT_TRUE(m_helper.mainLibraryDBManager()->deleteDBArticle(A));
    LibraryServices::setArticleBackLinksRemover({});
    m_index.waitForQueuedRemovals();
    EXPECT_EQ(rows(), (QStringList{"200000000002>200000000003:[a](zovazezi://200000000001) [c](zovazezi://200000000003)|c|",
                                   "200000000003>200000000002:[b](zovazezi://200000000002)|b|"}));

    ASSERT_TRUE(QFile::rename(doc(C), m_library.path(QStringLiteral("docs/.%1.md.icloud").arg(C))));
    EXPECT_EQ(m_index.fetchBackLinkItemsByAid(B).size(), 1);
    ASSERT_TRUE(QFile::remove(m_library.path(QStringLiteral("docs/.%1.md.icloud").arg(C))));
    EXPECT_TRUE(m_index.fetchBackLinkItemsByAid(B).isEmpty());
}

// A large library's first run fills the empty table in bulk (its indexes are made at the end);
// a second full run over stored rows keeps, changes, removes and adds rows as a per-document
// merge does, and the look-ups still have their indexes.
TEST_F(LibraryBackLinks, LargeRunsFillAnEmptyTableAndMergeIntoAFullOne)
{
    constexpr int kDocuments = 300; // above the count where the merge reads every stored link at once
    QString insertRows = QStringLiteral("BEGIN;");
    for (int d = 0; d < kDocuments; ++d)
        insertRows += QStringLiteral("INSERT INTO article (uuid, state, dateModif) VALUES (%1, 1, 5);").arg(A + d);
    ASSERT_TRUE(runSql(m_library.databasePath(), insertRows + QStringLiteral("COMMIT;")));
    for (int d = 0; d < kDocuments; ++d) {
        writeDoc(A + d, QByteArray("# D") + QByteArray::number(d) + "\n[next](zovazezi://" + QByteArray::number(A + (d + 1) % kDocuments) + ")\n");
    }
    recompute();
    EXPECT_EQ(rows().size(), kDocuments);
    const QStringList indexes{"back_link_aid_idx", "back_link_rid_idx"};
    const char *listIndexes = "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='back_link' ORDER BY name";
    EXPECT_EQ(queryColumn(m_dbPath, listIndexes), indexes);

    // Every document changed: the next run reads the stored rows and merges into them.
    for (int d = 0; d < kDocuments; ++d) {
        QByteArray text = "# D" + QByteArray::number(d) + "\n";
        if (d % 3 == 1)
            text += "[renamed](zovazezi://" + QByteArray::number(A + (d + 1) % kDocuments) + ")\n";
        else if (d % 3 == 2)
            text += "[other](zovazezi://" + QByteArray::number(A + (d + 7) % kDocuments) + ")\n";
        writeDoc(A + d, text, true);
    }
    recompute();
    const QStringList all = rows();
    ASSERT_EQ(all.size(), kDocuments * 2 / 3);
    EXPECT_TRUE(all.contains("200000000002>200000000003:D1|renamed|"));
    EXPECT_TRUE(all.contains("200000000003>200000000010:D2|other|"));
    EXPECT_FALSE(all.contains("200000000001>200000000002:D0|next|"));
    EXPECT_EQ(queryColumn(m_dbPath, listIndexes), indexes);
}

// Clearing deletes the file; a deletion before any run leaves a file with the table, and the next
// run still scans everything.
TEST_F(LibraryBackLinks, ClearingAndAFileMadeByADeletion)
{
    addArticleRow(A);
    writeDoc(A, "[b](zovazezi://200000000002)");
    recompute();
    ASSERT_EQ(rows().size(), 1);
    m_index.clearAllBacklinkData();
    EXPECT_FALSE(QFile::exists(m_dbPath));
    EXPECT_EQ(m_prfs.backLinkLastCalDateInt(), 0);

    m_prfs.setBackLinkLastCalDateInt(double(QDateTime::currentSecsSinceEpoch() + 100));
    m_index.deleteArticleBackLinksByArticleUUID(C);
    EXPECT_TRUE(QFile::exists(m_dbPath));
    recompute();
    EXPECT_EQ(rows(), QStringList{"200000000001>200000000002:[b](zovazezi://200000000002)|b|"});
}

// Fragments: the one asked for is handed over decoded, and taking it empties the store.
TEST_F(LibraryBackLinks, LinkFragmentsAreHandedOverOnce)
{
    m_index.addLinkFragmentWithArticleUUID(A, "first");
    m_index.addLinkFragmentWithArticleUUID(B, "my%20heading");
    m_index.addLinkFragmentWithArticleUUID(C, "");
    EXPECT_FALSE(m_index.fetchAndRemoveLinkFragmentItemWithArticleUUID(42));
    const auto item = m_index.fetchAndRemoveLinkFragmentItemWithArticleUUID(B);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->titleID, "my heading");
    EXPECT_FALSE(m_index.fetchAndRemoveLinkFragmentItemWithArticleUUID(A));
    m_index.addLinkFragmentWithArticleUUID(C, "");
    const auto empty = m_index.fetchAndRemoveLinkFragmentItemWithArticleUUID(C);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->titleID);
}

} // namespace
