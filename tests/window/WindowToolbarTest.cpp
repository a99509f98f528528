/*
 * Checks the window toolbar from its item records to the finished controls: which items each
 * window kind offers, how stored and legacy arrangements are applied, and how buttons react to
 * notifications and theme changes. Most tests prepare the fixture's settings, make a window, call
 * setupToolbarButtons and only then ask for controls. State changes are posted to the fixture's
 * own notification centre with the current tab as sender. The customisation dialog is tested
 * alone, without a window, and icon colours are judged by measuring rendered pixels.
 */
#include "common/TestSupport.h"
#include "editor/controller/QMREditorVC.h"
#include "foundation/data/QMRToolbarItemData.h"
#include "foundation/views/ToolbarImageResolver.h"
#include "window/ToolbarCustomizeDialog.h"
#include "window/WindowTestSupport.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velto::test;

namespace {

class WindowToolbarTest : public ::testing::Test, public WindowFixture
{
protected:
    // Reads the item records and not the toolbar, so it can be used before setupToolbarButtons has
    // run.
    static QStringList records(TestWindowController &w)
    {
        QStringList ids;
        for (const auto &item : w.toolbarArrData())
            ids << item->identifier();
        return ids;
    }
};

// The two totals agree with the identifiers checked below: 35 library items, less the three that
// only the library has, plus the external window's own search button, make 33.
TEST_F(WindowToolbarTest, AllowedAndDefaultItemsPerKind)
{
    auto lib = makeWindow(true);
    auto ext = makeWindow(false);
    const QStringList libIds = records(*lib);
    const QStringList extIds = records(*ext);
    EXPECT_EQ(libIds.size(), 35);
    EXPECT_EQ(extIds.size(), 33);
    for (const char *id : {"ToolbarSearch", "ToolbarNewDoc", "ToolbarTracking"}) {
        EXPECT_TRUE(libIds.contains(QLatin1String(id))) << id;
        EXPECT_FALSE(extIds.contains(QLatin1String(id))) << id;
    }
    EXPECT_EQ(extIds.last(), QStringLiteral("ToolbarSearchButton"));
    EXPECT_FALSE(libIds.contains(QStringLiteral("ToolbarSearchButton")));
    // The space, separator and flexible space are allowed in a toolbar but have to come last, in
    // this order, after the real items.
    const QStringList allowed = ext->toolbarAllowedItemIdentifiers();
    EXPECT_EQ(allowed.mid(allowed.size() - 3),
              QStringList({QMRBaseWindowController::kSpaceIdentifier, QMRBaseWindowController::kSeparatorIdentifier,
                           QMRBaseWindowController::kFlexibleSpaceIdentifier}));

    // Nothing is stored in the fresh settings, so setup falls back to the default arrangement. The
    // control accessors are read after this call because it creates the controls.
    lib->setupToolbarButtons();
    EXPECT_EQ(lib->toolbarItemIdentifiers(), lib->toolbarDefaultItemIdentifiers());
    EXPECT_EQ(lib->toolbarItemIdentifiers().first(), QStringLiteral("ToolbarSearch"));
    EXPECT_NE(lib->tbSearchTextField(), nullptr);
    EXPECT_NE(lib->toolbarPrevNextBtnSeg(), nullptr);
    EXPECT_NE(lib->toolbarTableButton(), nullptr);
    EXPECT_NE(lib->toolbarShareMenuBtn(), nullptr);
    // The tags the controls carry.
    EXPECT_EQ(QMRBaseWindowController::senderTag(lib->toolbarControlForIdentifier(QStringLiteral("InsertImagesMenu"))), 101);
    EXPECT_EQ(QMRBaseWindowController::senderTag(lib->toolbarPrevNextBtnSeg()), 2057);
    EXPECT_EQ(QMRBaseWindowController::senderTag(lib->toolbarControlForIdentifier(QStringLiteral("ToolbarImgUpload"))), 12008);
}

// Two of the four stored identifiers must drop out: one that no window knows and one that only the
// library window has. The other two keep their order, and no search field is created.
TEST_F(WindowToolbarTest, UnknownStoredIdentifiersAreSkipped)
{
    prfs->setExternalToolbarItemIdentifiers(
        {QStringLiteral("Bold"), QStringLiteral("NoSuchItem"), QStringLiteral("ToolbarSearch"), QStringLiteral("Share")});
    auto ext = makeWindow(false);
    ext->setupToolbarButtons();
    EXPECT_EQ(ext->toolbarItemIdentifiers(), QStringList({QStringLiteral("Bold"), QStringLiteral("Share")}));
    EXPECT_EQ(ext->toolbar()->actions().size(), 2);
    EXPECT_EQ(ext->tbSearchTextField(), nullptr);
}

// Legacy settings are a dictionary in which the item list may sit under any key. Its known
// identifiers move to the new setting and the dictionary is emptied, except when a new-style list
// already exists: then that list wins and the dictionary stays as it was.
TEST_F(WindowToolbarTest, MigrationTakesTheFirstListOfTextsAndAlwaysClearsTheDictionary)
{
    struct Case
    {
        const char *name;
        QVariantMap legacy;
        // What the new setting holds before the migration; a non-empty list stops the legacy one
        // from being used.
        QVariantList existing;
        QVariantList expected; // empty: nothing stored
        // Whether the legacy dictionary must be empty afterwards.
        bool cleared;
    };
    // "Unknown" is in the middle so that filtering has to close the gap, leaving Bold and Italic
    // in order.
    const QVariantList texts = {QStringLiteral("Bold"), QStringLiteral("Unknown"), QStringLiteral("Italic")};
    const Case cases[] = {
        {"item list", {{QStringLiteral("TB Item Identifiers"), texts}}, {},
         {QStringLiteral("Bold"), QStringLiteral("Italic")}, true},
        {"other values skipped",
         {{QStringLiteral("A"), 5},
          {QStringLiteral("B"), QVariantList()},
          {QStringLiteral("C"), QVariantList{1, 2}},
          {QStringLiteral("D"), QVariantList{QStringLiteral("Link")}}},
         {},
         {QStringLiteral("Link")},
         true},
        {"nothing known", {{QStringLiteral("TB Item Identifiers"), QVariantList{QStringLiteral("Gone")}}}, {}, {}, true},
        {"no list at all", {{QStringLiteral("TB Display Mode"), 2}}, {}, {}, true},
        {"already migrated", {{QStringLiteral("TB Item Identifiers"), texts}}, {QStringLiteral("Share")},
         {QStringLiteral("Share")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written for each case, because the cases share one settings object and
        // would otherwise see the previous result. The window is also made anew.
        prfs->setExternalToolbarItemIdentifiers(c.existing);
        prfs->setExternalToolbarConfigDicData(c.legacy);
        auto w = makeWindow(false);
        w->migrateAndApplyLegacyToolbarIfNeeded(false);
        EXPECT_EQ(prfs->externalToolbarItemIdentifiers(), c.expected);
        EXPECT_EQ(prfs->externalToolbarConfigDicData().isEmpty(), c.cleared);
        w->setupToolbarButtons();
        // With no usable identifier stored, setup must show the defaults and not an empty toolbar.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(w->toolbarItemIdentifiers(), w->toolbarDefaultItemIdentifiers());
        }
        // The library pair is untouched.
        EXPECT_TRUE(prfs->libraryToolbarItemIdentifiers().isEmpty());
    }
}

// The button counts its image changes in the imageSwaps property, which shows whether a repeated
// state was ignored. The five posts edit, edit, foreign add, add, add must leave the count at 1,
// 1, 1, 2, 2.
TEST_F(WindowToolbarTest, TableImageSwapsOncePerStateChange)
{
    auto w = makeWindow(true);
    w->setupToolbarButtons();
    // The tab has to exist before posting, since only notifications sent by the current editor are
    // accepted.
    auto tab = w->area.addTab();
    QToolButton *table = w->toolbarTableButton();
    ASSERT_NE(table, nullptr);
    auto post = [&](const void *sender, const QString &state) {
        center.post(kQMRToolbarStateDidChangedNotification, sender,
                    {{QStringLiteral("type"), QStringLiteral("table")}, {QStringLiteral("state"), state}});
    };
    // A property that was not set yet reads as 0.
    auto swaps = [&] { return table->property("imageSwaps").toInt(); };
    post(tab.get(), QStringLiteral("edit"));
    EXPECT_EQ(swaps(), 1);
    EXPECT_TRUE(w->toolbarItemDataByIdentifier(QStringLiteral("Table"))->isEdit);
    post(tab.get(), QStringLiteral("edit"));
    EXPECT_EQ(swaps(), 1);
    FakeEditor other;
    post(&other, QStringLiteral("add")); // not the current editor
    EXPECT_EQ(swaps(), 1);
    post(tab.get(), QStringLiteral("add"));
    EXPECT_EQ(swaps(), 2);
    EXPECT_FALSE(w->toolbarItemDataByIdentifier(QStringLiteral("Table"))->isEdit);
    post(tab.get(), QStringLiteral("add"));
    EXPECT_EQ(swaps(), 2);
}

// Position 0 is the newest entry, so going back raises the number. Previous is enabled while
// current is below count - 1, and next while current is above 0. For 0 of 3 only previous works,
// for 2 of 3 only next, for 1 of 3 both, and a single entry enables neither.
TEST_F(WindowToolbarTest, HistorySegmentsFollowTheTabHistory)
{
    auto w = makeWindow(true);
    w->setupToolbarButtons();
    auto tab = w->area.addTab();
    QWidget *group = w->toolbarPrevNextBtnSeg();
    ASSERT_NE(group, nullptr);
    // The segments are found by their object names, which equal their toolbar identifiers.
    auto segment = [&](const char *name) { return group->findChild<QToolButton *>(QLatin1String(name)); };
    struct Case
    {
        int current, count;
        bool prev, next;
    };
    for (const Case &c : {Case{0, 1, false, false}, Case{0, 3, true, false}, Case{2, 3, false, true}, Case{1, 3, true, true}}) {
        SCOPED_TRACE(QStringLiteral("%1 of %2").arg(c.current).arg(c.count).toStdString());
        center.post(kQMRToolbarStateDidChangedNotification, tab.get(),
                    {{QStringLiteral("type"), QStringLiteral("prev_next")},
                     {QStringLiteral("current"), c.current},
                     {QStringLiteral("count"), c.count}});
        EXPECT_EQ(segment("ToolbarPrev")->isEnabled(), c.prev);
        EXPECT_EQ(segment("ToolbarNext")->isEnabled(), c.next);
    }
}

// Closing the first window is what stores its arrangement. The inner scope destroys that window
// before the second is made, so the list can only come back through the settings.
TEST_F(WindowToolbarTest, ACustomisedArrangementReturnsInANewWindow)
{
    const QStringList chosen = {QStringLiteral("Bold"), QMRBaseWindowController::kSeparatorIdentifier,
                                QStringLiteral("PinUnpin"), QStringLiteral("DateTime")};
    {
        auto w = makeWindow(true);
        w->setupToolbarButtons();
        w->setToolbarItemIdentifiers(chosen);
        EXPECT_TRUE(w->windowShouldClose(Qt::NoModifier)); // stores the arrangement
    }
    auto again = makeWindow(true);
    // setupToolbarButtons is not called here. The new window builds its toolbar by itself, so the
    // test has to wait for it.
    ASSERT_TRUE(waitFor([&] { return again->toolbarItemIdentifiers() == chosen; }));
    // The separator counts as an action too, hence four.
    EXPECT_EQ(again->toolbar()->actions().size(), 4);
    // The external window keeps its own arrangement.
    auto ext = makeWindow(false);
    ext->setupToolbarButtons();
    EXPECT_EQ(ext->toolbarItemIdentifiers(), ext->toolbarDefaultItemIdentifiers());
}

} // namespace

namespace {

// Return stores the search text in the recent list. Only when the field is marked
// opensQuickSearch, after switching to the editor-only layout, does it also open the quick search.
TEST_F(WindowToolbarTest, SearchFieldRemembersSearchesAndOpensQuickSearchInEditorOnlyMode)
{
    std::shared_ptr<velto::platform::UserDefaults> standard = velto::platform::UserDefaults::createTemporary();
    // Recent searches are written to the process-wide defaults and not to the fixture's store, so
    // an empty temporary store is put there before the window is made.
    velto::platform::UserDefaults::setStandard(standard);
    auto w = makeWindow(true);
    w->setupToolbarButtons();
    QLineEdit *field = w->tbSearchTextField();
    ASSERT_NE(field, nullptr);
    // The second alpha must not add another entry, and the text of two spaces must not be stored
    // at all. Four returns therefore leave two entries.
    for (const char *text : {"alpha", "beta", "alpha", "  "}) {
        field->setText(QLatin1String(text));
        // Emitting the signal runs the connected handlers without needing a shown window or
        // keyboard focus.
        Q_EMIT field->returnPressed();
    }
    EXPECT_EQ(standard->value(QStringLiteral("recentSearchKey1")).toStringList(),
              QStringList({QStringLiteral("alpha"), QStringLiteral("beta")}));
    EXPECT_TRUE(app->calls.isEmpty());
    w->toggleShowPaneEditorOnly(nullptr);
    // The mark is set some time after the toggle, so pressing return at once could still take the
    // ordinary path.
    ASSERT_TRUE(waitFor([&] { return field->property("opensQuickSearch").toBool(); }));
    field->setText(QStringLiteral("gamma"));
    Q_EMIT field->returnPressed();
    EXPECT_EQ(app->calls, QStringList{QStringLiteral("quickSearch")});
}

TEST_F(WindowToolbarTest, SearchFieldHasItsClearButtonOnceItCanHoldText)
{
    // The clear button comes with the field's first text or focus, whichever is first, and stays.
    const std::function<void(QLineEdit *)> firstUses[] = {
        [](QLineEdit *field) { field->setText(QStringLiteral("alpha")); },
        [](QLineEdit *field) {
            QFocusEvent focus(QEvent::FocusIn);
            // Sent directly, so the field gets its focus event without the window being shown or
            // active.
            QCoreApplication::sendEvent(field, &focus);
        },
    };
    // Each first use needs a fresh window, because the button stays once it has appeared.
    for (const auto &firstUse : firstUses) {
        auto w = makeWindow(true);
        w->setupToolbarButtons();
        QLineEdit *field = w->tbSearchTextField();
        ASSERT_NE(field, nullptr);
        // Setting an empty text does not count as a first use.
        field->setText(QString());
        EXPECT_FALSE(field->isClearButtonEnabled());
        firstUse(field);
        EXPECT_TRUE(field->isClearButtonEnabled());
        field->clear();
        field->setText(QStringLiteral("beta"));
        EXPECT_TRUE(field->isClearButtonEnabled());
        EXPECT_EQ(field->text(), QStringLiteral("beta"));
    }
}

// Items are given as all available, current and default identifiers, with a function that makes
// the labels. The current list goes from Bold to Bold and Link, then to Link, and finally to the
// defaults Link and Italic. Identifiers come back without the label suffix.
TEST(ToolbarCustomizeDialogTest, AddRemoveReorderAndDefaults)
{
    ToolbarCustomizeDialog dialog;
    const QStringList available = {QStringLiteral("Bold"), QStringLiteral("Italic"), QStringLiteral("Link")};
    dialog.setItems(available, {QStringLiteral("Bold")}, {QStringLiteral("Link"), QStringLiteral("Italic")},
                    [](const QString &id) { return id + QStringLiteral(" label"); });
    EXPECT_EQ(dialog.availableList()->item(1)->text(), QStringLiteral("Italic label"));
    dialog.currentList()->setCurrentRow(0);
    dialog.availableList()->setCurrentRow(2);
    dialog.addSelected();
    EXPECT_EQ(dialog.currentIdentifiers(), QStringList({QStringLiteral("Bold"), QStringLiteral("Link")}));
    dialog.currentList()->setCurrentRow(0);
    dialog.removeSelected();
    EXPECT_EQ(dialog.currentIdentifiers(), QStringList{QStringLiteral("Link")});
    dialog.restoreDefaults();
    EXPECT_EQ(dialog.currentIdentifiers(), QStringList({QStringLiteral("Link"), QStringLiteral("Italic")}));
    // Reordering is the list's own drag and drop, moving rows within it.
    EXPECT_EQ(dialog.currentList()->dragDropMode(), QAbstractItemView::InternalMove);
}

} // namespace

namespace {

// The mean lightness and the summed opacity of an icon's drawn pixels in one mode.
struct IconInk
{
    double lightness = 0;
    double alpha = 0;
};

// Weights each pixel's lightness by its opacity, so transparent background adds nothing and soft
// edges count in part. An opaque pixel of lightness 0 and a half-opaque one of 255 give 127.5 /
// 1.5 = 85. An icon without ink yields 0 instead of a division by zero.
IconInk iconInk(const QIcon &icon, QIcon::Mode mode)
{
    const QImage image = icon.pixmap(QSize(16, 16), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    IconInk ink;
    double weighted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ink.alpha += c.alphaF();
            weighted += c.alphaF() * c.lightness();
        }
    }
    ink.lightness = ink.alpha > 0 ? weighted / ink.alpha : 0;
    return ink;
}

// Changing the theme setting must recolour the icon of the existing button, so the same control is
// measured through light, dark and light again.
TEST_F(WindowToolbarTest, SymbolIconsFollowTheWindowAppearance)
{
    // The image resolver and the dark flag are static and would leak into later tests. The
    // destructor resets them even when an ASSERT returns early, and because this is declared
    // before the window it runs after the window is gone.
    struct Restore
    {
        ~Restore()
        {
            QMRToolbarItemData::setImageResolver({});
            QMRToolbarItemData::setDarkAppearance(false);
        }
    } restore;
    velto::foundation::installToolbarImageResolver();
    prfs->setIsDarkThemes(false);
    prfs->setExternalToolbarItemIdentifiers({QStringLiteral("Bold")});
    auto w = makeWindow(false);
    w->setupToolbarButtons();
    auto *bold = qobject_cast<QToolButton *>(w->toolbarControlForIdentifier(QStringLiteral("Bold")));
    ASSERT_NE(bold, nullptr);
    const IconInk light = iconInk(bold->icon(), QIcon::Normal);
    // Without this check an empty icon would pass the next one, as its lightness is reported as 0.
    ASSERT_GT(light.alpha, 0);
    EXPECT_LT(light.lightness, 128) << "dark symbols on a light toolbar";

    prfs->setIsDarkThemes(true);
    const IconInk dark = iconInk(bold->icon(), QIcon::Normal);
    ASSERT_GT(dark.alpha, 0);
    EXPECT_GT(dark.lightness, 160) << "light symbols on a dark toolbar";
    // Compares summed opacity and not lightness: the disabled icon must hold less than 60 percent
    // of the enabled icon's ink.
    const IconInk disabled = iconInk(bold->icon(), QIcon::Disabled);
    EXPECT_LT(disabled.alpha, dark.alpha * 0.6) << "the disabled state stays dimmer than the enabled one";

    prfs->setIsDarkThemes(false);
    EXPECT_LT(iconInk(bold->icon(), QIcon::Normal).lightness, 128) << "back to dark symbols";
}

} // namespace
