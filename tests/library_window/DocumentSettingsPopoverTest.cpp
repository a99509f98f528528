/*
 * Drives the document settings popover over a temporary library with nested categories, a site and
 * four documents. Each test loads a document with setupDataWithDocUUID(), edits the widgets, and
 * then either hides the popover, which saves, or calls the save method itself. Results are read
 * back from the database. Loading another document in the same popover must leave nothing behind
 * from the previous one. The tag buttons' delay runs on a manual timer that moves only when a test
 * advances it.
 */
#include "editor/extras/EditorExtrasHooks.h"
#include "library/LibraryTestSupport.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/popovers/QMRCatSettingViewController.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NotificationCenter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItem>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

constexpr qint64 kTop = 5001, kSub = 5002, kDeep = 5003, kOther = 5004, kSite = 5005;
constexpr qint64 kDoc = 100001, kSiteDoc = 100002, kSiteOther = 100003, kSecondDoc = 100004;

// A library with the categories Top > Sub > Deep and Other, a static site with two documents,
// and the settings popover over it (the database's category tree: no sidebar tree is built).
class DocumentSettingsPopoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_db = std::make_shared<QMRDBManager>(m_library.databasePath(), false, &m_queues);
        // The top-level sort values 10, 11 and 12 fix the order Top, Other, Site, although Sub and
        // Deep are inserted later.
        addCat(kTop, 0, "Top", 12, 10);
        addCat(kOther, 0, "Other", 12, 11);
        addCat(kSite, 0, "Site", 11, 12);
        addCat(kSub, kTop, "Sub", 13, 20);
        addCat(kDeep, kSub, "Deep", 13, 20);
        addDoc(kDoc, {kDeep}, {"Notes"});
        addDoc(kSecondDoc, {kOther}, {});
        addDoc(kSiteDoc, {kSite}, {}, "about");
        addDoc(kSiteOther, {kSite}, {});
        // The auto-fill test takes its name from this text, which is stored under the document's
        // uuid.
        ASSERT_TRUE(writeFile(m_library.path(QStringLiteral("docs/%1.md").arg(kDoc)), "Hello World\nSecond line\n"));

        QMRCatSettingViewController::Environment env;
        env.dbManager = [this] { return m_db; };
        env.libraryDBTreeArr = [] { return QList<QMRCatTreeItem::Ptr>(); };
        env.libraryFolder = [this] { return m_library.folder(); };
        env.center = &m_center;
        // With a manual driver the delayed layout of the tag buttons happens when a test advances
        // time, not after a real wait.
        env.driver = &m_driver;
        m_popover = std::make_unique<QMRCatSettingViewController>(env);
    }

    void addCat(qint64 uuid, qint64 pid, const char *name, qint32 type, qint64 sort)
    {
        QMRDBCat cat;
        cat.uuid = uuid;
        cat.pid = pid;
        cat.name = QString::fromLatin1(name);
        cat.catType = type;
        cat.sort = sort;
        ASSERT_TRUE(m_db->insertItemDBCat(cat));
    }
    // Categories and tags are attached after the insert, because both updates refer to the article
    // by its uuid. An empty tag list skips the second update.
    void addDoc(qint64 uuid, const QList<qint64> &cats, const QStringList &tags, const QString &docName = {})
    {
        QMRDBArticle article;
        article.uuid = uuid;
        article.state = 1;
        // Fixed dates let a test recognise an untouched value, such as the 1700000000 expected
        // after another document's date was changed.
        article.dateAdd = article.dateModif = 1700000000;
        article.dateArt = 1700000000;
        article.docName = docName;
        ASSERT_TRUE(m_db->insertItemDBArticle(article));
        m_db->updateDBArticleWithCatIIDS(uuid, cats);
        if (!tags.isEmpty())
            m_db->updateDBArticleWithTagNames(uuid, tags);
    }
    std::shared_ptr<const QMRDBArticle> record(qint64 uuid) { return m_db->itemDBArticleWithUUID(uuid); }
    // Looked up again on each call, so a check made after a rearrange does not rely on an item
    // pointer taken before it.
    QStandardItem *row(qint64 cat) const { return m_popover->outlineItemForCat(cat); }
    bool isExpanded(qint64 cat) const { return m_popover->outlineView()->isExpanded(row(cat)->index()); }

    // The popover is declared last and so destroyed first, while the timer driver, the
    // notification center and the manager it uses still exist.
    TemporaryLibrary m_library;
    QMRWaitForSyncData m_queues{QString()};
    std::shared_ptr<QMRDBManager> m_db;
    velto::platform::NotificationCenter m_center;
    velto::platform::ManualTimerDriver m_driver;
    std::unique_ptr<QMRCatSettingViewController> m_popover;
};

TEST_F(DocumentSettingsPopoverTest, ADeepCategoryOpensTickedAndAnUntickSurvivesScrollingAndRearranging)
{
    m_popover->setupDataWithDocUUID(kDoc);
    m_popover->show();
    ASSERT_TRUE(row(kDeep));
    EXPECT_EQ(row(kDeep)->checkState(), Qt::Checked);
    EXPECT_EQ(row(kTop)->checkState(), Qt::Unchecked);
    // Only the branches leading to a ticked category open: Deep is ticked, so Top and Sub expand,
    // and Other stays closed. Top itself is not ticked, since a tick does not spread to parents.
    EXPECT_TRUE(isExpanded(kTop));
    EXPECT_TRUE(isExpanded(kSub));
    EXPECT_FALSE(isExpanded(kOther));
    // The rows are there to be ticked, not selected.
    EXPECT_FALSE(row(kDeep)->isSelectable());
    // Sorted by "sort": Top, Other, Site.
    EXPECT_EQ(m_popover->catTreeController()->item(0)->text(), QStringLiteral("Top"));
    EXPECT_EQ(m_popover->catTreeController()->item(2)->text(), QStringLiteral("Site"));
    // Loading ticks a box and opens branches, none of which may count as an edit by the user.
    EXPECT_FALSE(m_popover->isDataChnaged());

    // Unticked by the user, scrolled away and back, and the sidebar rearranged meanwhile.
    row(kDeep)->setCheckState(Qt::Unchecked);
    row(kOther)->setCheckState(Qt::Checked);
    EXPECT_TRUE(m_popover->isDataChnaged());
    m_popover->outlineView()->scrollToBottom();
    m_popover->outlineView()->scrollToTop();
    // The database still lists Deep at this point. Refilling the rows from the stored record would
    // undo both edits, so the pending ticks have to win.
    m_center.post(kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification);
    EXPECT_EQ(row(kDeep)->checkState(), Qt::Unchecked);
    EXPECT_EQ(row(kOther)->checkState(), Qt::Checked);

    m_popover->hide(); // the popover closes
    // The exact list shows that the new category was added and the unticked one removed in the
    // same save.
    EXPECT_EQ(m_db->articleCatsIIDSByArticleUUID(kDoc), QList<qint64>{kOther});
}

// The category check boxes are drawn as check boxes: a ticked and an unticked box differ, and
// neither is a filled dark square.
TEST_F(DocumentSettingsPopoverTest, TheCategoryCheckBoxesShowTheirState)
{
    m_popover->setupDataWithDocUUID(kSecondDoc);
    m_popover->show();
    QTreeView *view = m_popover->outlineView();
    // Lets pending layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    const QImage image = view->viewport()->grab().toImage();
    // Returns the pixels of one category's check box and the share of them that is dark. The
    // option is filled in as an item with a check mark, so that the style can work out where the
    // box lies.
    const auto box = [&](qint64 cat) {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualRect(row(cat)->index());
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.checkState = row(cat)->checkState();
        const QRect rect = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        QList<QRgb> pixels;
        int dark = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // The picture can hold more pixels than the widget has points, so positions are
                // scaled. With a viewport 300 wide and an image 600 wide, x = 10 reads column 20.
                const QRgb pixel = image.pixel(x * image.width() / view->viewport()->width(),
                                               y * image.height() / view->viewport()->height());
                pixels << pixel;
                dark += qGray(pixel) < 60 ? 1 : 0;
            }
        // An empty rectangle counts as fully dark, so a box that was not found fails the 0.6
        // limit. This also avoids dividing by zero.
        return std::make_pair(pixels, pixels.isEmpty() ? 1.0 : double(dark) / pixels.size());
    };
    // The document loaded here belongs to Other alone, which gives one ticked and one unticked box
    // in the same picture.
    const auto ticked = box(kOther);
    const auto unticked = box(kTop);
    EXPECT_LT(ticked.second, 0.6);
    EXPECT_LT(unticked.second, 0.6);
    EXPECT_NE(ticked.first, unticked.first);
    m_popover->hide();
}

TEST_F(DocumentSettingsPopoverTest, TagsAreTypedOrPickedAndSavedOnceRegardlessOfCase)
{
    m_popover->setupDataWithDocUUID(kDoc);
    m_popover->show();
    EXPECT_EQ(m_popover->tbTags()->text(), QStringLiteral("Notes"));

    // Typing counts as an edit; "notes" after "Notes" is the same tag.
    m_popover->tbTags()->setFocus();
    // Moves the cursor to the end without selecting, so the typed text is added to "Notes" and
    // gives "Notes, notes, Ideas".
    m_popover->tbTags()->end(false);
    QTest::keyClicks(m_popover->tbTags(), QStringLiteral(", notes, Ideas"));
    EXPECT_TRUE(m_popover->isDataChnaged());
    m_popover->hide();
    QStringList saved = m_db->articleTagsNamesByArticleUUID(kDoc);
    // Sorted because the order in which the database returns the tags does not matter here. The
    // first spelling, "Notes", is the one kept.
    saved.sort();
    EXPECT_EQ(saved, (QStringList{"Ideas", "Notes"}));

    // A tag button moves its name to the end (whatever its case in the field).
    m_popover->setupDataWithDocUUID(kDoc);
    m_popover->tbTags()->setText(QStringLiteral("notes, Ideas"));
    // The buttons are laid out only after this delay, so without the step there would be no
    // "Notes" button to find.
    m_driver.advance(QMRCatSettingViewController::kTagButtonsLayoutDelayMs);
    QPushButton *notes = nullptr;
    for (QPushButton *button : m_popover->tagButtons())
        if (button->text() == QLatin1String("Notes"))
            notes = button;
    ASSERT_TRUE(notes);
    // The library now holds two tags: Notes from the setup and Ideas from the save above.
    EXPECT_EQ(m_popover->tagButtons().size(), 2);
    notes->click();
    // The entry "notes" is removed in spite of its case and the button's own spelling is added at
    // the end, so the tag is moved rather than doubled.
    EXPECT_EQ(m_popover->tbTags()->text(), QStringLiteral("Ideas, Notes"));
    EXPECT_TRUE(m_popover->isDataChnaged());
}

TEST_F(DocumentSettingsPopoverTest, AttributesAreWrittenOnlyWhenChangedAndAProposedDateNeverOutlivesItsLoad)
{
    // No edit: nothing is written (the manager's save stamp stays).
    m_popover->setupDataWithDocUUID(kDoc);
    m_popover->show();
    // False means that nothing differed from the loaded values and nothing was written.
    EXPECT_FALSE(m_popover->saveDocumentAttributeData());

    // The page flag and a name: written.
    m_popover->checkboxIsPage()->setChecked(true);
    EXPECT_TRUE(m_popover->saveDocumentAttributeData());
    EXPECT_EQ(record(kDoc)->type, 1);
    // The first save makes the new values the ones to compare with, so a second save without an
    // edit finds nothing to write.
    EXPECT_FALSE(m_popover->saveDocumentAttributeData());

    // A date proposed for this document is saved with it...
    const QDateTime proposed = QDateTime::fromSecsSinceEpoch(1600000000);
    m_popover->dateArtDatePicker()->setDateTime(proposed);
    // The picked date is held as pending until the popover closes; hide() below then writes it.
    EXPECT_EQ(m_popover->datePickerChanggingDate(), proposed);
    m_popover->hide();
    EXPECT_EQ(record(kDoc)->dateArt, 1600000000);

    // ...and never written over the next document's date.
    m_popover->setupDataWithDocUUID(kSecondDoc);
    // Loading another document must drop the pending date. If it stayed, closing without an edit
    // would write it to this one.
    EXPECT_FALSE(m_popover->datePickerChanggingDate());
    m_popover->show();
    m_popover->hide();
    EXPECT_EQ(record(kSecondDoc)->dateArt, 1700000000);
    // The page flag set on the first document must not carry over to this one either.
    EXPECT_EQ(record(kSecondDoc)->type, 0);

    // The modification time in the locale's medium format.
    EXPECT_FALSE(m_popover->tranModdfDateVal()->text().isEmpty());
}

TEST_F(DocumentSettingsPopoverTest, TheHTMLNameIsCheckedWithinTheDocumentsSitesOnly)
{
    struct Case
    {
        const char *name;
        qint64 doc;
        QString typed;
        bool error;
    };
    // The site holds one document named "about". "a%" would match it if the typed text were used
    // as a search pattern, and the document's own name must not clash with itself.
    const Case cases[] = {
        {"another document of the site", kSiteOther, "about", true},
        {"letter case does not matter", kSiteOther, "ABOUT", true},
        {"no wildcards", kSiteOther, "a%", false},
        {"its own name", kSiteDoc, "about", false},
        {"a document in no site", kDoc, "about", false},
        {"empty", kSiteOther, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_popover->setupDataWithDocUUID(c.doc);
        // Loading kSiteDoc fills the field with "about", so typing without clearing first would
        // give a different name from the one in the table.
        m_popover->tbFileName()->clear();
        // Sent as key presses because the check is meant to react to typing.
        QTest::keyClicks(m_popover->tbFileName(), c.typed);
        EXPECT_EQ(!m_popover->lbErrorMsg()->text().isEmpty(), c.error);
    }
}

TEST_F(DocumentSettingsPopoverTest, AutoFillMakesAURLStyleNameFromTheFirstLines)
{
    m_popover->setupDataWithDocUUID(kDoc);
    m_popover->btnAutoFill()->click();
    const QString name = m_popover->tbFileName()->text();
    // "Hello World" becomes lower case with a hyphen for the space. Only the start is compared, as
    // text from the second line may follow.
    EXPECT_TRUE(name.startsWith(QStringLiteral("hello-world"))) << name.toStdString();
    EXPECT_LE(name.size(), 30);
    // A name filled in by the button counts as an edit, just like a typed one.
    EXPECT_TRUE(m_popover->isDataChnaged());
}

TEST(DocumentSettingsTagButtonsTest, ButtonsWrapWhenTheRowIsFull)
{
    // 100 points wide, 60-point buttons: one per row, each row 4 points below the last.
    const auto layout = QMRCatSettingViewController::layoutTagButtons({{60, 20}, {60, 20}, {30, 20}}, 100);
    ASSERT_EQ(layout.frames.size(), 3);
    EXPECT_EQ(layout.frames[0], QRect(1, 4, 60, 20));
    // The second button would start at 1 + 60 + 4 = 65 and end at 125, past the width of 100, so
    // it wraps to y = 4 + 20 + 4 = 28. The third ends at 65 + 30 = 95 and stays on that row.
    EXPECT_EQ(layout.frames[1], QRect(1, 28, 60, 20));
    EXPECT_EQ(layout.frames[2], QRect(65, 28, 30, 20)); // fits beside the second
    // The last row ends at 28 + 20 = 48, so the height is the minimum of 102, the same as with no
    // buttons at all.
    EXPECT_EQ(layout.viewSize, QSize(100, 102));
    // Rows below 80 points still give the view its minimum height.
    EXPECT_EQ(QMRCatSettingViewController::layoutTagButtons({}, 260).viewSize, QSize(260, 102));
}

} // namespace
} // namespace velto::test
