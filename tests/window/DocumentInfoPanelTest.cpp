/*
 * Tests the info panel beside the editor: the outline and link list, the media section, the word
 * counts and the scrolling to the current heading. Most tests make a fake editor current, post
 * notifications that carry that editor's identity, and then read the rows or heights the panel has
 * built. The order matters, because the panel only listens to the editor it was given last. Back
 * links, counts and scrolling arrive later through the event loop, so those checks wait for them.
 * List building and scroll targets are plain static functions and are tested with numbers alone.
 */
#include "InfoPanelTestSupport.h"
#include "common/TestSupport.h"
#include "editor/controller/QMREditorVC.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/WordCounter.h"
#include "window/QMRDocumentExternalInfoViewController.h"
#include "window/QMRDocumentInfoViewController.h"
#include "window/QMRDocumentMediaInfoViewController.h"
#include "window/QMREditorWrapViewController.h"
#include "window/WindowServices.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

using velto::test::headingRow;
using velto::test::InfoFakeEditor;
using velto::test::linkRow;
using Panel = QMRDocumentInfoViewController;
using velto::platform::TextRange;

namespace {

constexpr qint64 A = 200000000001;
constexpr qint64 B = 200000000002;

// Notifications name their editor by address, carried as a void pointer. The cast drops const so
// that the variant holds the plain void * type, the same form postOutline sends.
QVariant vcOf(const WindowEditor &editor)
{
    return QVariant::fromValue(const_cast<void *>(editor.notificationSender()));
}

QStringList titles(const QVariantList &rows)
{
    QStringList list;
    for (const QVariant &row : rows)
        list << row.toMap().value("title").toString();
    return list;
}

// Records the links the panel asks the application to open and answers that each was handled, so a
// test can tell opening a link from jumping inside the editor.
class LinkOpeningServices : public velto::test::FakeAppServices
{
public:
    QList<QUrl> opened;
    bool openInnerClickURL(const QUrl &url, QWidget *) override
    {
        opened << url;
        return true;
    }
};

class DocumentInfoPanel : public velto::test::InfoPanelTest
{
protected:
    // The base is set up first because the panel takes a raw pointer to the base's back link
    // object.
    void SetUp() override
    {
        InfoPanelTest::SetUp();
        m_panel = std::make_unique<Panel>(m_prfs, m_center, nullptr, m_backLinks.get(), &m_helper);
        m_panel->resize(270, 300);
        m_panel->show();
        m_library.path("docs");
        m_libDoc.libraryDocument = true;
        m_libDoc.uuid = A;
        m_libDoc.fileURL = QUrl::fromLocalFile(m_library.path("docs/200000000001.md"));
        // The first line takes 8 characters and "see " 4 more, so the link starts at offset 12,
        // the start the tests give its row.
        m_libDoc.text = "# Alpha\nsee [b](zovazezi://200000000002)\n";
        m_plainDoc.text = "# Plain\n";
    }
    // The panel goes before the base is torn down, since it still points at objects the base owns.
    void TearDown() override
    {
        WindowServices::shared().reset();
        m_panel.reset();
        InfoPanelTest::TearDown();
    }
    // What the editor area does when a tab becomes current.
    void makeCurrent(InfoFakeEditor &editor)
    {
        // The editor is set before the post: a notification from an editor that is not the current
        // one is ignored, so the other order would leave the sections unchanged.
        m_panel->setEditor(&editor);
        m_center.post(kQMRInfoPanelCurrentDocDidChangedNotification, nullptr, {{"vc", vcOf(editor)}});
    }
    // Sends rows that are already maps. The editor's typed entries are covered by a test of their
    // own below, so the panel has to accept both forms.
    void postOutline(InfoFakeEditor &editor, const QVariantList &headings, const QVariantList &links)
    {
        m_center.post(kQMRInfoPanelOutlineDataDidChangedNotification, nullptr,
                      {{"vc", QVariant::fromValue(const_cast<void *>(editor.notificationSender()))},
                       {"data", headings},
                       {"linkDataArr", links}});
    }
    QStringList listTitles() const { return titles(m_panel->docExtInfoVC()->listContent()); }

    std::unique_ptr<Panel> m_panel;
    InfoFakeEditor m_libDoc;
    InfoFakeEditor m_plainDoc;
};

} // namespace

// Headings by start; the group row only with links or back links; links before back links.
TEST(DocumentInfoPanelContent, BuildsTheList)
{
    // The starts are 30, 0 and 12, so sorting by start gives a, c, b. Sorting by title or level
    // would give another order.
    const QVariantList headings = Panel::sortOutlineOrLinkData({headingRow("b", 2, 30), headingRow("a", 1, 0), headingRow("c", 2, 12)});
    EXPECT_EQ(titles(headings), (QStringList{"a", "c", "b"}));
    // Starting at -1 shows that the function really writes 0 when there is no group row, rather
    // than leaving the value alone.
    double ext = -1;
    EXPECT_EQ(titles(Panel::buildListContent(headings, {}, {}, &ext)), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(ext, 0);
    const QVariantList backLinks{QVariantMap{{"title", "From X"}, {"level", 2}, {"aid", 7}, {"isBackLink", true}}};
    const QVariantList content = Panel::buildListContent(headings, {}, backLinks, &ext);
    EXPECT_EQ(titles(content), (QStringList{"a", "c", "b", "Links & Backlinks", "From X"}));
    // The group row is taller than a normal row, and the function reports the extra 26 so that the
    // list's height can include it.
    EXPECT_EQ(ext, 26);
    const QVariantMap group = content[3].toMap();
    EXPECT_TRUE(group.value("isGroup").toBool());
    EXPECT_TRUE(group.contains("isBackLink"));
    EXPECT_EQ(group.value("level").toInt(), 1);
    EXPECT_EQ(titles(Panel::buildListContent(headings, {linkRow("L1", 5)}, backLinks)),
              (QStringList{"a", "c", "b", "Links & Backlinks", "L1", "From X"}));
}

// The table of scroll targets: inside the band no scroll; below it the row ends 80 under the
// visible top; near or above the top it ends at half the scroll view's height.
TEST(DocumentInfoPanelContent, ScrollTargets)
{
    struct Case
    {
        double rowTop, visibleTop;
        std::optional<double> target;
    };
    // Visible part 300 high, scroll view 300 high, column 2000 high.
    const Case cases[] = {
        {200, 100, std::nullopt}, // 100 below the top, 100 above the bottom
        {181, 100, std::nullopt},
        {350, 100, 270},          // below the band
        {321, 100, 241},
        {180, 100, 30},           // within 80 of the top
        {50, 100, 0},             // above the top, clamped at 0
        {1990, 0, 1910},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Panel::scrollTargetForRow(c.rowTop, c.visibleTop, 300, 300, 2000), c.target) << c.rowTop;
    // A target beyond the column's end does not scroll.
    EXPECT_EQ(Panel::scrollTargetForRow(500, 0, 300, 300, 400), std::nullopt);
}

TEST_F(DocumentInfoPanel, SectionsPerDocumentKind)
{
    makeCurrent(m_plainDoc);
    EXPECT_TRUE(m_panel->libraryMediaViewContainer()->isHidden());
    EXPECT_TRUE(m_panel->libraryExtensionViewContainer()->isHidden());
    // The link row is posted on purpose: a document outside the library lists its headings only.
    postOutline(m_plainDoc, {headingRow("# Plain", 1, 0)}, {linkRow("ignored", 3)});
    EXPECT_EQ(listTitles(), QStringList{"# Plain"});
    const double h1 = m_panel->docExtInfoVC()->viewContentHeight();
    // The list's height is a fixed 68 plus 22 for each row, here one.
    EXPECT_EQ(h1, 68 + 22);
    EXPECT_EQ(m_panel->columnView()->height(), h1 + 60);

    // A library document in no site category: the media section, no extension fields.
    addArticleRow(A);
    ASSERT_TRUE(velto::test::writeFile(m_library.path("docs/media/200000000001/pic.png"), "png"));
    makeCurrent(m_libDoc);
    EXPECT_FALSE(m_panel->libraryMediaViewContainer()->isHidden());
    EXPECT_TRUE(m_panel->libraryExtensionViewContainer()->isHidden());
    EXPECT_EQ(m_panel->docMediaInfoVC()->docUUID(), A);
    postOutline(m_libDoc, {headingRow("# Alpha", 1, 0)}, {linkRow("b", 12)});
    EXPECT_EQ(listTitles(), (QStringList{"# Alpha", "Links & Backlinks", "b"}));
    // Three rows at 22 make 66, and with the fixed 68 and the group row's extra 26 the list is 160
    // high.
    const double h1Lib = 68 + 22 * 3 + 26;
    EXPECT_EQ(m_panel->docExtInfoVC()->viewContentHeight(), h1Lib);
    // The column is 160 for the list, 100 for the media section and 60 of fixed space, 320 in all.
    EXPECT_EQ(m_panel->columnView()->height(), h1Lib + (30 + 70) + 60);
    // The media section starts 20 below the list, at 180, and spans the column's full width.
    EXPECT_EQ(m_panel->libraryMediaViewContainer()->geometry(), QRect(0, int(h1Lib) + 20, m_panel->columnView()->width(), 100));

    // Switching to a document outside the library drops the old links.
    makeCurrent(m_plainDoc);
    // Both link lists must be empty as soon as the switch is made, before the new document posts
    // its outline, or the old document's links could show under the new one.
    EXPECT_TRUE(m_panel->linksDataArr().isEmpty());
    EXPECT_TRUE(m_panel->backLinkDataArr().isEmpty());
    postOutline(m_plainDoc, {headingRow("# Plain", 1, 0)}, {});
    EXPECT_EQ(listTitles(), QStringList{"# Plain"});
    EXPECT_TRUE(m_panel->libraryMediaViewContainer()->isHidden());
}

// The editor posts its outline as entries; the panel makes the rows it lists from them.
TEST_F(DocumentInfoPanel, OutlineEntriesBecomeRowsSortedByStart)
{
    addArticleRow(A);
    makeCurrent(m_libDoc);
    // The entries are given in the wrong order, starts 30 and 0, so the expected list shows that
    // they are sorted after being turned into rows.
    OutlineEntries headings(2);
    headings[0] = {QStringLiteral("## Second"), QStringLiteral("5:1-5:9"), {}, {30, 9}, 2, false};
    headings[1] = {QStringLiteral("# First"), QStringLiteral("1:1-1:7"), {}, {0, 7}, 1, false};
    OutlineEntries links(1);
    links[0] = {QStringLiteral("b"), QStringLiteral("2:5-2:36"), QStringLiteral("zovazezi://200000000002"), {12, 31}, 2, true};
    // The entries travel as one typed value inside the variant, not as a list of maps. Reading
    // them as a QVariantList alone would lose them.
    m_center.post(kQMRInfoPanelOutlineDataDidChangedNotification, nullptr,
                  {{"vc", vcOf(m_libDoc)}, {"data", QVariant::fromValue(headings)}, {"linkDataArr", QVariant::fromValue(links)}});
    EXPECT_EQ(listTitles(), (QStringList{"# First", "## Second", "Links & Backlinks", "b"}));
    const QVariantList rows = m_panel->docExtInfoVC()->listContent();
    const QVariantMap first = rows.at(0).toMap();
    EXPECT_EQ(first.value("level").toInt(), 1);
    EXPECT_EQ(first.value("sourcePos").toString(), "1:1-1:7");
    // The row's id is compared with what the parser makes of the same title, "#" included, so that
    // both sides name a heading alike.
    EXPECT_EQ(first.value("ghTitleId").toString(), QMRMarkdownParser::fetchGithubStyleIDWithTitle("# First"));
    // A row's start is the location of the entry's range, the value the sorting goes by.
    EXPECT_EQ(rows.at(1).toMap().value("start").toLongLong(), 30);
    const QVariantMap link = rows.at(3).toMap();
    EXPECT_TRUE(link.value("isLink").toBool());
    EXPECT_EQ(link.value("url").toString(), "zovazezi://200000000002");
    EXPECT_EQ(link.value("range").value<TextRange>(), (TextRange{12, 31}));
}

TEST_F(DocumentInfoPanel, NotificationsOfOtherEditorsAreIgnored)
{
    makeCurrent(m_plainDoc);
    postOutline(m_plainDoc, {headingRow("# Mine", 1, 0)}, {});
    // The library document posts correctly formed data but is not current, so only its identity
    // keeps its rows out.
    postOutline(m_libDoc, {headingRow("# Other", 1, 0)}, {});
    EXPECT_EQ(listTitles(), QStringList{"# Mine"});
    // The editor's own posts carry it as a QObject; another object is not the current editor.
    QObject stranger;
    // Here the sender is held as a QObject pointer and not as a void pointer. The comparison has
    // to read this form too and still find that it is another object.
    m_center.post(kQMRInfoPanelOutlineDataDidChangedNotification, nullptr,
                  {{"vc", QVariant::fromValue(&stranger)}, {"data", QVariantList{headingRow("# Stranger", 1, 0)}}});
    EXPECT_EQ(listTitles(), QStringList{"# Mine"});
    // A current-document notification of another editor leaves the sections alone.
    m_center.post(kQMRInfoPanelCurrentDocDidChangedNotification, nullptr, {{"vc", vcOf(m_libDoc)}});
    // The other editor holds a library document, so acting on its notification would have shown
    // the media section.
    EXPECT_TRUE(m_panel->libraryMediaViewContainer()->isHidden());
}

TEST_F(DocumentInfoPanel, BackLinksAndRowChoices)
{
    auto services = std::make_shared<LinkOpeningServices>();
    // The services are shared by the whole process, and TearDown resets them so that later tests
    // do not reach this recorder.
    WindowServices::shared().setAppServices(services);
    addArticleRow(A);
    addArticleRow(B);
    ASSERT_TRUE(velto::test::writeFile(m_library.path("docs/200000000001.md"), m_libDoc.text.toUtf8()));
    // The two files link to each other. The link from this one to the first document is the back
    // link the panel should find when the first is current.
    ASSERT_TRUE(velto::test::writeFile(m_library.path("docs/200000000002.md"), "# Bravo\nback to [a](zovazezi://200000000001)\n"));
    makeCurrent(m_libDoc);
    // No links are posted, so a group row can only come from the back link.
    postOutline(m_libDoc, {headingRow("# Alpha", 1, 0, 7)}, {});
    // The index is brought up to date in the background; its report brings the back link.
    ASSERT_TRUE(velto::test::waitFor([&] { return m_panel->backLinkDataArr().size() == 1; }));
    // The back link data and the visible list are waited for separately, since the list may be
    // rebuilt later than the data is stored. Three rows means the heading, the group row and the
    // back link.
    ASSERT_TRUE(velto::test::waitFor([&] { return listTitles().size() == 3; }));
    EXPECT_EQ(listTitles().at(1), "Links & Backlinks");
    const QVariantMap backLink = m_panel->docExtInfoVC()->listContent().at(2).toMap();
    EXPECT_EQ(backLink.value("aid").toLongLong(), B);

    // A back link row carries the id of the document that links here, and the panel makes the
    // library address to open from that id.
    m_center.post(kQMRDocumentExternalInfoViewControllerTitleDidClicked, m_panel->docExtInfoVC(), {{"data", backLink}, {"row", 2}});
    EXPECT_EQ(services->opened, QList<QUrl>{QUrl("zovazezi://200000000002")});
    EXPECT_TRUE(m_libDoc.jumps.isEmpty());

    const QVariantMap heading = m_panel->docExtInfoVC()->listContent().at(0).toMap();
    m_center.post(kQMRDocumentExternalInfoViewControllerTitleDidClicked, m_panel->docExtInfoVC(), {{"data", heading}, {"row", 0}});
    const QVariantMap link = linkRow("b", 12);
    // The list has only rows 0 to 2, so row 3 shows that the click is handled from the row data in
    // the notification. A link in the current text is a jump to its place, not an opening of its
    // target.
    m_center.post(kQMRDocumentExternalInfoViewControllerTitleDidClicked, m_panel->docExtInfoVC(), {{"data", link}, {"row", 3}});
    ASSERT_EQ(m_libDoc.jumps.size(), 2);
    EXPECT_EQ(m_libDoc.jumps[0].value("title").toString(), "# Alpha");
    EXPECT_TRUE(m_libDoc.jumps[1].contains("isLink"));
    EXPECT_EQ(services->opened.size(), 1);
}

TEST_F(DocumentInfoPanel, CountsAndStaleResults)
{
    struct Sample
    {
        QString text;
        qint64 characters;
    };
    // Characters are counted in UTF-16 units, spaces included. The thumb and its skin tone take
    // two units each, so the last text has 3 + 4 + 5 = 12.
    const Sample samples[] = {
        {"Hello brave new world", 21},
        {QString::fromUtf8("中文字数统计"), 6},
        {QString::fromUtf8("ok 👍🏽 fine"), 12},
    };
    makeCurrent(m_plainDoc);
    QLabel *label = m_panel->docExtInfoVC()->wordsCharactersLabel();
    for (const Sample &s : samples) {
        m_plainDoc.text = s.text;
        // The notification brings no text, only the editor, so the panel has to read the new text
        // from the editor itself.
        m_center.post(kQMRInfoPanelWordCountDidChangedNotification, nullptr, {{"vc", vcOf(m_plainDoc)}});
        const QString expected = QStringLiteral("Words: %1      Characters: %2")
                                     .arg(velto::platform::WordCounter::countWords(s.text))
                                     .arg(s.characters);
        EXPECT_TRUE(velto::test::waitFor([&] { return label->text() == expected; })) << label->text().toStdString();
    }
    // The expected labels above use the same word counter as the panel, so this line pins one
    // count to a fixed number.
    EXPECT_EQ(velto::platform::WordCounter::countWords("Hello brave new world"), 4);

    // A result that comes back after another editor became current is dropped.
    const QString before = label->text();
    m_libDoc.text = "one two three four five six seven";
    // The count is started while the library document is current, and the editor is switched back
    // before the event loop can deliver the result.
    m_panel->setEditor(&m_libDoc);
    m_panel->updateWordsAndCharacters();
    m_panel->setEditor(&m_plainDoc);
    bool idle = false;
    // A change that must not happen cannot be waited for, so the event loop runs for 200 ms to
    // give a late result its chance to arrive.
    QTimer::singleShot(200, [&] { idle = true; });
    velto::test::waitFor([&] { return idle; });
    EXPECT_EQ(label->text(), before);
}

// After a switch, once the outline has come, the current heading is selected and scrolled to.
TEST_F(DocumentInfoPanel, SwitchSelectsAndScrollsToTheCurrentHeading)
{
    QVariantList headings;
    for (int i = 0; i < 40; ++i)
        headings << headingRow(QStringLiteral("# H%1").arg(i), 1, i * 10, 10);
    // The headings start every 10 characters and are 10 long, so position 305 lies in the one that
    // starts at 300, row 30.
    m_plainDoc.position = velto::platform::TextRange{305, 2};
    makeCurrent(m_plainDoc);
    EXPECT_TRUE(m_panel->isNeedToScrollTop());
    postOutline(m_plainDoc, headings, {});
    ASSERT_TRUE(velto::test::waitFor([&] { return m_panel->lastScrollTarget().has_value(); }));
    EXPECT_EQ(m_panel->docExtInfoVC()->selectedRow(), 30);
    // The flag is set by the switch and cleared once the scroll is done, so that later outline
    // updates do not count as a fresh switch.
    EXPECT_FALSE(m_panel->isNeedToScrollTop());
    // The row (68 + 22·30 into the column) ends 80 below the visible top.
    EXPECT_EQ(*m_panel->lastScrollTarget(), 68 + 22 * 30 - 80);
    QScrollBar *bar = m_panel->scrollView()->verticalScrollBar();
    // The target is recorded before the bar has necessarily reached it, so the bar's value is
    // waited for.
    EXPECT_TRUE(velto::test::waitFor([&] { return bar->value() == int(*m_panel->lastScrollTarget()); }));

    // Without a known position the editor is asked to report its line.
    m_plainDoc.position = velto::platform::TextRange{-1, 0};
    m_panel->updateOutlinePositionAndState();
    EXPECT_TRUE(velto::test::waitFor([&] { return m_plainDoc.linePositionRequests == 1; }));
}
