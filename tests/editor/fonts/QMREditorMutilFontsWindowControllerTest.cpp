/*
 * Operates the dialog for sets of title, body and code fonts as a user would and checks what
 * reaches the stored sets and the preferences. The fixture chains temporary defaults, preferences,
 * a helper and the dialog, each built on the one before. A test fills the pop-up with
 * setupUIData(), picks fonts through the font panel and ends with OK, Apply or Cancel. The tests
 * separate two effects: storing a set, and applying it to the editor's fonts, which happens for a
 * new set or for the one that is selected.
 */
#include "editor/fonts/QMREditorMutilFontsWindowController.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

using Dialog = QMREditorMutilFontsWindowController;

namespace {

class QMREditorMutilFontsWindowControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        families = QFontDatabase::families();
        // The tests use families 0, 1 and 2 as three different fonts. Skipping in SetUp() also
        // skips the test body, so those indexes are not read on a machine with fewer.
        if (families.size() < 3)
            GTEST_SKIP() << "needs three installed font families";
        dialog.show();
    }

    // Chooses the family for the font of the tag as the user does: the "Choose font..." button,
    // then a choice in the font dialog.
    void choose(int tag, const QString &family)
    {
        QTest::mouseClick(dialog.fontButtonWithTag(tag), Qt::LeftButton);
        // A failed ASSERT leaves this helper but not the calling test; it keeps the next line from
        // using a missing panel.
        ASSERT_TRUE(dialog.fontPanel() && dialog.fontPanel()->isVisible());
        // Size 30 is deliberately unlike the size the dialog keeps, so a test can tell whether the
        // chosen size is used.
        dialog.fontPanel()->setCurrentFont(QFont(family, 30));
    }

    void chooseAll()
    {
        choose(Dialog::TitleFont, families.at(0));
        choose(Dialog::ContentFont, families.at(1));
        choose(Dialog::CodeFont, families.at(2));
    }

    QStringList itemTitles() const
    {
        QStringList titles;
        for (int i = 0; i < dialog.puOpList()->count(); ++i)
            titles.append(dialog.puOpList()->itemText(i));
        return titles;
    }

    bool itemEnabled(int index) const
    {
        // A QComboBox uses a QStandardItemModel by default, and the enabled state of a single
        // entry is kept in the model's item.
        auto *model = qobject_cast<QStandardItemModel *>(dialog.puOpList()->model());
        return model->item(index)->isEnabled();
    }

    void storeSet(const QString &key, const QString &title, const QString &body, const QString &code)
    {
        // The two flags are for the interface and the preview: a stored set has the first off and
        // the second on, as the check boxes show when it is loaded for editing.
        helper.updateUserMutilFontsWithDicData(
            QMRPlatformBaseHelper::addMutilFontWithKey(key, title, body, code, false, true), true);
    }

    void selectKey(const QString &key)
    {
        // A key that is not in the list gives index -1, which clears the selection.
        dialog.puOpList()->setCurrentIndex(dialog.puOpList()->findData(key));
        // Setting the index from code does not emit activated(), so the handler is called here as
        // if the user had chosen the entry.
        dialog.addOrEditPuChangeAction();
    }

    // The order of these members matters. Each later object refers to an earlier one, and members
    // are destroyed in reverse, so the dialog goes first and the store outlives the preferences
    // that use it.
    std::unique_ptr<velto::platform::UserDefaults> store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter center;
    MyPreferences preferences{*store, QStringLiteral("1.0"), center};
    QMRPlatformBaseHelper helper{preferences};
    Dialog dialog{helper};
    QStringList families;
};

TEST_F(QMREditorMutilFontsWindowControllerTest, WithoutSetsThePopUpOffersOnlyANewSet)
{
    EXPECT_EQ(itemTitles(), (QStringList{"Add a new multiple font", "", "There are no multiple font items yet"}));
    // The first entry is recognised by its data, not by its translated title. The third is a
    // disabled notice, not a choice.
    EXPECT_EQ(dialog.puOpList()->itemData(0).toString(), QStringLiteral("addNew"));
    EXPECT_FALSE(itemEnabled(2));
    EXPECT_EQ(dialog.fontButtonWithTag(2)->text(), QStringLiteral("Choose font..."));
}

TEST_F(QMREditorMutilFontsWindowControllerTest, ChoosingAFontChangesOnlyItsLabel)
{
    dialog.setupUIData();
    choose(Dialog::ContentFont, families.at(1));
    EXPECT_EQ(dialog.chooseFontType(), Dialog::ContentFont);
    ASSERT_TRUE(dialog.varContentFont());
    // QFontInfo reports the font really in use after matching, so a silent substitute for a
    // missing family would fail here.
    EXPECT_EQ(QFontInfo(*dialog.varContentFont()).family(), families.at(1));
    // The panel was given size 30; the dialog keeps the family and uses 14.
    EXPECT_EQ(dialog.varContentFont()->pointSizeF(), 14);
    EXPECT_TRUE(dialog.lbContentFontName()->text().startsWith(families.at(1)));
    EXPECT_EQ(dialog.lbContentFontName()->font().family(), families.at(1));
    EXPECT_FALSE(dialog.varTitleFont());
    EXPECT_FALSE(dialog.varCodeFont());
    EXPECT_TRUE(dialog.lbTitleFontName()->text().isEmpty());
    EXPECT_TRUE(dialog.lbCodeFontName()->text().isEmpty());
    // Choosing a font changes the dialog alone; nothing is stored before OK or Apply.
    EXPECT_TRUE(helper.userMutilFonts().isEmpty());
}

TEST_F(QMREditorMutilFontsWindowControllerTest, OkOnANewSetAddsAppliesAndSelectsIt)
{
    dialog.setupUIData();
    chooseAll();
    // One box is cleared and the other left as it was, so the two stored flags must differ and a
    // mix-up would show.
    dialog.cbFontToPreview()->setChecked(false);
    QTest::mouseClick(dialog.btnOK(), Qt::LeftButton);

    EXPECT_EQ(dialog.result(), 1);
    EXPECT_FALSE(dialog.isVisible());
    const QVariantList sets = helper.userMutilFonts();
    ASSERT_EQ(sets.size(), 1);
    const QVariantMap set = sets.first().toMap();
    const QString key = set.value("key").toString();
    // The new key is a UUID in upper case without braces. The key is streamed so that a failure
    // shows it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(key)
                    .hasMatch())
        << key.toStdString();
    EXPECT_EQ(set.value("title").toString(), families.at(0));
    EXPECT_EQ(set.value("body").toString(), families.at(1));
    EXPECT_EQ(set.value("code").toString(), families.at(2));
    EXPECT_TRUE(set.value("ui").toBool());
    EXPECT_FALSE(set.value("preview").toBool());
    EXPECT_EQ(preferences.editorSelectedMutilFontsKey(), key);
    EXPECT_TRUE(preferences.isEditorUseMutilFont());
    // Body becomes the editor font and code the editor's code font.
    EXPECT_EQ(QFontInfo(preferences.editorFont()).family(), families.at(1));
    EXPECT_EQ(QFontInfo(preferences.editorCodeFont()).family(), families.at(2));
}

TEST_F(QMREditorMutilFontsWindowControllerTest, EditingReplacesInPlaceAndAppliesOnlyTheSelectedSet)
{
    // Each set uses one family for all three fonts, so a single replaced font stands out.
    storeSet("A", families.at(0), families.at(0), families.at(0));
    storeSet("B", families.at(1), families.at(1), families.at(1));
    // This names A as selected but applies nothing, which is why the multiple-font preference is
    // still off after B is edited.
    preferences.setEditorSelectedMutilFontsKey("A");
    dialog.setupUIData();
    EXPECT_EQ(itemTitles().value(2), QStringLiteral("Edit multiple font items"));
    EXPECT_FALSE(itemEnabled(2));
    // Entry 2 is a disabled heading; the sets follow from entry 3, indented by four spaces.
    EXPECT_TRUE(itemTitles().value(3).startsWith(QLatin1String("    ")));

    // B is not the selected set: stored in place, not applied.
    selectKey("B");
    EXPECT_EQ(QFontInfo(*dialog.varTitleFont()).family(), families.at(1));
    EXPECT_FALSE(dialog.cbFontToUIs()->isChecked());
    EXPECT_TRUE(dialog.cbFontToPreview()->isChecked());
    const QFont editorFontBefore = preferences.editorFont();
    // Changes one font of B. The set must keep its key and its second place instead of being added
    // again.
    choose(Dialog::CodeFont, families.at(2));
    dialog.okButtonAction();
    EXPECT_EQ(dialog.result(), 1);
    QVariantList sets = helper.userMutilFonts();
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets.at(1).toMap().value("key").toString(), QStringLiteral("B"));
    EXPECT_EQ(sets.at(1).toMap().value("code").toString(), families.at(2));
    EXPECT_EQ(preferences.editorSelectedMutilFontsKey(), QStringLiteral("A"));
    EXPECT_EQ(preferences.editorFont().family(), editorFontBefore.family());
    EXPECT_FALSE(preferences.isEditorUseMutilFont());

    // A is the selected set: editing it applies it.
    dialog.show();
    // OK has closed the dialog, so it is shown again and refilled from the stored sets before the
    // next edit.
    dialog.setupUIData();
    selectKey("A");
    choose(Dialog::ContentFont, families.at(2));
    dialog.okButtonAction();
    sets = helper.userMutilFonts();
    EXPECT_EQ(sets.at(0).toMap().value("body").toString(), families.at(2));
    EXPECT_TRUE(preferences.isEditorUseMutilFont());
    EXPECT_EQ(QFontInfo(preferences.editorFont()).family(), families.at(2));
}

TEST_F(QMREditorMutilFontsWindowControllerTest, AMissingBodyFontOpensTheChooserAndSavesNothing)
{
    dialog.setupUIData();
    choose(Dialog::TitleFont, families.at(0));
    choose(Dialog::CodeFont, families.at(2));
    // Hidden on purpose: if the panel is visible after OK, then OK has opened it.
    dialog.fontPanel()->hide();
    QTest::mouseClick(dialog.btnOK(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.fontPanel()->isVisible());
    // The last font chosen by hand was the code font, so this value must come from OK, which
    // points the chooser at the missing body font.
    EXPECT_EQ(dialog.chooseFontType(), Dialog::ContentFont);
    EXPECT_TRUE(helper.userMutilFonts().isEmpty());
    EXPECT_TRUE(preferences.editorSelectedMutilFontsKey().isEmpty());
}

TEST_F(QMREditorMutilFontsWindowControllerTest, ApplyOnANewSetRefillsThePopUpWithIt)
{
    dialog.setupUIData();
    chooseAll();
    QTest::mouseClick(dialog.btnApplyChange(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    const QString key = preferences.editorSelectedMutilFontsKey();
    ASSERT_FALSE(key.isEmpty());
    // Apply leaves the dialog open, so the pop-up must move from the "add new" entry to the stored
    // set. Otherwise it would still stand for a new set.
    EXPECT_EQ(dialog.puOpList()->currentData().toString(), key);
    EXPECT_EQ(dialog.puOpList()->currentText(),
              QStringLiteral("    ") + QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(helper.userMutilFonts().first().toMap()));
    EXPECT_EQ(dialog.lbCodeFontName()->font().family(), families.at(2));
    EXPECT_TRUE(dialog.lbTitleFontName()->text().startsWith(families.at(0)));
    EXPECT_TRUE(preferences.isEditorUseMutilFont());
}

TEST_F(QMREditorMutilFontsWindowControllerTest, CancelEndsWithZeroAndStoresNothing)
{
    dialog.setupUIData();
    chooseAll();
    QTest::mouseClick(dialog.btnCancel(), Qt::LeftButton);
    // OK ends with 1 and Cancel with 0. Three fonts were chosen first, so the empty list below
    // shows that they were dropped.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(helper.userMutilFonts().isEmpty());
    EXPECT_FALSE(preferences.isEditorUseMutilFont());
}

} // namespace
