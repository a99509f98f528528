// The EPUB export sheet, offscreen, with hand-driven timers: its set-ups, the automatic cover,
// the dropped cover, the stored book data, generating in the background and saving.
#include "EpubTestSupport.h"

#include "editor/document/DocumentTestSupport.h"
#include "export/epub/EpubExportSheets.h"
#include "export/epub/QMREpubCoverImageView.h"
#include "export/epub/QMRSaveToEpubWindowController.h"
#include "foundation/helpers/StringHelpers.h"
#include "library/QMRLibraryHelper.h"
#include "platform/NotificationCenter.h"
#include "window/export/WindowExportServices.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace velto::test;

namespace {

// The sheet with its two modal steps replaced by recorders, so a test never blocks on a dialog.
// The answer to the save panel has to be set before the action that opens it.
class TestEpubSheet : public QMRSaveToEpubWindowController
{
public:
    using QMRSaveToEpubWindowController::QMRSaveToEpubWindowController;

    QStringList panels;  // the proposed names of the panels shown
    QString panelAnswer; // "" cancels
    QStringList alerts;

protected:
    void runSavePanel(const QString &proposedName, std::function<void(const QString &path)> chosen) override
    {
        panels << proposedName;
        // The callback runs at once, inside the call; a cancelled panel is one whose callback is
        // never called.
        if (!panelAnswer.isEmpty())
            chosen(panelAnswer);
    }
    void alertWithMessage(const QString &message, const QString &infoString) override
    {
        alerts << message + u' ' + infoString;
    }
};

// Gives each test a sheet wired to the fixture's own preferences, library, timers and notification
// centre, with a caches folder among the test's files.
class EpubSheetTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_caches = m_files.filePath(QStringLiteral("caches"));
        QDir().mkpath(m_caches);
        // The cover delays run on m_timers, so they pass only through advance() and can be checked
        // to the exact tick.
        m_sheet = std::make_unique<TestEpubSheet>(nullptr, &m_timers);
        m_sheet->setPrfs(&m_prfs);
        m_sheet->setCachesFolder(m_caches);
        m_sheet->setDBManager(m_helper.mainLibraryDBManager());
        m_sheet->setNotificationTarget(&m_center, m_sheet.get());
        // Remote images always come back as missing, so a build never depends on the network.
        m_sheet->setRequestAdjuster([](EpubBuildRequest &request) {
            request.fetchRemoteImage = [](const QUrl &) { return std::optional<QByteArray>(); };
        });
    }
    void TearDown() override
    {
        // The sheet goes first, while the objects it was given pointers to are still set up.
        m_sheet.reset();
        DocumentTest::TearDown();
    }

    QList<QMRLibraryListDataItem::Ptr> listOf(const QList<qint64> &uuids)
    {
        QList<QMRLibraryListDataItem::Ptr> items;
        auto manager = m_helper.mainLibraryDBManager();
        for (qint64 uuid : uuids)
            items.append(QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(manager->itemDBArticleWithUUID(uuid), *manager));
        return items;
    }
    // The row and the file come first and the refetch last, so that the manager's cached data
    // includes the new article when listOf() looks it up.
    void addDocument(qint64 uuid, const QString &text)
    {
        addArticleRow(uuid);
        writeFile(doc(uuid), text.toUtf8());
        m_helper.mainLibraryDBManager()->refetchAllCacheData();
    }
    // Writes book data where the sheet looks for it: <key>.png for the cover and <key>.txt for the
    // author. A null cover leaves out the picture, which gives a book with a stored author only.
    void storeBookData(const QString &key, const QImage &cover, const QString &author)
    {
        const QDir settings(m_caches + QStringLiteral("/epubSettings"));
        QDir().mkpath(settings.path());
        if (!cover.isNull()) {
            ASSERT_TRUE(cover.save(settings.filePath(key + QStringLiteral(".png"))));
        }
        writeFile(settings.filePath(key + QStringLiteral(".txt")), author.toUtf8());
    }
    // Runs the event loop for up to a minute until the build ends; false means it was still
    // running. The hand-driven timers do not move meanwhile.
    bool waitForBuild()
    {
        return QTest::qWaitFor([&] { return !m_sheet->isBuilding(); }, 60000);
    }

    QString m_caches;
    std::unique_ptr<TestEpubSheet> m_sheet;
};

// Runs the three set-ups one after another on the same sheet, so it also shows that nothing of the
// previous book stays behind: the category's stored cover and author must not reach the list.
TEST_F(EpubSheetTest, SetUpsNameTheBookAndReadStoredDataOnlyWithAKey)
{
    // The fallback author, expected only where no stored author is read, as for the list below.
    m_prfs.setEpubAuthor(QStringLiteral("Last Author"));
    QImage red(30, 40, QImage::Format_RGB32);
    red.fill(Qt::red);

    // A category: its name, its stored cover and author.
    auto cat = std::make_shared<QMRCatTreeItem>();
    cat->uuid = 77;
    cat->name = QStringLiteral("Travel");
    // A category's key is its uuid as text.
    storeBookData(QStringLiteral("77"), red, QStringLiteral("Stored Author"));
    m_sheet->setupExportToLibraryCat(cat, QUrl::fromLocalFile(m_library.folder()));
    EXPECT_EQ(m_sheet->exportType(), 2);
    EXPECT_EQ(m_sheet->tbBookName()->text(), QStringLiteral("Travel"));
    EXPECT_EQ(m_sheet->tbAuthor()->text(), QStringLiteral("Stored Author"));
    // A stored cover counts as chosen, so automatic covers are off.
    EXPECT_FALSE(m_sheet->coverImageView()->isCanChangeImage);
    EXPECT_EQ(m_sheet->coverImageView()->image().size(), QSize(30, 40));
    m_timers.advance(200); // the stored cover is not replaced
    EXPECT_EQ(m_sheet->coverRenderCount(), 0);

    // A list: the first item's title; nothing stored is read, the cover is automatic again.
    addDocument(100001, QStringLiteral("# First title\n\nbody\n"));
    addDocument(100002, QStringLiteral("Second\n"));
    m_sheet->setupExportToLibraryListItems(listOf({100001, 100002}), QUrl::fromLocalFile(m_library.folder()));
    EXPECT_EQ(m_sheet->tbBookName()->text(), QStringLiteral("First title"));
    EXPECT_EQ(m_sheet->tbAuthor()->text(), QStringLiteral("Last Author"));
    EXPECT_TRUE(m_sheet->coverImageView()->isCanChangeImage);
    EXPECT_TRUE(m_sheet->fetchSettingDataHashString().isEmpty());
    // The first automatic cover comes exactly 200 after the set-up: none at 199, one at 200.
    m_timers.advance(199);
    EXPECT_EQ(m_sheet->coverRenderCount(), 0);
    m_timers.advance(1);
    EXPECT_EQ(m_sheet->coverRenderCount(), 1);
    EXPECT_EQ(m_sheet->coverImageView()->image().size(), QSize(900, 1180));

    // A document with a file: its title; the key is the MD5 of its URL.
    const QString file = write(QStringLiteral("My Notes.md"), "Some text\n");
    auto document = open(file);
    ASSERT_TRUE(document);
    const QString key = qmr::string::MD5Hash(QUrl::fromLocalFile(file).toString());
    // Only the author is stored, so the cover stays automatic at the end of this test.
    storeBookData(key, QImage(), QStringLiteral("Doc Author"));
    m_sheet->setDoc(document.get());
    EXPECT_EQ(m_sheet->exportType(), 0);
    EXPECT_EQ(m_sheet->fetchSettingDataHashString(), key);
    EXPECT_EQ(m_sheet->tbBookName()->text(), QStringLiteral("My Notes"));
    EXPECT_EQ(m_sheet->tbAuthor()->text(), QStringLiteral("Doc Author"));
    EXPECT_TRUE(m_sheet->coverImageView()->isCanChangeImage);
}

TEST_F(EpubSheetTest, QuickEditsGiveOneCoverASecondAfterTheLastAndWriteTheAuthorSetting)
{
    m_sheet->setupExportToLibraryListItems({}, QUrl::fromLocalFile(m_library.folder()));
    // Lets the set-up's own cover be drawn first, so that the counts below change only through
    // typing.
    m_timers.advance(200);
    ASSERT_EQ(m_sheet->coverRenderCount(), 1);
    m_sheet->tbAuthor()->setText(QStringLiteral("Bo"));
    // Keys fall at 0, 300 and 600, and the loop ends at 900. Each one restarts the delay of 1000,
    // so the cover is due at 1600. A delay counted from the first key would fire at 1000, within
    // the next advance, and fail the check after it.
    for (const char *key : {"A", "b", "c"}) {
        QTest::keyClicks(m_sheet->tbBookName(), QString::fromLatin1(key));
        m_timers.advance(300);
    }
    // Typing in the name writes the author field's text to the setting.
    EXPECT_EQ(m_prfs.epubAuthor(), QStringLiteral("Bo"));
    EXPECT_EQ(m_sheet->coverRenderCount(), 1);
    // 300 from the loop and 699 here make 999 since the last key, one short of the delay.
    m_timers.advance(699);
    EXPECT_EQ(m_sheet->coverRenderCount(), 1);
    m_timers.advance(1);
    EXPECT_EQ(m_sheet->coverRenderCount(), 2);
    // A single cover is drawn for the whole burst; no timer is left over from the earlier keys.
    m_timers.advance(5000);
    EXPECT_EQ(m_sheet->coverRenderCount(), 2);
}

TEST_F(EpubSheetTest, DroppedImageStopsAutomaticCoversAndIsStoredOnGenerate)
{
    auto cat = std::make_shared<QMRCatTreeItem>();
    cat->uuid = 42;
    cat->name = QStringLiteral("Cat");
    m_sheet->setupExportToLibraryCat(cat, QUrl::fromLocalFile(m_library.folder()));
    // The one automatic cover, drawn before the drop. The count must still be 1 after the edit
    // further down.
    m_timers.advance(200);
    QImage green(20, 20, QImage::Format_RGB32);
    green.fill(Qt::green);
    auto *data = new QMimeData;
    data->setImageData(green);
    m_sheet->coverImageView()->performDragOperation(data);
    // The test keeps ownership of the mime data, and the sheet must manage without it from here
    // on.
    delete data;
    EXPECT_FALSE(m_sheet->coverImageView()->isCanChangeImage);
    // Nothing is stored for this category, so the author field starts empty and ends up as just
    // "Zed". The wait of 2000 is twice the delay after an edit.
    QTest::keyClicks(m_sheet->tbAuthor(), QStringLiteral("Zed"));
    m_timers.advance(2000);
    EXPECT_EQ(m_sheet->coverRenderCount(), 1);
    EXPECT_EQ(m_sheet->coverImageView()->image().size(), QSize(20, 20));

    // panelAnswer is empty, so the save panel is cancelled: the cover and author are stored by
    // generating, not by saving.
    m_sheet->generatorEpubBookAction();
    ASSERT_TRUE(waitForBuild());
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join(u'\n').toStdString();
    const QDir settings(m_caches + QStringLiteral("/epubSettings"));
    const QImage stored(settings.filePath(QStringLiteral("42.png")));
    EXPECT_EQ(stored.size(), QSize(20, 20));
    EXPECT_EQ(readFile(settings.filePath(QStringLiteral("42.txt"))), QByteArray("Zed"));

    // The next set-up of that category shows it again; a list never stores.
    m_sheet->setupExportToLibraryCat(cat, QUrl::fromLocalFile(m_library.folder()));
    EXPECT_FALSE(m_sheet->coverImageView()->isCanChangeImage);
    EXPECT_EQ(m_sheet->tbAuthor()->text(), QStringLiteral("Zed"));
}

TEST_F(EpubSheetTest, GenerateBuildsInTheBackgroundThenSaves)
{
    addDocument(100001, QStringLiteral("# A/B title\n\ntext\n"));
    m_sheet->setupExportToLibraryListItems(listOf({100001}), QUrl::fromLocalFile(m_library.folder()));
    const QString target = m_files.filePath(QStringLiteral("out/saved.epub"));
    // The sheet does not create the target's folder; a save into a missing one fails, as
    // FailuresAlertAndKeepTheSheetOpen shows.
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Set before the click, because the panel opens by itself once the build is done.
    m_sheet->panelAnswer = target;
    // The compatibility switch is the setting, and gives the book the plain style sheet.
    m_sheet->tranMaxCom()->setChecked(true);
    EXPECT_TRUE(m_prfs.isExportEpubMaxCompatibility());
    QTest::mouseClick(m_sheet->btnSaveAs(), Qt::LeftButton);
    // The click returns while the build is still running, and the disabled button keeps a second
    // click from starting another.
    EXPECT_TRUE(m_sheet->isBuilding());
    EXPECT_FALSE(m_sheet->btnSaveAs()->isEnabled());
    ASSERT_TRUE(waitForBuild());
    EXPECT_TRUE(m_sheet->btnSaveAs()->isEnabled());
    // The "/" of the title cannot stand in a file name and becomes "-".
    EXPECT_EQ(m_sheet->panels, QStringList{QStringLiteral("A-B title.epub")});
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join(u'\n').toStdString();
    ASSERT_FALSE(m_sheet->builtBookPath().isEmpty());
    // The book is built in the caches folder and then copied, so the built file is still there to
    // compare with the saved one.
    EXPECT_TRUE(m_sheet->builtBookPath().startsWith(m_caches + QStringLiteral("/epubExport/")));
    EXPECT_EQ(readFile(target), readFile(m_sheet->builtBookPath()));
    const ReadBook book = readBook(target);
    EXPECT_TRUE(book.problems.isEmpty()) << book.problems.join(u'\n').toStdString();
    // Stops the test when the entry is missing, since the next line dereferences the result.
    ASSERT_TRUE(findEntry(book.entries, QStringLiteral("EPUB/style.css")));
    EXPECT_EQ(findEntry(book.entries, QStringLiteral("EPUB/style.css"))->data, QByteArray("html,body{}"));
    // Saving closed the sheet.
    EXPECT_EQ(postCount(kQMRSaveToEpubWindowControllerButtonClicked), 1);
    EXPECT_EQ(lastUserInfo(kQMRSaveToEpubWindowControllerButtonClicked).value(QStringLiteral("tag")).toULongLong(), 11u);

    // A second build replaces the first book.
    const QString first = m_sheet->builtBookPath();
    // The second panel is cancelled, which leaves only the replacement in the caches folder to
    // check.
    m_sheet->panelAnswer.clear();
    m_sheet->generatorEpubBookAction();
    ASSERT_TRUE(waitForBuild());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(m_sheet->builtBookPath()));
}

// The counts of alerts and panels run on through the test: each step adds to them, so the order of
// the steps matters.
TEST_F(EpubSheetTest, FailuresAlertAndKeepTheSheetOpen)
{
    addDocument(100001, QStringLiteral("Text\n"));
    m_sheet->setupExportToLibraryListItems(listOf({100001}), QUrl::fromLocalFile(m_library.folder()));

    // Saving before any build: an error, never a silent close.
    m_sheet->saveAsEpubAction();
    ASSERT_EQ(m_sheet->alerts.size(), 1);
    EXPECT_TRUE(m_sheet->alerts.first().startsWith(QStringLiteral("Error:")));

    // A cancelled panel keeps the sheet; so does a target that cannot be written.
    m_sheet->generatorEpubBookAction();
    ASSERT_TRUE(waitForBuild());
    // Just the panel after the build: the attempt to save without a book did not open one.
    EXPECT_EQ(m_sheet->panels.size(), 1);
    m_sheet->panelAnswer = m_files.filePath(QStringLiteral("missing-folder/x.epub"));
    m_sheet->saveAsEpubAction();
    EXPECT_EQ(m_sheet->alerts.size(), 2);
    EXPECT_EQ(postCount(kQMRSaveToEpubWindowControllerButtonClicked), 0);

    // A build that fails shows its error and opens no panel.
    writeFile(m_files.filePath(QStringLiteral("blocker")), "a file");
    m_sheet->setCachesFolder(m_files.filePath(QStringLiteral("blocker")));
    m_sheet->generatorEpubBookAction();
    ASSERT_TRUE(waitForBuild());
    // Two panels, from the build and from the direct save; the failed build added none.
    EXPECT_EQ(m_sheet->panels.size(), 2);
    ASSERT_EQ(m_sheet->alerts.size(), 3);
    EXPECT_TRUE(m_sheet->alerts.last().startsWith(QStringLiteral("Error:")));
    EXPECT_FALSE(m_sheet->lastBuildError().isEmpty());
    EXPECT_TRUE(m_sheet->btnSaveAs()->isEnabled());

    // Cancel closes.
    QTest::mouseClick(m_sheet->btnCancel(), Qt::LeftButton);
    EXPECT_EQ(postCount(kQMRSaveToEpubWindowControllerButtonClicked), 1);
}

// Reaches the sheet as a window does, through the shared services, and checks that calls on the
// returned object arrive at the controller behind it.
TEST_F(EpubSheetTest, RegisteredAsTheWindowsEpubSheet)
{
    registerEpubExportSheets(nullptr);
    auto sheet = WindowExportServices::shared().makeSheet(WindowExportServices::Sheet::Epub, nullptr, nullptr);
    ASSERT_TRUE(sheet);
    auto *controller = qobject_cast<QMRSaveToEpubWindowController *>(sheet->dialog());
    ASSERT_TRUE(controller);
    controller->setPrfs(&m_prfs);
    auto cat = std::make_shared<QMRCatTreeItem>();
    cat->uuid = 5;
    cat->name = QStringLiteral("From the sidebar");
    sheet->setupExportToLibraryCat(cat, QUrl::fromLocalFile(m_library.folder()));
    EXPECT_EQ(controller->exportType(), 2);
    EXPECT_EQ(controller->tbBookName()->text(), QStringLiteral("From the sidebar"));
    // Closing is posted with the window's sheet as sender, which the window observes.
    int closed = 0;
    auto &center = velto::platform::NotificationCenter::defaultCenter();
    // Observes the object from makeSheet() and not the controller, so a notification posted with
    // the controller as sender would not be counted.
    const auto token = center.addObserver(kQMRSaveToEpubWindowControllerButtonClicked, sheet.get(),
                                          [&](const velto::platform::Notification &n) {
                                              closed += n.userInfo.value(QStringLiteral("tag")).toInt() == 11;
                                          });
    controller->cancelButtonAction();
    // The callback refers to the local counter, so it has to be gone before the test returns.
    center.removeObserver(token);
    EXPECT_EQ(closed, 1);
    // The services are shared by the whole process; without the reset this registration would
    // reach later tests.
    WindowExportServices::shared().reset();
}

} // namespace
