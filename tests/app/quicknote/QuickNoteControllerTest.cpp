// The quick note's tray item, pop-up and pinned window, offscreen with a stand-in tray icon.

#include "app/quicknote/QMRQuickNoteCustomView.h"
#include "app/quicknote/QuickNoteController.h"
#include "common/TestSupport.h"
#include "editor/controller/QMREditorVC.h"
#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/document/QMRZNDocumentWatcher.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRWebViewPool.h"
#include "library/QMRLibraryHelper.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QShortcut>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Counts its living instances in an integer owned by the fixture, so a test can tell whether an
// item was added, replaced or removed. The counter may be null for tests that do not look at it.
class FakeStatusItem : public StatusItem
{
public:
    explicit FakeStatusItem(int *alive) : m_alive(alive)
    {
        if (m_alive)
            ++*m_alive;
    }
    ~FakeStatusItem() override
    {
        if (m_alive)
            --*m_alive;
    }
    // An empty rectangle gives the controller no icon position, so the pop-up has to open without
    // one.
    QRect geometry() const override { return {}; }

private:
    int *m_alive;
};

// Builds the controller over a temporary library and recording callbacks. Each callback captures
// the fixture, so a test steers the controller through members such as bgColor and reads the
// results from opened, menu and the counters.
class QuickNoteControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Timers run on the manual driver, so time passes only when a test calls advance() and the
        // delays can be checked to the millisecond.
        defaults = velto::platform::UserDefaults::createTemporary(driver);
        prfs = std::make_unique<MyPreferences>(*defaults, QStringLiteral("4.0.0"), center);
        prfs->setIsEnableV4DailyQuickNote(true);
        const QString folder = dir.filePath(QStringLiteral("library"));
        QDir().mkpath(folder + QStringLiteral("/docs"));
        // A fatal failure in SetUp() makes gtest skip the test body, so no test runs over a
        // library without its database.
        ASSERT_TRUE(QMRLibraryHelper::createInitDBIfNotExistWithLibURL(folder));
        library = std::make_unique<QMRLibraryHelper>(*prfs);
        library->setMainLibraryURL(QUrl::fromLocalFile(folder));

        QuickNoteController::Services services{
            QMRQuickNoteViewController::Services{
                *prfs, *library, center, driver,
                [this](const QUrl &url, auto completion) {
                    // Records the request and completes at once without a document. The tests of
                    // this fixture therefore cover the showing and the creation of note files, but
                    // have no editor.
                    opened << url;
                    completion(nullptr);
                },
                {}, [this] { return bgColor; }, {}, [this] { ++showAll; }, {}},
            [this](const QList<QAction *> &actions) {
                menu = actions;
                return std::make_unique<FakeStatusItem>(&items);
            },
            [] { return QKeySequence(QStringLiteral("Ctrl+Alt+N")); },
            [this] { ++quits; }};
        controller = std::make_unique<QuickNoteController>(std::move(services));
    }
    // The controller goes before the members its services refer to. Its tray item still writes to
    // the items counter when it is destroyed.
    void TearDown() override { controller.reset(); }

    QTemporaryDir dir;
    velto::platform::ManualTimerDriver driver;
    velto::platform::NotificationCenter center;
    std::unique_ptr<velto::platform::UserDefaults> defaults;
    std::unique_ptr<MyPreferences> prfs;
    std::unique_ptr<QMRLibraryHelper> library;
    std::unique_ptr<QuickNoteController> controller;
    QColor bgColor;
    QList<QUrl> opened;
    QList<QAction *> menu;
    int items = 0;
    int showAll = 0;
    int quits = 0;
};

// Walks through one life of the tray item: its menu, two activations that open and close the
// pop-up, the menu's commands and a second adding.
TEST_F(QuickNoteControllerTest, StatusItemTogglesThePopup)
{
    // The menu's and buttons' texts are interface texts.
    const velto::test::MarkedInterfaceTexts texts;
    const auto marked = &velto::test::MarkedInterfaceTexts::marked;
    controller->addIconToSystemStatusBar();
    ASSERT_EQ(items, 1);
    ASSERT_EQ(menu.size(), 3);
    EXPECT_EQ(menu.at(0)->text(), marked(QStringLiteral("Quick Note")));
    EXPECT_EQ(menu.at(1)->text(), marked(QStringLiteral("Show Velto Windows")));
    EXPECT_EQ(menu.at(2)->text(), marked(QStringLiteral("Quit")));

    controller->statusBarItem()->activated();
    EXPECT_TRUE(controller->isPopoverShown());
    EXPECT_FALSE(controller->isWindowShown());
    EXPECT_EQ(controller->quickNotePopover()->size(), QSize(520, 400));
    ASSERT_EQ(opened.size(), 1) << "the first showing creates the note of the day";
    EXPECT_TRUE(QFile::exists(opened.at(0).toLocalFile()));
    // The opener completes with null here, and loading must count as finished all the same.
    EXPECT_EQ(controller->quickNoteVC()->isLoadingQuickNote(), false);

    controller->statusBarItem()->activated();
    EXPECT_FALSE(controller->isPopoverShown());

    menu.at(1)->trigger();
    menu.at(2)->trigger();
    EXPECT_EQ(showAll, 1);
    EXPECT_EQ(quits, 1);
    controller->addIconToSystemStatusBar();
    // The old item has to be destroyed for the count to be 1 again; with both alive it would be 2.
    EXPECT_EQ(items, 1) << "adding again replaces the item";
}

// The hot key follows the window mode setting, which is in place before the first showing, so the
// pop-up never appears.
TEST_F(QuickNoteControllerTest, ShortcutTwiceInWindowModeShowsAndCloses)
{
    prfs->setIsQuickNoteShowWinMode(true);
    controller->addIconToSystemStatusBar();
    QShortcut *shortcut = controller->hotKeyShortcut();
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->key(), QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    // Emitting the signal takes the place of the key press, which would need an active window to
    // be matched.
    Q_EMIT shortcut->activated();
    EXPECT_TRUE(controller->isWindowShown());
    EXPECT_TRUE(controller->quickNoteWC()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(controller->isPopoverShown());
    Q_EMIT shortcut->activated();
    EXPECT_FALSE(controller->isWindowShown());
}

// A click on the pin button only changes the setting and the view's own state. The move between
// pop-up and window happens in quickNoteShowModeChanged(), which the test calls itself because no
// application controller is present.
TEST_F(QuickNoteControllerTest, PinAndUnpinSwitchForms)
{
    const velto::test::MarkedInterfaceTexts texts;
    const auto marked = &velto::test::MarkedInterfaceTexts::marked;
    controller->addIconToSystemStatusBar();
    controller->toggleQuickNotePopverAction();
    ASSERT_TRUE(controller->isPopoverShown());
    QMRQuickNoteViewController *vc = controller->quickNoteVC();
    // The tool tip names the form a click leads to, not the present one, so it changes with each
    // switch.
    EXPECT_EQ(vc->btnTogglePin()->toolTip(), marked(QStringLiteral("Change to window mode")));

    vc->btnTogglePin()->click();
    EXPECT_TRUE(prfs->isQuickNoteShowWinMode());
    controller->quickNoteShowModeChanged(); // what the application controller's settings observer does
    EXPECT_FALSE(controller->isPopoverShown());
    EXPECT_TRUE(controller->isWindowShown());
    // The same view moves from one form to the other: its top-level window is now the pinned
    // window, and after unpinning it is the pop-up again.
    EXPECT_EQ(vc->view()->window(), controller->quickNoteWC());
    EXPECT_FALSE(controller->isNotCallBackToPrevApp());
    EXPECT_EQ(vc->btnTogglePin()->toolTip(), marked(QStringLiteral("Change to overlay mode")));

    vc->btnTogglePin()->click();
    EXPECT_FALSE(prfs->isQuickNoteShowWinMode());
    // The view is already back in pop-up mode before the switch is carried out; the window closes
    // only with the call that follows.
    EXPECT_TRUE(vc->view()->isPopoverMode());
    controller->quickNoteShowModeChanged();
    EXPECT_FALSE(controller->isWindowShown());
    EXPECT_TRUE(controller->isPopoverShown());
    EXPECT_EQ(vc->view()->window(), controller->quickNotePopover());
}

// Once the setting is off, neither the hot key nor the action may show anything, even though both
// objects still exist and can fire.
TEST_F(QuickNoteControllerTest, FeatureOffRemovesTheItemAndIgnoresTheToggle)
{
    controller->addIconToSystemStatusBar();
    prfs->setIsEnableV4DailyQuickNote(false);
    controller->removeIconToSystemStautsBar();
    EXPECT_EQ(items, 0);
    EXPECT_FALSE(controller->statusBarItem());
    // The shortcut outlives the tray item, so removing the icon is not enough to stop it: the
    // toggle has to check the setting itself.
    Q_EMIT controller->hotKeyShortcut()->activated();
    controller->quickNoteAction()->trigger();
    EXPECT_FALSE(controller->isPopoverShown());
    EXPECT_FALSE(controller->isWindowShown());
    // No note may be created either, which a showing would do.
    EXPECT_TRUE(opened.isEmpty());
}

// Both buttons close the pop-up, but only the first calls the callback that shows all windows. The
// pop-up is opened again in between, and the counter has to stay at 1 after the second button.
TEST_F(QuickNoteControllerTest, ButtonsCloseAndShowAllWindows)
{
    controller->toggleQuickNotePopverAction();
    QMRQuickNoteViewController *vc = controller->quickNoteVC();
    vc->showAllWinButton()->click();
    EXPECT_FALSE(controller->isPopoverShown());
    EXPECT_EQ(showAll, 1);
    controller->toggleQuickNotePopverAction();
    vc->saveQuickNoteButton()->click();
    EXPECT_FALSE(controller->isPopoverShown());
    EXPECT_EQ(showAll, 1);
}

// The button for a new note belongs to rule 0, which also applies in a fresh store. Every other
// rule tried here hides the button and disables it too.
TEST_F(QuickNoteControllerTest, ManualNewNoteButtonFollowsTheRule)
{
    QMRQuickNoteViewController *vc = controller->quickNoteVC();
    // The result is dropped: the call is there to have the view built before its buttons are
    // looked at.
    vc->view();
    // isHidden() reports the button's own state. isVisible() would be false in any case, since the
    // view is never shown in this test.
    EXPECT_FALSE(vc->btnManuallyNewDoc()->isHidden());
    for (const qint64 type : {1, 3, 7, 14}) {
        prfs->setDailyQuickNoteNewNoteType(type);
        EXPECT_TRUE(vc->btnManuallyNewDoc()->isHidden()) << type;
        EXPECT_FALSE(vc->btnManuallyNewDoc()->isEnabled()) << type;
    }
    prfs->setDailyQuickNoteNewNoteType(0);
    EXPECT_FALSE(vc->btnManuallyNewDoc()->isHidden());

    // The button always starts a new note.
    vc->btnManuallyNewDoc()->click();
    vc->btnManuallyNewDoc()->click();
    ASSERT_EQ(opened.size(), 2);
    // Two clicks in quick succession must not arrive at the same file, so the names of the notes
    // have to differ even within a moment.
    EXPECT_NE(opened.at(0), opened.at(1));
}

// Each step sets the colour first and then changes a setting, because the setting starts the
// update and the view reads the colour when the update runs.
TEST_F(QuickNoteControllerTest, BackgroundFollowsTheThemeAfterItsDelay)
{
    QMRQuickNoteViewController *vc = controller->quickNoteVC();
    bgColor = QColor(Qt::white);
    QMRQuickNoteCustomView *view = vc->view();
    EXPECT_EQ(view->bgColor(), QColor(Qt::white));

    bgColor = QColor(Qt::black);
    prfs->setIsDarkThemes(true);
    // 399 ms leaves the old colour and one more makes 400, so the two checks pin the delay from
    // both sides. The theme change below does the same with 199 and 200.
    driver.advance(399);
    EXPECT_EQ(view->bgColor(), QColor(Qt::white)) << "pop-up mode waits 0.4 s";
    driver.advance(1);
    EXPECT_EQ(view->bgColor(), QColor(Qt::black));

    bgColor = QColor(Qt::red);
    prfs->setEditorV4ThemeName(QStringLiteral("Other"));
    driver.advance(199);
    EXPECT_EQ(view->bgColor(), QColor(Qt::black)) << "a theme change waits 0.2 s";
    driver.advance(1);
    EXPECT_EQ(view->bgColor(), QColor(Qt::red));

    prfs->setIsQuickNoteShowWinMode(true);
    bgColor = QColor(Qt::blue);
    prfs->setIsDarkThemes(false);
    // No advance() comes between the change and the check, so an update that still went through a
    // timer would fail here.
    EXPECT_EQ(view->bgColor(), QColor(Qt::blue)) << "window mode: at once";

    // A default QColor is invalid and stands for "no colour known". Window mode is still on, so
    // the update has run by the time of the check.
    bgColor = QColor();
    prfs->setEditorV4DarkThemeName(QStringLiteral("Other dark"));
    EXPECT_EQ(view->bgColor(), QColor(Qt::blue)) << "no colour keeps the previous one";
}

} // namespace

// The same showings with real documents and editors.
class QuickNoteEditorTest : public QuickNoteControllerTest
{
protected:
    void SetUp() override
    {
        // The base sets up settings, library and a first controller. That controller is replaced
        // below by one with real documents and editors, over the same settings and library.
        QuickNoteControllerTest::SetUp();
        env.prfs = prfs.get();
        env.libraryHelper = library.get();
        env.center = &center;
        env.timerDriver = &driver;
        env.watcher = &watcher;
        env.hooks = &hooks;
        env.versionsFolder = dir.filePath(QStringLiteral("versions"));
        // The current environment is shared by the whole process, so the earlier one is kept and
        // put back in TearDown() for the tests that follow.
        previous = DocumentEnvironment::current();
        DocumentEnvironment::current() = env;
        QuickNoteController::Services services{
            QMRQuickNoteViewController::Services{
                *prfs, *library, center, driver,
                [this](const QUrl &url, auto completion) {
                    opened << url;
                    auto document = std::make_shared<QMRZNDocument>();
                    DocumentError error;
                    // Reading happens right here, so the completion runs before the opener returns
                    // and a test can look at the editor straight after a showing. A file that
                    // cannot be read is reported as null.
                    completion(document->readFromURL(url, DocumentController::typeForContentsOfURL(url), &error) ? document
                                                                                                                  : nullptr);
                },
                [this](const QMRQuickNoteViewController::DocumentPtr &document) {
                    auto *editor = new QMREditorVC(document, QStringLiteral("quickNote"));
                    // The store and the pool are members of the fixture and are passed by address,
                    // so the editor has to be gone before they are.
                    editor->setViewStateStore(&stateStore);
                    editor->setWebViewPool(&pool);
                    return editor;
                },
                [] { return QColor(Qt::white); }, {}, [] {}, {QStringLiteral("en_US"), QStringLiteral("Europe/Berlin")}},
            [](const QList<QAction *> &) { return std::make_unique<FakeStatusItem>(nullptr); },
            {},
            {}};
        controller = std::make_unique<QuickNoteController>(std::move(services));
        // The library gets the same locale and time zone as the controller, so notes do not depend
        // on the settings of the machine.
        library->setQuickNoteEnvironment({nullptr, QStringLiteral("en_US"), QStringLiteral("Europe/Berlin"), {}});
    }
    void TearDown() override
    {
        // Members of this class are destroyed before those of the base, so a controller left to
        // the base would outlive the pool, the store and the watcher. It goes first, pending
        // events run next, and the environment is restored last, while nothing here needs it any
        // more.
        controller.reset();
        QCoreApplication::processEvents();
        DocumentEnvironment::current() = previous;
    }

    // Requires that the quick note has been shown once, since the editor comes with the first
    // document.
    QString editorText() { return controller->quickNoteVC()->editorVC()->textView()->toPlainText(); }

    QMRZNDocumentWatcher watcher{driver};
    DocumentHooks hooks;
    DocumentEnvironment env;
    DocumentEnvironment previous;
    QMRPlatform stateStore;
    QMRWebViewPool pool;
};

// Each showing may add a heading at the end of the note, but not when the text already ends with
// one. Three showings cover a new note, an unchanged one and one with text typed after the
// heading.
TEST_F(QuickNoteEditorTest, FirstShowingAddsNoHeadingLaterOnesDo)
{
    controller->toggleQuickNotePopverAction();
    QMRQuickNoteViewController *vc = controller->quickNoteVC();
    ASSERT_TRUE(vc->editorVC());
    EXPECT_TRUE(vc->doc()->isQuickNoteDocument());
    EXPECT_TRUE(vc->editorVC()->isQuickNoteDocument());
    const QString first = editorText();
    EXPECT_TRUE(first.startsWith(QStringLiteral("# "))) << "a new note starts with the heading";

    // The first call closes the pop-up and the second shows it again; the note stays open, so the
    // opener is not asked a second time.
    controller->toggleQuickNotePopverAction();
    controller->toggleQuickNotePopverAction();
    EXPECT_EQ(editorText(), first) << "the text ends with the heading: nothing added";
    EXPECT_EQ(opened.size(), 1);

    // The words have to follow the heading, as the expected text is the old text, the words, an
    // empty line and then the next heading.
    vc->editorVC()->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(vc->editorVC()->textView(), QStringLiteral("typed words"));
    controller->toggleQuickNotePopverAction();
    controller->toggleQuickNotePopverAction();
    EXPECT_TRUE(editorText().startsWith(first + QStringLiteral("typed words\n\n# "))) << editorText().toStdString();

    // Keyboard focus lands in the editor on the focus timer.
    driver.advance(QMRQuickNoteViewController::kFocusIntervalMs);
    // focusWidget() names the child that holds the focus within the pop-up, even if the pop-up is
    // not the active window, so the check also works offscreen.
    EXPECT_EQ(controller->quickNotePopover()->focusWidget(), vc->editorVC()->textView());
    // The focusing state ends one interval after the focus was set, not together with it.
    driver.advance(QMRQuickNoteViewController::kFocusIntervalMs);
    EXPECT_FALSE(vc->isFocusingEditor());
}

namespace {

// The tray icon has an image in both variants, drawn differently for light and dark panels.
TEST(QuickNoteStatusItemIconTest, LightAndDarkImagesExistAndDiffer)
{
    const QIcon light = statusItemIcon(false);
    const QIcon dark = statusItemIcon(true);
    ASSERT_FALSE(light.isNull());
    ASSERT_FALSE(dark.isNull());
    const QImage lightImage = light.pixmap(22, 22).toImage();
    const QImage darkImage = dark.pixmap(22, 22).toImage();
    ASSERT_FALSE(lightImage.isNull());
    // QImage compares the pixels, so two icons built separately but drawn alike would fail here.
    EXPECT_NE(lightImage, darkImage);
    // Something is drawn, on a transparent ground.
    bool drawn = false;
    // The scan stops at the first pixel with an alpha above 128 of 255, so a faint edge alone does
    // not count as a drawing.
    for (int y = 0; y < lightImage.height() && !drawn; ++y)
        for (int x = 0; x < lightImage.width() && !drawn; ++x)
            drawn = qAlpha(lightImage.pixel(x, y)) > 128;
    EXPECT_TRUE(drawn);
    // The corner pixel stands for the ground: a filled background would make it opaque.
    EXPECT_EQ(qAlpha(lightImage.pixel(0, 0)), 0);
}

} // namespace
