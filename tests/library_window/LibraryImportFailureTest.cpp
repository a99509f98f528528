// Failures during an import run: every failing document reports its reason and leaves nothing
// behind, the library stays consistent, and a retry imports exactly the rest.

#include "LibraryImportSupport.h"

#include "LibraryWindowTestSupport.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/import/ImportDocsTableModel.h"
#include "library_window/import/QMRImportDocsToLibrary.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>

using namespace velto::test;
using velto::platform::Outcome;

namespace {

// Retries the records whose result is not "Y"; answers the new results by file name.
struct Retry
{
    // A file name not yet in the map reads as an empty string, which is not "Y", so records never
    // tried count as pending.
    QMap<QString, QString> results;
    // Covers only records that have been through a run, in file name order; before the first run
    // the list is empty.
    QStringList failed() const
    {
        QStringList names;
        for (auto it = results.cbegin(); it != results.cend(); ++it)
            if (it.value() != "Y")
                names.append(it.key());
        return names;
    }
};

} // namespace

class LibraryImportFailureTest : public LibraryImportTest
{
protected:
    // Imports the pending records (result not "Y") with the environment; updates `results`.
    void run(const ImportDocsScan::Result &scan, Retry &retry, ImportCategoryState &state,
             const ImportDocsEnvironment &env)
    {
        // The scan is never repeated: each run picks its records from the same result, so changes
        // made on disk after the scan meet stale records, which some tests rely on.
        QList<QMRImportDocsDataItem::Ptr> pending;
        for (const auto &record : scan.records)
            if (retry.results.value(record->fileName) != "Y")
                pending.append(record);
        // The caller's category state goes into every run. A retry can then find the categories an
        // earlier run made instead of adding them again.
        const QStringList results = importRecords(pending, {}, nullptr, scan.firstTopFolderName, state, env);
        // Results are matched by position, so importRecords must answer one result per pending
        // record, in the same order.
        for (int i = 0; i < pending.size(); ++i)
            retry.results[pending[i]->fileName] = results[i];
    }

    // Every imported document has its row and file, and nothing else lies in the docs folder.
    void expectConsistent()
    {
        // The expected list is built from the article rows. A text file or media folder left
        // behind by a failed document has no row, so it appears only in docsFiles() and the
        // comparison fails.
        QStringList expected;
        for (const QString &uuid : queryColumn(db(), "SELECT uuid FROM article")) {
            expected.append(uuid + ".md");
            const QDir media(m_library.path("docs/media/" + uuid));
            for (const QString &name : media.entryList(QDir::Files))
                expected.append("media/" + uuid + "/" + name);
        }
        // The lists are compared in order, and rows come back in no promised order, so the names
        // are sorted first.
        expected.sort();
        EXPECT_EQ(docsFiles(), expected);
        EXPECT_TRUE(QMRLibraryHelper::checkDBIsOKWithLibraryURL(m_library.folder()));
        // Looks for the opposite leftover: a category link whose document row was never stored or
        // was taken back.
        EXPECT_EQ(sqlInt("SELECT count(*) FROM cat_article WHERE aid NOT IN (SELECT uuid FROM article)"), 0);
    }

    // Each document refers to an image of its own, so one missing image can fail only one
    // document. With count 4 there are eight files but four records, all in F/sub.
    void makeSources(int count)
    {
        for (int i = 0; i < count; ++i) {
            source(QStringLiteral("F/sub/p%1.png").arg(i), "png");
            source(QStringLiteral("F/sub/doc%1.md").arg(i), QStringLiteral("doc-%1 ![p](p%1.png)\n").arg(i).toUtf8());
        }
    }
};

// Exactly one of four documents hits a write error. It must be the only one to fail, and the retry
// must add that one without making its categories or the other three documents again.
TEST_F(LibraryImportFailureTest, TextWriteFailingHalfWay)
{
    makeSources(4);
    const ImportDocsScan::Result scan = this->scan({src("F")});
    ImportDocsEnvironment env = environment();
    // The count is shared through a pointer because std::function copies the lambda; each copy
    // would otherwise count from zero.
    auto writes = std::make_shared<int>(0);
    env.writeText = [writes](const QString &path, const QByteArray &data) {
        // Only the second write fails. Which document that hits is not assumed, so the checks
        // below ask for one failure with this reason and not for a file name.
        if (++*writes == 2)
            return Outcome::failure("disk full");
        return velto::platform::Files::writeAtomically(path, data);
    };
    Retry retry;
    ImportCategoryState state;
    run(scan, retry, state, env);
    EXPECT_EQ(retry.failed().size(), 1);
    // value(0) gives an empty string when nothing failed, so the check then fails in the normal
    // way and does not read past the list.
    EXPECT_EQ(retry.results.value(retry.failed().value(0)), "disk full");
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 3);
    expectConsistent();

    // The retry uses a fresh environment with no failing writer. Only the failed record is
    // pending, so the count goes from 3 to 4; importing everything again would give 7.
    run(scan, retry, state, environment());
    EXPECT_TRUE(retry.failed().isEmpty());
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 4);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM cat"), 2); // F and sub, made once
    expectConsistent();
}

// The same document fails in two ways, first because its image is gone and then because its media
// folder cannot be made, and goes through once both causes are removed.
TEST_F(LibraryImportFailureTest, MediaCopyFailures)
{
    makeSources(3);
    const ImportDocsScan::Result scan = this->scan({src("F")});
    // A media file removed between scan and run.
    ASSERT_TRUE(QFile::remove(src("F/sub/p1.png")));
    Retry retry;
    ImportCategoryState state;
    run(scan, retry, state, environment());
    EXPECT_EQ(retry.failed(), QStringList{"sub/doc1.md"});
    // The reason must name the missing image, so the user can tell which file to put back.
    EXPECT_TRUE(retry.results.value("sub/doc1.md").contains("p1.png"));
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 2);
    expectConsistent();

    // The file is back, but a plain file lies where the document's media folder must be made.
    writeFile(src("F/sub/p1.png"), "png");
    // Only doc1 is still pending, so the next id taken from the test's counter is the one its
    // media folder will be named after. With more records pending, the obstacle might hit another
    // document.
    const QString obstacle = m_library.path(QStringLiteral("docs/media/%1").arg(m_nextId->load() + 1));
    ASSERT_TRUE(writeFile(obstacle, "in the way"));
    run(scan, retry, state, environment());
    EXPECT_EQ(retry.failed(), QStringList{"sub/doc1.md"});
    // Cleaning up after the failure must not remove or overwrite something the import did not
    // create.
    EXPECT_EQ(readFile(obstacle), "in the way");
    // The obstacle goes before the consistency check, which would otherwise report it as a stray
    // file in the docs folder.
    ASSERT_TRUE(QFile::remove(obstacle));
    expectConsistent();

    run(scan, retry, state, environment());
    EXPECT_TRUE(retry.failed().isEmpty());
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 3);
    expectConsistent();
}

// Triggers make the store itself refuse rows: first a category, then documents above a limit. Each
// round keeps what succeeded before, so the document count goes 1, 3, 5.
TEST_F(LibraryImportFailureTest, StoreFailuresForCategoriesAndRows)
{
    makeSources(4);
    source("F/top.md", "top-level\n");
    const ImportDocsScan::Result scan = this->scan({src("F")});
    // The store refuses the sub-category and, after two documents, every further document row.
    ASSERT_TRUE(runSql(db(), "CREATE TRIGGER no_sub BEFORE INSERT ON cat WHEN NEW.name = 'sub' "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    Retry retry;
    ImportCategoryState state;
    run(scan, retry, state, environment());
    EXPECT_EQ(retry.results.value("top.md"), "Y");
    // Every document of the refused category fails with a message naming it; none is stored
    // without its category.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(retry.results.value(QStringLiteral("sub/doc%1.md").arg(i)).contains("sub"));
    // A category that was refused must not be remembered as made, or the retry would link
    // documents to a category that has no row.
    EXPECT_FALSE(state.dicCatsInfo.contains("F/sub"));
    expectConsistent();

    // top.md already takes one of the three rows, so two of the four pending documents fit and two
    // are refused.
    ASSERT_TRUE(runSql(db(), "DROP TRIGGER no_sub; CREATE TRIGGER two_rows BEFORE INSERT ON article "
                             "WHEN (SELECT count(*) FROM article) >= 3 BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    m_manager->refetchAllCacheData();
    run(scan, retry, state, environment());
    EXPECT_EQ(retry.failed().size(), 2);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 3);
    expectConsistent();

    ASSERT_TRUE(runSql(db(), "DROP TRIGGER two_rows;"));
    run(scan, retry, state, environment());
    EXPECT_TRUE(retry.failed().isEmpty());
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 5);
    // The sub-category was made in the second run; the third must use it again and not add a
    // namesake.
    EXPECT_EQ(sqlInt("SELECT count(*) FROM cat WHERE name = 'sub'"), 1);
    // One link for each of the five documents shows that the refused attempts left no extra links.
    EXPECT_EQ(sqlInt("SELECT count(*) FROM cat_article"), 5);
    expectConsistent();
}

// The dialog over a temporary library: scan, confirm, results, cancel and retry.
class ImportDialogTest : public LibraryImportFailureTest
{
protected:
    // The provider is a function, not a finished environment, so that a test can set m_writeText
    // after SetUp and still have it used. It captures the fixture, which therefore has to outlive
    // the dialog.
    void SetUp() override
    {
        LibraryImportFailureTest::SetUp();
        m_dialog = std::make_unique<QMRImportDocsToLibrary>();
        m_dialog->setEnvironmentProvider([this] {
            ImportDocsEnvironment env = environment();
            env.writeText = m_writeText;
            return env;
        });
        m_dialog->clearData();
    }
    // Scans and imports go on after the call that started them, so the dialog is destroyed only
    // when both are over, and before the base fixture whose environment it uses is torn down.
    void TearDown() override
    {
        ASSERT_TRUE(waitUntil([&] { return !m_dialog->isImporting() && !m_dialog->isScanning(); }));
        m_dialog.reset();
        LibraryImportFailureTest::TearDown();
    }
    void scanAndWait(const QString &path)
    {
        // The spy is connected before the scan starts; a scan that ends quickly could otherwise
        // send its signal unseen, and the wait would time out.
        QSignalSpy finished(m_dialog.get(), &QMRImportDocsToLibrary::scanFinished);
        m_dialog->startScanWithURLs({QUrl::fromLocalFile(path)});
        ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    }
    int importedCount() const
    {
        int n = 0;
        // The comparison adds 1 for an imported record and 0 for one that failed, was cancelled or
        // has not run.
        for (const auto &record : m_dialog->listDataArr())
            n += m_dialog->resultOfRecord(*record) == "Y";
        return n;
    }

    std::unique_ptr<QMRImportDocsToLibrary> m_dialog;
    // Stays empty unless a test sets it; tests that leave it empty still expect their documents to
    // be imported.
    std::function<Outcome(const QString &, const QByteArray &)> m_writeText;
};

// Follows one complete use of the dialog. Nothing can be confirmed before a scan; afterwards four
// records are listed, one is unticked, three are imported, and the dialog empties itself.
TEST_F(ImportDialogTest, ScanListsRecordsAndConfirmImportsAndCloses)
{
    makeSources(3);
    source("F/skip.md", "skipped\n");
    EXPECT_FALSE(m_dialog->btnConfirmImport()->isEnabled());
    scanAndWait(src("F"));
    ASSERT_EQ(m_dialog->listDataArr().size(), 4);
    EXPECT_EQ(m_dialog->firstTopFolderName(), "F");
    EXPECT_TRUE(m_dialog->btnConfirmImport()->isEnabled());
    EXPECT_TRUE(m_dialog->lbImportInfo()->text().contains("Files: 4, Images and Attachments: 3"));
    EXPECT_EQ(m_dialog->tableViewDocList()->verticalHeader()->defaultSectionSize(), 24);

    // The category column follows the option; unticking leaves the count text alone.
    ImportDocsTableModel *model = m_dialog->model();
    // A record's position in listDataArr is also its row in the table model, so the row is looked
    // up by file name and no scan order is assumed.
    const int subRow = int(m_dialog->listDataArr().indexOf(
        *std::find_if(m_dialog->listDataArr().cbegin(), m_dialog->listDataArr().cend(),
                      [](const auto &r) { return r->fileName == "sub/doc0.md"; })));
    EXPECT_EQ(model->index(subRow, ImportDocsTableModel::ColCategories).data().toString(), "F/sub");
    // With the option off a document goes straight into the chosen folder's category, so the
    // column drops from F/sub to F; ticking it again must bring the sub-category back without a
    // new scan.
    m_dialog->cbIsAutoCategoriesDocs()->setChecked(false);
    EXPECT_EQ(model->index(subRow, ImportDocsTableModel::ColCategories).data().toString(), "F");
    m_dialog->cbIsAutoCategoriesDocs()->setChecked(true);
    const int skipRow = int(std::find_if(m_dialog->listDataArr().cbegin(), m_dialog->listDataArr().cend(),
                                         [](const auto &r) { return r->fileName == "skip.md"; }) -
                            m_dialog->listDataArr().cbegin());
    const QString countText = m_dialog->lbImportInfo()->text();
    // Goes through the model's check state, the same way a click in the table does. The info text
    // describes what was scanned, not what is ticked, so it must not change.
    ASSERT_TRUE(model->setData(model->index(skipRow, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(m_dialog->lbImportInfo()->text(), countText);

    velto::test::NotificationCounter changed(kQMRLibraryDocumentCategoriesDidChangeNotification);
    QSignalSpy done(m_dialog.get(), &QMRImportDocsToLibrary::importFinished);
    QTest::mouseClick(m_dialog->btnConfirmImport(), Qt::LeftButton);
    // The click only starts the run, so the busy state can be checked here before the event loop
    // delivers any result.
    EXPECT_TRUE(m_dialog->isImporting());
    EXPECT_FALSE(m_dialog->btnChooseFileORFolder()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    // The first signal argument is the number of failed documents; the second, used by the cancel
    // test, tells whether the run was cancelled.
    EXPECT_EQ(done.first().value(0).toInt(), 0);
    // One notification covers the whole run. One per document would make listeners refresh three
    // times here.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 3);
    EXPECT_TRUE(m_dialog->listDataArr().isEmpty()); // cleared and closed
}

// Showing the progress bar as a run starts leaves the list where it is: the list is not laid out
// and drawn again whole for it.
TEST_F(ImportDialogTest, TheProgressBarOfARunDoesNotMoveTheList)
{
    makeSources(3);
    // The dialog has to be shown, since a child of a hidden window never reports itself visible.
    m_dialog->show();
    scanAndWait(src("F"));
    // Qt posts layout requests and handles them later. They are delivered now so that the geometry
    // taken as reference is the settled one.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(m_dialog->progressBar()->isHidden());
    const QRect listed = m_dialog->tableViewDocList()->geometry();
    QSignalSpy done(m_dialog.get(), &QMRImportDocsToLibrary::importFinished);
    m_dialog->okAction();
    // Without this second delivery the list could not have moved yet, and the comparison would
    // pass even if the progress bar pushed it down.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(m_dialog->progressBar()->isVisible());
    EXPECT_EQ(m_dialog->tableViewDocList()->geometry(), listed);
    ASSERT_TRUE(waitUntil([&] { return done.count() > 0; }));
    EXPECT_EQ(done.first().value(0).toInt(), 0);
}

// A run with a failure keeps the dialog open with all rows, and confirming again takes up only the
// failed one.
TEST_F(ImportDialogTest, FailedRowsShowTheirErrorAndConfirmRetriesOnlyThem)
{
    makeSources(4);
    auto writes = std::make_shared<int>(0);
    m_writeText = [writes](const QString &path, const QByteArray &data) {
        // The counter goes on into the retry, where the write is the fifth, so the same writer
        // fails once and then lets the document through.
        if (++*writes == 3)
            return Outcome::failure("disk full");
        return velto::platform::Files::writeAtomically(path, data);
    };
    scanAndWait(src("F"));
    QSignalSpy done(m_dialog.get(), &QMRImportDocsToLibrary::importFinished);
    m_dialog->okAction();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(done.last().value(0).toInt(), 1);
    EXPECT_EQ(importedCount(), 3);
    EXPECT_EQ(m_dialog->listDataArr().size(), 4);
    // The failed row shows an Error button; the others "Imported".
    int errorButtons = 0;
    QTableView *table = m_dialog->tableViewDocList();
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QModelIndex index = table->model()->index(row, 0);
        // Rows differ by what sits in column 0: a failed row carries a button widget with the
        // reason as its tooltip, an imported row only the model's text.
        if (auto *button = qobject_cast<QPushButton *>(table->indexWidget(index))) {
            ++errorButtons;
            EXPECT_EQ(button->toolTip(), "disk full");
        } else {
            EXPECT_EQ(index.data().toString(), "Imported");
        }
    }
    EXPECT_EQ(errorButtons, 1);
    // Message boxes still open after the failed run are closed, so that none stands in front of
    // the dialog during the retry.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->close();

    m_dialog->okAction();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 2; }));
    EXPECT_EQ(done.last().value(0).toInt(), 0);
    // Four rows and not seven: the three documents already imported were left out of the second
    // run.
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 4);
    expectConsistent();
}

// Closing the dialog in the middle of a run lets the current document finish and marks the rest as
// cancelled. The numbers are exact: 50 imported and 150 cancelled out of 200.
TEST_F(ImportDialogTest, CancelDuringARunStopsAfterTheDocumentInProgress)
{
    for (int i = 0; i < 200; ++i)
        source(QStringLiteral("C/doc%1.md").arg(i), QStringLiteral("doc %1\n").arg(i).toUtf8());
    QMRImportDocsToLibrary *dialog = nullptr;
    auto writes = std::make_shared<int>(0);
    m_writeText = [writes, &dialog](const QString &path, const QByteArray &data) {
        if (++*writes == 50)
            velto::platform::Dispatch::mainSync([&] { dialog->closeAction(); });
        return velto::platform::Files::writeAtomically(path, data);
    };
    dialog = m_dialog.get();
    scanAndWait(src("C"));
    QSignalSpy done(m_dialog.get(), &QMRImportDocsToLibrary::importFinished);
    m_dialog->okAction();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    EXPECT_TRUE(done.first().value(1).toBool());
    EXPECT_EQ(importedCount(), 50);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 50);
    int cancelled = 0;
    for (const auto &record : m_dialog->listDataArr())
        cancelled += m_dialog->resultOfRecord(*record) == ImportDocsRun::cancelledResult();
    EXPECT_EQ(cancelled, 150);
    // A cancelled run keeps its whole list, imported rows included, unlike a run without failures,
    // which clears it.
    EXPECT_EQ(m_dialog->listDataArr().size(), 200);
    expectConsistent();
}

// Clearing asks the scan to stop but does not skip its end: scanFinished still arrives. How far
// the scan got depends on timing, so the test asks only for fewer than 300 records.
TEST_F(ImportDialogTest, ClearingDuringAScanKeepsOnlyRecordsMadeBeforeTheStop)
{
    for (int i = 0; i < 300; ++i)
        source(QStringLiteral("S/doc%1.md").arg(i));
    QSignalSpy finished(m_dialog.get(), &QMRImportDocsToLibrary::scanFinished);
    m_dialog->startScanWithURLs({QUrl::fromLocalFile(src("S"))});
    m_dialog->clearData();
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    EXPECT_LT(m_dialog->listDataArr().size(), 300);
    EXPECT_FALSE(m_dialog->isScanning());
}

// Calls the run directly, without the dialog. Storing all five rows together must fail at the
// fourth, so three successes are possible only if the documents are then stored one at a time.
TEST_F(LibraryImportFailureTest, ABatchTheStoreRefusesIsStoredDocumentByDocument)
{
    makeSources(5);
    const ImportDocsScan::Result scan = this->scan({src("F")});
    ImportDocsRun::RunRequest request;
    request.env = environment();
    request.firstTopFolderName = scan.firstTopFolderName;
    // The store takes three document rows and refuses the rest.
    ASSERT_TRUE(runSql(db(), "CREATE TRIGGER three_rows BEFORE INSERT ON article "
                             "WHEN (SELECT count(*) FROM article) >= 3 BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    QStringList results;
    bool finished = false;
    ImportCategoryState after;
    // The shared flag is the cancel switch and stays false. One callback receives each document's
    // result, the other the totals and the category state at the end.
    ImportDocsRun::start(
        scan.records, request, std::make_shared<std::atomic_bool>(false),
        [&](const QMRImportDocsDataItem::Ptr &, const QString &result) { results.append(result); },
        [&](int failures, bool cancelled, const ImportCategoryState &state) {
            EXPECT_EQ(failures, 2);
            EXPECT_FALSE(cancelled);
            after = state;
            finished = true;
        });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(results.count("Y"), 3);
    // Each document reports exactly once, even though its row may be tried with the batch and
    // again alone.
    EXPECT_EQ(results.size(), 5);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM article"), 3);
    EXPECT_EQ(after.dicCatsInfo.size(), 2); // F and F/sub, kept for a retry
    expectConsistent();
}

// Opening twice on one window gives the same dialog, with the target category replaced each time,
// also by none.
TEST_F(ImportDialogTest, OneDialogPerWindowOpenedForTheTargetCategory)
{
    QWidget window;
    auto work = std::make_shared<QMRCatTreeItem>();
    work->uuid = 77;
    work->name = "Work";
    QMRImportDocsToLibrary *first = QMRImportDocsToLibrary::openOnWindow(&window, work);
    EXPECT_EQ(first->importCatTreeItem, work);
    EXPECT_EQ(first->theCurrentCatName(), "Work");
    EXPECT_TRUE(first->isModal() || first->windowModality() == Qt::WindowModal);
    // A second call with no category must clear the earlier target, or documents would go into a
    // category chosen for another import.
    EXPECT_EQ(QMRImportDocsToLibrary::openOnWindow(&window, nullptr), first);
    EXPECT_EQ(first->importCatTreeItem, nullptr);
    first->closeAction();
    EXPECT_FALSE(first->isVisible());

    QMRImportDocsToLibrary::installInLibraryWindow();
    EXPECT_TRUE(static_cast<bool>(LibraryWindowServices::shared().importToLibrary));
    // The services object is shared by the whole process, so the hook is removed again to keep it
    // out of other tests.
    LibraryWindowServices::shared().importToLibrary = nullptr;
}
