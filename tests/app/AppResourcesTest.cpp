// The controller's shared services: theme folders, links clicked in documents, a document's media
// beside an export, the alerts and the About window.

#include "AppTestSupport.h"

#include "app/resources/AppResourceServices.h"
#include "app/resources/QMRAbout.h"
#include "app/resources/QMRAppAlerts.h"
#include "app/resources/QMRAppResources.h"
#include "app/resources/QMRDocumentMediaExport.h"
#include "app/resources/QMRFindText.h"
#include "app/resources/QMRInnerLinkHandler.h"
#include "foundation/data/QMRData.h"
#include "library/QMRDBArticle.h"
#include "platform/Localization.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace velto::test;

// Makes the missing parent folders first, since QFile creates no folders. Opening with WriteOnly
// truncates, so a second call for the same path replaces the content; the second media export
// relies on that. Returns the path so a call can stand inside an expression.
QString writeFile(const QString &path, const QByteArray &data = "data\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

// A file that cannot be opened reads as empty bytes, so a comparison with expected text fails for
// a missing copy too.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Every file and folder below `root`, relative, sorted.
QStringList tree(const QString &root)
{
    QStringList entries;
    // Folders are listed as well as files, hidden ones included, so an empty folder left behind by
    // an export shows up as an entry of its own.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, so the entries are sorted to be compared with a fixed list.
    entries.sort();
    return entries;
}

// The folder roots are process-wide, so the destructor sets them back to empty and the next test
// does not inherit a path inside a removed temporary folder. Declare it after the QTemporaryDir it
// points into: locals are destroyed in reverse, so the roots are reset before the folder goes.
class FolderRootsGuard
{
public:
    explicit FolderRootsGuard(const QString &support) { QMRData::setFolderRoots({support, {}, {}, {}}); }
    ~FolderRootsGuard() { QMRData::setFolderRoots({}); }
};

TEST(AppResourcesTest, ThemeFoldersAreMadeOnFirstUseAndKept)
{
    QTemporaryDir dir;
    FolderRootsGuard roots(dir.filePath("support"));
    // Nothing has made the support folder yet, so this first call has to create the whole path
    // down to PreviewCSS.
    const QUrl previewCSS = QMRAppResources::applicationThemesDirectoryPreviewCSS();
    ASSERT_FALSE(previewCSS.isEmpty());
    // cleanPath drops a trailing slash, so the comparison holds whether or not the folder URL ends
    // in one.
    EXPECT_EQ(QDir::cleanPath(previewCSS.toLocalFile()), dir.filePath("support/themes/PreviewCSS"));
    EXPECT_TRUE(QFileInfo(dir.filePath("support/themes/PreviewCSS")).isDir());
    for (const auto &[url, name] : {std::pair{QMRAppResources::applicationThemesDirectoryEditorThemes(), "EditorThemes"},
                                    std::pair{QMRAppResources::applicationThemesDirectorySiteThemes(), "SiteThemes"},
                                    std::pair{QMRAppResources::applicationThemesDirectoryDefaultSiteOutput(), "Site"}}) {
        EXPECT_EQ(QDir::cleanPath(url.toLocalFile()), dir.filePath(QStringLiteral("support/themes/") + name));
        EXPECT_TRUE(QFileInfo(url.toLocalFile()).isDir()) << name;
    }

    // Deleted while running: the kept answer, and the folder is not made again.
    ASSERT_TRUE(QDir(dir.filePath("support/themes")).removeRecursively());
    // The same URL comes back although its folder is gone: the answer is kept from the first call
    // and the disk is not looked at again.
    EXPECT_EQ(QMRAppResources::applicationThemesDirectoryPreviewCSS(), previewCSS);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("support/themes")));

    // The bundle's folders lie in the resources' assets folder.
    EXPECT_TRUE(QMRAppResources::innerPreviewCSSFolderURL().toLocalFile().endsWith("/assets/previewCSS/"));
    // Where the resources lie depends on the build, so just the end of the path is compared.
    EXPECT_TRUE(QMRAppResources::applicationThemesDirectorySiteThemesInBundle().toLocalFile().endsWith("/assets/SiteThemes/"));

    // The log folder: made on the first call, the same answer after.
    const QUrl logs = QMRAppResources::applicationShellExecuteLogsDir();
    // This folder lies directly in the support folder, beside the themes folder removed above, so
    // that removal does not touch it.
    EXPECT_TRUE(QFileInfo(dir.filePath("support/site_publish_logs")).isDir());
    EXPECT_EQ(QMRAppResources::applicationShellExecuteLogsDir(), logs);
}

TEST(AppResourcesTest, ThemeFolderThatCannotBeMadeIsTriedAgain)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("blocker")); // a file where the support folder's parent should be
    FolderRootsGuard roots(dir.filePath("blocker/support"));
    // A path cannot lead through a regular file, so making the folders fails, and the failure is
    // reported as an empty URL.
    EXPECT_TRUE(QMRAppResources::applicationThemesDirectory().isEmpty());
    EXPECT_TRUE(QMRAppResources::applicationThemesDirectoryPreviewCSS().isEmpty());

    ASSERT_TRUE(QFile::remove(dir.filePath("blocker")));
    // The empty answer was not kept: the same call now tries again and makes the folder. Only a
    // successful answer stays for the rest of the run, as the test before this one shows.
    const QUrl previewCSS = QMRAppResources::applicationThemesDirectoryPreviewCSS();
    EXPECT_EQ(QDir::cleanPath(previewCSS.toLocalFile()), dir.filePath("blocker/support/themes/PreviewCSS"));
    EXPECT_TRUE(QFileInfo(previewCSS.toLocalFile()).isDir());
}

TEST(AppResourcesTest, ListColoursAndDocumentTest)
{
    // QColor compares its 16-bit components exactly, so the expected colour is built from the same
    // fractions. An 8-bit colour would not match: 0.82 of 255 rounds to 209, which widens to
    // 53713, while 0.82 of 65535 is about 53739.
    EXPECT_EQ(QMRAppResources::colorEditorUIPaneListDarkTitleColor(), QColor::fromRgbF(0.82f, 0.82f, 0.82f, 1.0f));
    EXPECT_EQ(QMRAppResources::colorEditorUIPaneListDarkBGColor(), QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f));
    // The extension is matched without regard to case.
    EXPECT_TRUE(QMRAppResources::checkIsSupportedDocumentWithPath("/a/Notes.MD"));
    EXPECT_TRUE(QMRAppResources::checkIsSupportedDocumentWithPath("/a/notes.markdown"));
    EXPECT_FALSE(QMRAppResources::checkIsSupportedDocumentWithPath("/a/manual.pdf"));
    // The online chart script is pinned and checked.
    const QString online = QMRAppResources::echartsChartScriptString(true);
    // A browser can check the integrity hash of a script from another origin only if the script is
    // fetched with CORS, so the two attributes have to appear together.
    EXPECT_TRUE(online.contains("integrity=")) << online.toStdString();
    EXPECT_TRUE(online.contains("crossorigin")) << online.toStdString();
    EXPECT_TRUE(QMRAppResources::echartsChartScriptString(false).contains("echarts/echarts.min.js"));
}

// A link clicked in a document: what the handler answers and what it asked of the windows.
TEST(AppResourcesTest, InnerLinksFollowTheirKind)
{
    QTemporaryDir dir;
    const QString markdown = writeFile(dir.filePath("other.md"));
    const QString pdf = writeFile(dir.filePath("manual.pdf"));
    // Larger than 32 bits can hold (about 4.29 billion), so an identifier cut to an int anywhere
    // on the way would no longer be found.
    const qint64 existing = 12345678901234;

    // One row is one click: the URL, the kind of window it happens in, and what must come of it.
    struct Case
    {
        const char *name;
        QUrl url;
        bool libraryWindow;
        // True means the link was dealt with, not that something opened: a missing document
        // answers true because its alert was shown.
        bool answer;
        QStringList log; // opened files, tabs, fragments, reveals, alerts
    };
    // A row that answers false expects an empty log, so a refused link must have no side effect.
    // The number 9999 parses but is refused as too small, while 99999999999999999999999 is beyond
    // the qint64 maximum of about 9.22e18. In "#a#Heading two" the text after the last hash,
    // "Heading two", is the fragment.
    const std::vector<Case> cases = {
        {"small identifier", QUrl("zovazezi://9999"), true, false, {}},
        {"existing document", QUrl(QStringLiteral("zovazezi://%1").arg(existing)), true, true, {"lib 12345678901234"}},
        {"fragment after the last hash", QUrl(QStringLiteral("zovazezi://%1#a#Heading two").arg(existing)), true, true,
         {"fragment 12345678901234 Heading two", "lib 12345678901234"}},
        {"missing document", QUrl("zovazezi://22345678901234"), true, true, {"alert " + velto::platform::localizedString("libraryDocNotfoundMsg")}},
        {"overflowing identifier", QUrl("zovazezi://99999999999999999999999"), true, false, {}},
        {"no number", QUrl("zovazezi://abc"), true, false, {}},
        {"library link in an external window", QUrl(QStringLiteral("zovazezi://%1").arg(existing)), false, false, {}},
        {"markdown file in a library window", QUrl::fromLocalFile(markdown), true, true, {"open other.md"}},
        {"markdown file in an external window", QUrl::fromLocalFile(markdown), false, true, {"ext other.md"}},
        {"pdf is revealed", QUrl::fromLocalFile(pdf), false, true, {"reveal manual.pdf"}},
        {"missing file", QUrl::fromLocalFile(dir.filePath("gone.md")), true, false, {}},
        {"web link", QUrl("https://example.com/"), true, false, {}},
    };
    for (const Case &c : cases) {
        // Each row gets its own windows and log, so nothing opened by one row can satisfy the
        // next.
        FakeWindowSystem windows;
        FakeDocumentWindow *window = windows.add(c.libraryWindow);
        QStringList log;
        QMRInnerLinkHandler::Environment env;
        env.windows = &windows;
        // Plays the library with exactly one document in it; null for any other identifier leads
        // to the alert.
        env.findArticle = [existing](qint64 uuid) -> std::shared_ptr<QMRDBArticle> {
            if (uuid != existing)
                return nullptr;
            auto art = std::make_shared<QMRDBArticle>();
            art->uuid = uuid;
            return art;
        };
        env.addLinkFragment = [&log](qint64 uuid, const QString &fragment) { log << QStringLiteral("fragment %1 %2").arg(uuid).arg(fragment); };
        env.revealInFileManager = [&log](const QString &path) { log << "reveal " + QFileInfo(path).fileName(); };
        env.showInfoAlert = [&log, window](AppDocumentWindow *on, const QString &message) {
            // The alert must belong to the window in which the link was clicked.
            EXPECT_EQ(on, window);
            log << "alert " + message;
        };
        QMRInnerLinkHandler handler(env);
        EXPECT_EQ(handler.openInnerClickURL(c.url, window), c.answer) << c.name;
        // The callbacks write to the log during the call; opened files and then tabs are collected
        // by the fake windows and appended here. Expected lists have to be written in that order.
        for (const QString &name : windows.opened)
            log << "open " + name;
        log << windows.tabLog;
        // The fragment is handed over before the tab opens.
        EXPECT_EQ(log, c.log) << c.name;
        // Without a window each kind of link is refused, even those that were just answered with
        // true.
        EXPECT_FALSE(handler.openInnerClickURL(c.url, nullptr)) << c.name;
    }
}

// The library's docs folder with one document's media and a destination folder.
struct MediaFixture
{
    // Has to stay the first member: the defaults of docs and destination call it, and members are
    // initialised in the order they are declared.
    QTemporaryDir dir;
    QString docs = dir.filePath("library/docs");
    QString destination = dir.filePath("export");
    QMRDBArticle art;
    QStringList otherMedia;

    MediaFixture()
    {
        // The same number is spelled out in own() and in the expected trees; change them together.
        art.uuid = 1700000000001;
        QDir().mkpath(docs);
        QDir().mkpath(destination);
    }
    QString own(const QString &name) const { return docs + "/media/1700000000001/" + name; }
    void exportMedia()
    {
        // The lookup returns a fresh row carrying the encoded otherMedia list, while the art
        // passed to the export has no list set. Shared files can therefore reach the destination
        // only through the looked-up row. The list is read when the lookup runs, so a test may
        // fill it any time before exportMedia().
        QMRDocumentMediaExport exporter(docs, [this](qint64 uuid) -> std::shared_ptr<QMRDBArticle> {
            auto row = std::make_shared<QMRDBArticle>(art);
            row->uuid = uuid;
            row->otherMedia = QMRDBArticle::encodeOtherMediaArr(otherMedia);
            return row;
        });
        exporter.exportTheDocumentMedia(art, QUrl::fromLocalFile(destination));
    }
};

TEST(AppResourcesTest, MediaExportCreatesNothingWithoutMedia)
{
    // Here the document has no folder under docs/media at all; the second fixture has one with
    // nothing in it. Either way not even an empty media folder may appear in the destination.
    MediaFixture noFolder;
    noFolder.exportMedia();
    EXPECT_EQ(tree(noFolder.destination), QStringList());

    MediaFixture emptyFolder;
    QDir().mkpath(emptyFolder.own(""));
    emptyFolder.exportMedia();
    EXPECT_EQ(tree(emptyFolder.destination), QStringList());
}

TEST(AppResourcesTest, MediaExportCopiesOwnAndOtherMediaAndKeepsFirstCopies)
{
    MediaFixture f;
    writeFile(f.own("a.png"), "first");
    writeFile(f.own("nested/deep/b.png"), "nested");
    writeFile(f.docs + "/shared/c.png", "other");
    writeFile(f.dir.filePath("outside.png"), "secret");
    // Entries are relative to the docs folder. The first exists, the second does not, and the
    // other three lead out of docs: by a leading "..", by an absolute path, and by ".." steps
    // behind an ordinary folder name. Just the first may be copied, and the rest must not stop the
    // export.
    f.otherMedia = {"shared/c.png", "shared/missing.png", "../outside.png", f.dir.filePath("outside.png"), "shared/../../outside.png"};
    f.exportMedia();
    // The document's own files keep their subfolders below media and its number; other media keep
    // their path relative to docs, so links in the exported text still resolve.
    EXPECT_EQ(tree(f.destination), (QStringList{"media", "media/1700000000001", "media/1700000000001/a.png",
                                                "media/1700000000001/nested", "media/1700000000001/nested/deep",
                                                "media/1700000000001/nested/deep/b.png", "shared", "shared/c.png"}));
    EXPECT_EQ(readFile(f.destination + "/media/1700000000001/nested/deep/b.png"), "nested");
    EXPECT_FALSE(QFileInfo::exists(f.dir.filePath("outside.png.copy")));

    // A second export keeps the first copies and adds only what is new.
    writeFile(f.own("a.png"), "changed");
    writeFile(f.own("new.png"), "new");
    writeFile(f.docs + "/shared/c.png", "changed");
    f.exportMedia();
    EXPECT_EQ(readFile(f.destination + "/media/1700000000001/a.png"), "first");
    EXPECT_EQ(readFile(f.destination + "/shared/c.png"), "other");
    EXPECT_EQ(readFile(f.destination + "/media/1700000000001/new.png"), "new");
}

// The message box the call left open on `window` (window-modal alerts return at once).
QMessageBox *openAlert(QWidget &window)
{
    // Alerts are found as children of their window. The last one is taken because an earlier box,
    // already closed, may still be a child until it is deleted.
    const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>();
    return boxes.isEmpty() ? nullptr : boxes.last();
}

QStringList buttonTexts(QMessageBox *box)
{
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts << button->text();
    // The order of buttons in a message box depends on the platform's style, so they are compared
    // sorted.
    texts.sort();
    return texts;
}

TEST(AppResourcesTest, AlertsShowTheirButtonsAndPlainTexts)
{
    QWidget window;
    window.show();

    // Without a callback there is nothing to decide, so the box has just OK; passing one, as
    // below, adds Cancel.
    QMRAppAlerts::showAlertWithTitle("Title", "Message", &window, nullptr);
    QMessageBox *okOnly = openAlert(window);
    ASSERT_NE(okOnly, nullptr);
    EXPECT_EQ(buttonTexts(okOnly), QStringList{"OK"});
    okOnly->buttons().first()->click();
    QApplication::processEvents();

    // A list instead of a single flag, so that a callback run twice would show as well.
    std::vector<bool> answers;
    // The message holds a format placeholder and HTML, so formatting it or showing it as rich text
    // would change what appears.
    QMRAppAlerts::showAlertWithTitle("Delete?", "%@ <b>x</b>", &window, [&answers](bool ok) { answers.push_back(ok); });
    QMessageBox *withCancel = openAlert(window);
    ASSERT_NE(withCancel, nullptr);
    EXPECT_EQ(buttonTexts(withCancel), (QStringList{"Cancel", "OK"}));
    // Texts are shown as written.
    for (QLabel *label : withCancel->findChildren<QLabel *>()) {
        if (label->text() == "%@ <b>x</b>") {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(withCancel->informativeText(), "%@ <b>x</b>");
    for (QAbstractButton *button : withCancel->buttons()) {
        if (button->text() == "Cancel")
            button->click();
    }
    QApplication::processEvents();
    EXPECT_EQ(answers, std::vector<bool>{false});

    QMRAppAlerts::showErrorAlertWithMessage("<i>broken</i> %d", &window);
    QMessageBox *error = openAlert(window);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "Error:");
    EXPECT_EQ(error->informativeText(), "<i>broken</i> %d");
    EXPECT_EQ(buttonTexts(error), QStringList{"OK"});
    error->buttons().first()->click();

    // Application-modal: checked and dismissed while it runs.
    QString shownInfo;
    // Starts at a value other than the expected PlainText, so a label that is never found fails
    // the check.
    Qt::TextFormat shownFormat = Qt::AutoText;
    // alertWithMessage returns only after its box is closed, so the check is queued beforehand and
    // runs inside the box's own event loop. The locals captured by reference are still alive then.
    QTimer::singleShot(0, &window, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownInfo = box->informativeText();
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == shownInfo)
                shownFormat = label->textFormat();
        }
        // Ends the modal loop; without this click the call below would not return.
        box->buttons().first()->click();
    });
    QMRAppAlerts::alertWithMessage("Note", "100% %@ done");
    EXPECT_EQ(shownInfo, "100% %@ done");
    EXPECT_EQ(shownFormat, Qt::PlainText);
}

TEST(AppResourcesTest, FindTextPrimesTheNextEditor)
{
    ControllerFixture f;
    // The find text is a shared object with no helper passed in, so the fixture's helper is made
    // the shared one for it to reach.
    QMRZNHelper::setShared(f.helper.get());
    QMRFindText::setupTextViewTextFinderValueWithString("needle");
    EXPECT_EQ(QMRFindText::shared().text(), "needle");
    EXPECT_TRUE(QMRFindText::shared().isCaseInsensitive());
    EXPECT_TRUE(f.helper->isNeedToShowFindPanel());
    // The shared pointer is a raw one and the fixture destroys its helper at the end of the test,
    // so it is cleared first.
    QMRZNHelper::setShared(nullptr);
}

TEST(AppResourcesTest, AboutWindowShowsVersionAndOpensCredits)
{
    QMRAbout about("4.5.2", "1234");
    EXPECT_EQ(about.lbName()->text(), "Velto Pro");
    EXPECT_EQ(about.lbVersion()->text(), "Version 4.5.2 (1234)");

    QList<QUrl> opened;
    // Takes the place of opening a browser and records the URLs in the order of the clicks.
    about.setURLOpener([&opened](const QUrl &url) { opened << url; });
    // A button inside a nested view keeps its own action.
    auto *nested = new QWidget(&about);
    auto *nestedButton = new QPushButton("nested", nested);
    nestedButton->setProperty(QMRAbout::kTagProperty, 500);
    int nestedClicks = 0;
    QObject::connect(nestedButton, &QPushButton::clicked, &about, [&nestedClicks] { ++nestedClicks; });
    // A direct button with a tag outside the table does nothing.
    auto *unknown = new QPushButton("unknown", &about);
    unknown->setProperty(QMRAbout::kTagProperty, 42);
    // Both test buttons are added before this call so that it meets them when it sets up the
    // window's buttons.
    about.windowDidLoad();

    // Children come in the order they were added, so the button tagged 1 is clicked before the one
    // tagged 513, the order the expected list has.
    for (QAbstractButton *button : about.findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
        if (button->property(QMRAbout::kTagProperty).toInt() == 1 || button->property(QMRAbout::kTagProperty).toInt() == 513)
            QTest::mouseClick(button, Qt::LeftButton);
    }
    QTest::mouseClick(unknown, Qt::LeftButton);
    nestedButton->click();
    // The credit URLs are keyed by button tag. Two entries show that neither the tag 42 nor the
    // nested button opened anything.
    EXPECT_EQ(opened, (QList<QUrl>{QMRAbout::creditURLs().value(1), QMRAbout::creditURLs().value(513)}));
    EXPECT_EQ(nestedClicks, 1);
    // Adding or dropping a credit has to change this number too.
    EXPECT_EQ(QMRAbout::creditURLs().size(), 17);
    for (const QUrl &url : QMRAbout::creditURLs())
        EXPECT_EQ(url.scheme(), "https");
}

TEST(AppResourcesTest, AboutWindowIsMadeOnce)
{
    ControllerFixture f;
    AppResourceServices &services = f.helper->resources();
    services.showAboutVelto();
    QMRAbout *first = services.aboutWC();
    ASSERT_NE(first, nullptr);
    first->close();
    services.showAboutVelto();
    // Closing only hides the window. The object is kept, so the second call shows the same one
    // again.
    EXPECT_EQ(services.aboutWC(), first);
    EXPECT_TRUE(first->isVisible());
}

} // namespace
