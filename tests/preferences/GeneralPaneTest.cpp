/*
 * Drives the general preferences pane through its real widgets and reads the results from a test
 * preferences store. Traffic is checked both ways: a widget changes a setting, and a setting
 * written elsewhere updates the widget. Because setting a combo box's index from code does not
 * emit activated, tests pick a row and then call the pane's handler or emit the signal themselves.
 * Shortcut recording also goes through process-wide hooks in GlobalShortcutKeys, which the fixture
 * clears after each test.
 */
#include "preferences/PreferencesTestSupport.h"

#include "foundation/helpers/QMRCommon.h"
#include "library/QMRCatTreeItem.h"
#include "platform/UserDefaults.h"
#include "preferences/general/GlobalShortcutKeys.h"
#include "preferences/general/QMRGenernalPreferencesViewController.h"
#include "preferences/general/ShortcutRecorder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>

using velto::test::PreferencesTest;

namespace {

// Builds a fresh pane for each test and brings it to the state it has after its first appearance.
class GeneralPaneTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        m_pane = std::make_unique<QMRGenernalPreferencesViewController>();
        m_pane->setPrfs(m_prfs.get());
        m_pane->setPlatformHelper(m_platform.get());
        // Delivers the category tree at once, in the same call. m_tree is null until a test fills
        // it, and the lambda reads it anew each time.
        m_pane->setTreeFetcher([this](std::function<void(QMRCatTreeItem::Ptr)> done) { done(m_tree); });
        // Comes after the setters, since the pane fills its controls from what they supplied.
        m_pane->viewWillAppear();
    }
    void TearDown() override
    {
        m_pane.reset();
        // The hooks are static and may capture a test's local variables by reference, so they must
        // not stay set for the next test.
        GlobalShortcutKeys::setHooks({});
        PreferencesTest::TearDown();
    }

    // Sets just the four fields by which the menu picks, orders and stores categories.
    static QMRCatTreeItem::Ptr node(const QString &name, qint64 uuid, qint64 catType, qint64 sort)
    {
        auto item = std::make_shared<QMRCatTreeItem>();
        item->name = name;
        item->uuid = uuid;
        item->catType = catType;
        item->sort = sort;
        return item;
    }
    // Titles are trimmed so that spaces used to indent a row don't matter to the comparisons.
    QStringList popUpTitles(QComboBox *popUp) const
    {
        QStringList titles;
        for (int row = 0; row < popUp->count(); ++row)
            titles << popUp->itemText(row).trimmed();
        return titles;
    }

    QMRCatTreeItem::Ptr m_tree;
    std::unique_ptr<QMRGenernalPreferencesViewController> m_pane;
};

TEST_F(GeneralPaneTest, EachCheckBoxWritesItsSettingAndFollowsWritesElsewhere)
{
    // inverted marks a box whose label says the opposite of its setting. With
    // isDisableAutoCorrectOrderListNumber false, false != true gives a checked box; for a plain
    // row, setting != false is the setting itself.
    struct Row
    {
        const char *outlet;
        std::function<bool(MyPreferences &)> get;
        std::function<void(MyPreferences &, bool)> set;
        bool inverted;
    };
    const std::vector<Row> rows{
        {"tranOpenExternalFirst", &MyPreferences::isLauchExternalModeFirst, &MyPreferences::setIsLauchExternalModeFirst, false},
        {"tranChangeCurrentLineBackgroundColor", &MyPreferences::changeCurrentLineBGColor, &MyPreferences::setChangeCurrentLineBGColor, false},
        {"tranAutoCorrectOrderList", &MyPreferences::isDisableAutoCorrectOrderListNumber, &MyPreferences::setIsDisableAutoCorrectOrderListNumber, true},
        {"tranUndoRedoByCharactorBtn", &MyPreferences::isUndoRedoByEveryCharacter, &MyPreferences::setIsUndoRedoByEveryCharacter, false},
        {"tranNotOpenWinTabsOnStart", &MyPreferences::isNotReopenWinTabsOnStart, &MyPreferences::setIsNotReopenWinTabsOnStart, true},
        {"tranEnableLaTeX", &MyPreferences::isEnableMath, &MyPreferences::setIsEnableMath, false},
        {"tranEnableTOC", &MyPreferences::isRenderTOC, &MyPreferences::setIsRenderTOC, false},
        {"tranEnableImgTagToFigureTag", &MyPreferences::isEnableImgTagToFigureTag, &MyPreferences::setIsEnableImgTagToFigureTag, false},
        {"tranEnableCodeBlock", &MyPreferences::isEnableCodeblockLineNumber, &MyPreferences::setIsEnableCodeblockLineNumber, false},
        {"tranTranNewlineToBR", &MyPreferences::isTranslateNewlineToBRtags, &MyPreferences::setIsTranslateNewlineToBRtags, false},
        {"tranEnableQuickNote", &MyPreferences::isEnableV4DailyQuickNote, &MyPreferences::setIsEnableV4DailyQuickNote, false},
        {"tranDisableQuickNoteAutoAddDate", &MyPreferences::isDisableDailyQuickNoteAutoAddDate, &MyPreferences::setIsDisableDailyQuickNoteAutoAddDate, true},
    };
    for (const Row &row : rows) {
        // Names the outlet in a failure message, as the checks in the loop share their source
        // lines.
        SCOPED_TRACE(row.outlet);
        QCheckBox *box = m_pane->checkBox(row.outlet);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), row.get(*m_prfs) != row.inverted);
        // Taken before the click, so the test does not depend on a setting's default.
        const bool before = row.get(*m_prfs);
        // click() takes the route of a user's click, signals included, where setChecked would skip
        // clicked.
        box->click();
        EXPECT_EQ(row.get(*m_prfs), !before);
        EXPECT_EQ(box->isChecked(), row.get(*m_prfs) != row.inverted);
        row.set(*m_prfs, before); // a write elsewhere (a menu) is followed
        EXPECT_EQ(box->isChecked(), before != row.inverted);
    }
}

TEST_F(GeneralPaneTest, FontPopUpListsHistoryAndStoresUnboldFonts)
{
    QComboBox *popUp = m_pane->puFontNamesList();
    const QStringList defaults{"Avenir Next", "Helvetica Neue", "Courier", "Menlo", "Georgia"};
    // A first-install profile: no history, and the desktop's font, which no default name is, is
    // shown chosen (as the family the editor shows) right after the default names without
    // entering the history.
    const QString firstFont = m_prfs->editorFont().family();
    // Both conditions are needed for the row numbers below: an empty or default family would not
    // get a row of its own.
    ASSERT_FALSE(firstFont.isEmpty());
    ASSERT_FALSE(defaults.contains(firstFont));
    QStringList titles = popUpTitles(popUp);
    // Row 0 is a heading, rows 1 to 5 the default names, row 6 the current font and row 7 the
    // separator, so the command lands in row 8.
    EXPECT_EQ(titles.mid(1, 5), defaults);
    EXPECT_EQ(titles.value(6), firstFont);
    EXPECT_EQ(popUp->currentIndex(), 6);
    EXPECT_EQ(titles.indexOf("Custom single fonts..."), 8);
    EXPECT_TRUE(m_prfs->editorFontNamesHistory().isEmpty());
    auto *model = qobject_cast<QStandardItemModel *>(popUp->model());
    // Headings are disabled items, so a user can't choose one as a font.
    EXPECT_FALSE(model->item(0)->isEnabled());
    EXPECT_FALSE(model->item(titles.indexOf("Use multiple fonts"))->isEnabled());

    // A default family, installed or not, is shown chosen in its own row; with no history the
    // command follows the separator after the five default names.
    popUp->setCurrentIndex(4);
    // setCurrentIndex alone changes the display; the emitted signal is what makes the pane store
    // row 4, Menlo.
    Q_EMIT popUp->activated(4);
    EXPECT_EQ(m_prfs->editorFontInfo().value("name").toString(), "Menlo");
    titles = popUpTitles(popUp);
    // The extra row for the desktop's font has gone, so the command moves up from 8 to 7.
    EXPECT_EQ(titles.indexOf("Custom single fonts..."), 7);
    EXPECT_EQ(popUp->currentIndex(), 4);

    // Five history names holding the current family are cut to four, the current one first.
    m_pane->changeFont(QFont("DejaVu Sans"));
    QFont current = m_prfs->editorFont();
    // Written straight to the preferences with the current family in third place; the rebuild puts
    // it first, keeps A1 to A3 in their order and drops A4.
    m_prfs->setEditorFontNamesHistory({"A1", "A2", current.family(), "A3", "A4"});
    m_pane->setupFontNameLists();
    titles = popUpTitles(popUp);
    // Row 6 is the separator after the default names, so the history starts at row 7.
    EXPECT_EQ(titles.mid(7, 4), (QStringList{current.family(), "A1", "A2", "A3"}));
    EXPECT_EQ(m_prfs->editorFontNamesHistory().size(), 4);
    EXPECT_EQ(popUp->currentIndex(), 7);

    // A bold face from the font dialog is stored as the plain face; a default family never
    // enters the history.
    QFont bold("DejaVu Serif", 20);
    bold.setBold(true);
    m_pane->changeFont(bold);
    EXPECT_FALSE(m_prfs->editorFont().bold());
    // QFontInfo gives the family actually used on this machine, so both sides go through the same
    // substitution if the font is not installed.
    EXPECT_EQ(QFontInfo(m_prfs->editorFont()).family(), QFontInfo(QFont("DejaVu Serif")).family());
    EXPECT_TRUE(m_prfs->editorFontNamesHistory().contains("DejaVu Serif"));
    // Compares sizes, because the history already holds entries from the steps before.
    const qsizetype historySize = m_prfs->editorFontNamesHistory().size();
    m_pane->changeFont(QFont("Menlo"));
    EXPECT_EQ(m_prfs->editorFontNamesHistory().size(), historySize);
}

TEST_F(GeneralPaneTest, FontSetsSelectByKeyAndAStaleKeySelectsNothing)
{
    QComboBox *popUp = m_pane->puFontNamesList();
    // A set is found by the key stored in its row, so the test depends on neither its title nor
    // its position.
    const int setRow = popUp->findData("editorMutilFonts02", Qt::UserRole);
    ASSERT_GE(setRow, 0);
    popUp->setCurrentIndex(setRow);
    m_pane->fontNameListChange();
    EXPECT_TRUE(m_prfs->isEditorUseMutilFont());
    EXPECT_EQ(m_prfs->editorSelectedMutilFontsKey(), "editorMutilFonts02");

    m_prfs->setEditorSelectedMutilFontsKey("gone");
    // Selects an ordinary row first, so that -1 afterwards must come from the rebuild and not from
    // a box that had no selection.
    popUp->setCurrentIndex(2);
    m_pane->setupFontNameLists();
    EXPECT_EQ(popUp->currentIndex(), -1);

    // A family row switches font sets off and adds nothing to the history.
    const int menlo = popUp->findText("Menlo", Qt::MatchEndsWith);
    popUp->setCurrentIndex(menlo);
    m_pane->fontNameListChange();
    EXPECT_FALSE(m_prfs->isEditorUseMutilFont());
    EXPECT_TRUE(m_prfs->editorFontNamesHistory().isEmpty());
}

TEST_F(GeneralPaneTest, QuickNoteCategoriesListSubCategoriesAndSmallIdsShowTheInbox)
{
    m_tree = node("LIBRARY", 1, 1, 0);
    auto work = node("Work", 20000, 12, 10);
    // The children are listed in reverse, and Work before Inbox, so the expected order has to come
    // from sort: A (1) before B (2), and Inbox (1) before Work (10).
    work->children = {node("B", 20002, 13, 2), node("A", 20001, 13, 1)};
    m_tree->children = {work, node("Inbox", 15, 15, 1), node("Recent", 18, 18, 2), node("Trash", 14, 14, 4)};
    // 42 belongs to no node in the tree, so the pop-up has to fall back to the Inbox, whose uuid
    // is 15.
    m_prfs->setDailyV4QuickNoteStoreCatUUID(42);
    m_pane->setupQuickNoteStoreInMenu();
    QComboBox *popUp = m_pane->puDailyQuickNoteStoreIn();
    // Recent and Trash are left out, and a sub-category is shown with its parent's name in front.
    EXPECT_EQ(popUpTitles(popUp), (QStringList{"Inbox", "Work", "Work/A", "Work/B"}));
    EXPECT_EQ(popUp->currentData().toLongLong(), 15);

    // Row 2 is Work/A, so its uuid 20001 must be stored, not the row number.
    popUp->setCurrentIndex(2);
    m_pane->quickNoteCatChangeAction();
    EXPECT_EQ(m_prfs->dailyV4QuickNoteStoreCatUUID(), 20001);
}

TEST_F(GeneralPaneTest, MathMenuFlipsAndMovesTheMark)
{
    QList<QAction *> items;
    // Separators are skipped, so the indexes below count the four choices alone.
    for (QAction *action : m_pane->latexMoreMenu()->actions())
        if (!action->isSeparator())
            items << action;
    ASSERT_EQ(items.size(), 4);
    // The first click switches this setting off, which proves something only if it starts out on.
    ASSERT_TRUE(m_prfs->isMathUseCodeSyntaxOnly());
    EXPECT_TRUE(items[0]->isChecked());
    m_pane->latexMoreMenuItemAction(items[0]); // the marked one: code-only goes off
    EXPECT_FALSE(m_prfs->isMathUseCodeSyntaxOnly());
    EXPECT_FALSE(items[0]->isChecked());
    // The first two items are a pair for one setting: clearing the first moves the mark to the
    // second.
    EXPECT_TRUE(items[1]->isChecked());
    m_pane->latexMoreMenuItemAction(items[2]);
    EXPECT_TRUE(m_prfs->isMathPhysicsPackage());
    m_pane->latexMoreMenuItemAction(items[3]);
    EXPECT_TRUE(m_prfs->isMathAutoNumbering());
}

TEST_F(GeneralPaneTest, FontSizeAndReset)
{
    // A half point shows the rounding: 15.5 appears as 15, cut down and not rounded up.
    m_prfs->setEditorFont(QMRCommon::fontWithNewSize(15.5, m_prfs->editorFont()));
    EXPECT_EQ(m_pane->fontSizeSetting(), 15);
    EXPECT_EQ(m_pane->tranFontSize()->value(), 15);

    int writes = 0;
    velto::test::PostCounter counter(m_center, QString(kQMRPreferencesDidChangeNotification));
    // The pane already shows 15, but the stored size is 15.5, so this must still write; comparing
    // the shown numbers would skip it.
    m_pane->setFontSizeSetting(15);
    EXPECT_EQ(m_prfs->editorFont().pointSizeF(), 15.0);
    // The count is taken after the real change, so the second call is measured alone.
    writes = counter.count();
    m_pane->setFontSizeSetting(15);
    EXPECT_EQ(counter.count(), writes); // the same size stores nothing

    // The starting values differ from those the reset sets, so a reset that does nothing would be
    // noticed.
    ASSERT_EQ(m_prfs->editorLineSpacing(), 2);
    ASSERT_EQ(m_prfs->editorContentMaxWidth(), 3600);
    m_pane->resetButton()->click();
    EXPECT_EQ(m_prfs->editorFont().pointSizeF(), 16.0);
    EXPECT_EQ(m_prfs->editorLineSpacing(), 4);
    EXPECT_EQ(m_prfs->editorTextInsets(), 20);
    EXPECT_EQ(m_prfs->editorContentMaxWidth(), 760);
    // The spin boxes must follow the reset as well as the stored values.
    EXPECT_EQ(m_pane->tranLineSpacing()->value(), 4);
    EXPECT_EQ(m_pane->tranLineWidth()->value(), 760);
}

TEST_F(GeneralPaneTest, PopUpsStoreTheirTags)
{
    QComboBox *images = m_pane->puEditorImages();
    // The row is looked up by its tag, since tag and row number need not agree.
    images->setCurrentIndex(images->findData(2));
    m_pane->editorImageDisplayChangeAction();
    EXPECT_EQ(m_prfs->editorImagesDisplayType(), 2);
    QComboBox *type = m_pane->puDailyQuickNewNoteType();
    EXPECT_EQ(type->count(), 5);
    // Tag 7 in a list of five rows could not be a row index, so the stored 7 has to be the tag.
    type->setCurrentIndex(type->findData(7));
    m_pane->quickNoteNewNoteTypeChangeAction();
    EXPECT_EQ(m_prfs->dailyQuickNoteNewNoteType(), 7);
}

TEST_F(GeneralPaneTest, FunctionKeysPassWithoutModifiersAndLettersDoNot)
{
    // The arguments are modifier flags, then key code. 96 is the code the recorder test below
    // stores for F5; with a bit set in the flags the same key no longer gets the exception.
    EXPECT_TRUE(QMRGenernalPreferencesViewController::shortcutRecorderShouldUnconditionallyAllowModifierFlags(0, 96));
    EXPECT_TRUE(QMRGenernalPreferencesViewController::shortcutRecorderShouldUnconditionallyAllowModifierFlags(0, 90));
    EXPECT_FALSE(QMRGenernalPreferencesViewController::shortcutRecorderShouldUnconditionallyAllowModifierFlags(0, 0));
    EXPECT_FALSE(QMRGenernalPreferencesViewController::shortcutRecorderShouldUnconditionallyAllowModifierFlags(1ull << 23, 96));
}

TEST_F(GeneralPaneTest, RecorderStoresTheDictionaryAndPausesTheMonitor)
{
    QStringList events;
    // The hooks run in the order pause, resume, changed, and a test for keys held elsewhere, which
    // is left unset here. The log gives their order as well as their number.
    GlobalShortcutKeys::setHooks({[&] { events << "pause"; }, [&] { events << "resume"; },
                                  [&](const QString &key) { events << "changed:" + key; }, {}});
    ShortcutRecorder *recorder = m_pane->shortcutOpenLibrary();
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(recorder->isRecording());
    const QVariantMap stored = m_prfs->store().mapValue("libraryQuickSearch");
    EXPECT_EQ(stored.value("keyCode").toUInt(), 40u);
    // Qt's Control modifier is stored as the Command flag, so the dictionary follows macOS
    // conventions, and the K key gets its macOS code 40.
    EXPECT_EQ(stored.value("modifierFlags").toULongLong(), GlobalShortcutKeys::kCommandFlag | GlobalShortcutKeys::kShiftFlag);
    EXPECT_EQ(stored.value("charactersIgnoringModifiers").toString(), "k");
    // The change is announced while the monitor is still paused; resuming earlier would bring it
    // back with the old key.
    const QStringList expected{"pause", "changed:libraryQuickSearch", "resume"};
    EXPECT_EQ(events, expected);

    // A letter alone is refused by the recorder; Escape ends without a change; Backspace clears.
    events.clear();
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_J);
    // A refused key leaves the recorder running, so the user can try again or press Escape.
    EXPECT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    // The whole dictionary is compared, so Escape may not touch a single field of it.
    EXPECT_EQ(m_prfs->store().mapValue("libraryQuickSearch"), stored);
    recorder->startRecording();
    // Accepted without a modifier, unlike J, by the function key exception tested above.
    QTest::keyClick(recorder, Qt::Key_F5);
    EXPECT_EQ(m_prfs->store().mapValue("libraryQuickSearch").value("keyCode").toUInt(), 96u);
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_Backspace);
    // Clearing may remove the entry or leave an empty map; both count as no shortcut.
    EXPECT_FALSE(m_prfs->store().contains("libraryQuickSearch") && !m_prfs->store().mapValue("libraryQuickSearch").isEmpty());
}

TEST_F(GeneralPaneTest, AShortcutOfTheMenuIsRefused)
{
    QAction menuItem("Find");
    menuItem.setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_F));
    // Replaces the application's menus with a single action, so the result does not depend on
    // menus that other code builds.
    m_pane->validator().menuActions = [&] { return QList<QAction *>{&menuItem}; };
    // The fourth hook reports that no other program holds the key, so a refusal can come only from
    // the menu check.
    GlobalShortcutKeys::setHooks({{}, {}, {}, [](QKeyCombination, QString *) { return false; }});
    ShortcutRecorder *recorder = m_pane->shortcutQuickNote();
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(m_pane->lastShortcutError().contains("Find"));
    EXPECT_TRUE(m_prfs->store().mapValue("libraryQuickNote").isEmpty());
    // No new startRecording is needed: the refusal of Ctrl+F left the recorder listening.
    QTest::keyClick(recorder, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(m_prfs->store().mapValue("libraryQuickNote").value("keyCode").toUInt(), 5u);
}

TEST_F(GeneralPaneTest, AKeyAnotherProgramHoldsIsRefused)
{
    // An empty menu list leaves the hook below as the one source of a refusal.
    m_pane->validator().menuActions = [] { return QList<QAction *>{}; };
    GlobalShortcutKeys::setHooks({{}, {}, {}, [](QKeyCombination key, QString *error) {
                                      *error = "held by another program";
                                      // True means the key is held. The error text is filled in
                                      // for other keys too, so the pane must go by the returned
                                      // value and not by the text.
                                      return key.key() == Qt::Key_H;
                                  }});
    ShortcutRecorder *recorder = m_pane->shortcutQuickNote();
    recorder->startRecording();
    QTest::keyClick(recorder, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(m_pane->lastShortcutError(), "held by another program");
    EXPECT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_N, Qt::AltModifier);
    // Alt+N gets false from the hook, so it is taken and recording ends.
    EXPECT_FALSE(recorder->isRecording());
}

TEST(GlobalShortcutKeysTest, DictionariesRoundTrip)
{
    // Mixes letters, digits, a bare function key and Space with different modifiers, as their
    // codes and flags are mapped separately.
    const QList<QKeyCombination> keys{QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K),
                                      QKeyCombination(Qt::MetaModifier | Qt::AltModifier, Qt::Key_7),
                                      QKeyCombination(Qt::NoModifier, Qt::Key_F20),
                                      QKeyCombination(Qt::ControlModifier, Qt::Key_Space)};
    for (const QKeyCombination key : keys) {
        const auto dictionary = GlobalShortcutKeys::dictionaryForKey(key);
        ASSERT_TRUE(dictionary.has_value());
        EXPECT_EQ(GlobalShortcutKeys::keyForDictionary(*dictionary), key);
    }
    // A key without an entry in the code table gives no dictionary, and an empty dictionary gives
    // no key, so neither direction makes up a shortcut.
    EXPECT_FALSE(GlobalShortcutKeys::dictionaryForKey(QKeyCombination(Qt::ControlModifier, Qt::Key_Launch0)).has_value());
    EXPECT_FALSE(GlobalShortcutKeys::keyForDictionary({}).has_value());
    EXPECT_EQ(GlobalShortcutKeys::dictionaryForKey(QKeyCombination(Qt::AltModifier, Qt::Key_7))->value("modifierFlags").toULongLong(),
              GlobalShortcutKeys::kOptionFlag);
}

} // namespace
