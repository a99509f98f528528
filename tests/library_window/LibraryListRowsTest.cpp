// The document list's pure parts: row text, list items read from files, orders, the drop
// function, drag data, the row background and the note links.
#include "library/LibraryNoteLinks.h"
#include "common/TestSupport.h"
#include "library/LibraryTestSupport.h"
#include "library/QMRExternalListDataItem.h"
#include "library/QMRLibraryListDataItem.h"
#include "library_window/list/QMRListDrop.h"
#include "library_window/list/QMRListItemDelegate.h"
#include "library_window/list/QMRListRowText.h"
#include "library_window/list/QMRListTableRowView.h"
#include "library_window/list/QMRListViewController.h"
#include "library_window/tree/QMRTreeDragDrop.h"

#include <QCborValue>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <sys/resource.h>

namespace velto::test {
namespace {

using Row = QMRLibraryListDataItem::Ptr;

// Makes a document row without a file or database behind it. `cats` are the names a row shows,
// `catIds` the identifiers the drop function changes; the two are set independently. Dates are
// left alone, so a test that depends on them sets them itself.
Row doc(qint64 uuid, const QString &title = QString(), const QStringList &cats = {}, const QList<qint64> &catIds = {})
{
    auto row = std::make_shared<QMRLibraryListDataItem>();
    row->art = std::make_shared<QMRDBArticle>();
    row->art->uuid = uuid;
    row->art->state = 1;
    row->title = title;
    row->cats = cats;
    row->catsIIDS = catIds;
    return row;
}

// Makes a group row. It gets no article: its identity is the category in groupCatUUID, which is
// why ids() reads the two kinds of row differently.
Row header(qint64 group, const QString &title = QStringLiteral("H"))
{
    auto row = std::make_shared<QMRLibraryListDataItem>();
    row->isGroup = true;
    row->title = title;
    row->groupCatUUID = group;
    return row;
}

// Fixes the clock at noon on 2030/05/06 unless told otherwise, so a row that falls back to the
// current day has a known text.
QMRListRowText::Context context(int style, const QDateTime &now = QDateTime(QDate(2030, 5, 6), QTime(12, 0)))
{
    QMRListRowText::Context c;
    c.style = style;
    c.now = [now] { return now; };
    return c;
}

// The ranges of the text that carry the colour.
QStringList coloured(const QMRListRowText &row, const QColor &color)
{
    // The property check comes first because a format without a foreground still answers a default
    // colour, which could pass for a match.
    QStringList parts;
    for (const auto &range : row.formats)
        if (range.format.hasProperty(QTextFormat::ForegroundBrush) && range.format.foreground().color() == color)
            parts << row.text.mid(range.start, range.length);
    return parts;
}

TEST(LibraryListRowTextTest, StylesLayOutDateCategoriesTitleAndExcerpt)
{
    const Row row = doc(20001, QStringLiteral("Title"), {QStringLiteral("A"), QStringLiteral("B")});
    row->content = QStringLiteral("Body text");
    // Made from a local date and time, so the expected day does not depend on the machine's time
    // zone.
    row->art->dateModif = QDateTime(QDate(2024, 1, 2), QTime(10, 0)).toSecsSinceEpoch();
    const QString dateLine = QStringLiteral("2024/01/02 \u00B7 A, B");
    struct Case
    {
        int style;
        QString text;
        bool singleLine;
    };
    // The title keeps a space after it in each style, also where nothing follows. Only the two
    // styles that fit on one line are elided.
    const Case cases[] = {
        {0, dateLine + "\nTitle \nBody text", false},
        {7, dateLine + "\nTitle \nBody text", false}, // outside 0-3: as Default
        {1, "Title \nBody text", false},
        {2, "Title ", true},
        {3, "Title Body text", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        const QMRListRowText text = QMRListRowText::build(row.get(), context(c.style));
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text.singleLineElided, c.singleLine);
        // The first paragraph ends where the date line does: 10 characters of date, 3 of separator
        // and 4 of \"A, B\" make 17. Styles without a date line report 0.
        EXPECT_EQ(text.dateParagraphEnd, c.style == 0 || c.style == 7 ? dateLine.size() : 0);
    }
    // Without categories the first line is the date alone; without excerpt no second break.
    const Row plain = doc(20002, QStringLiteral("T"));
    plain->art->dateModif = row->art->dateModif;
    EXPECT_EQ(QMRListRowText::build(plain.get(), context(0)).text, QStringLiteral("2024/01/02\nT "));
    EXPECT_EQ(QMRListRowText::categoryText({}), QString());
    EXPECT_TRUE(QMRListRowText::build(nullptr, context(0)).text.isEmpty());
    // The separators are drawn by the row's own font, not shown as missing-glyph boxes.
    const QFontMetrics metrics(context(0).fonts.small);
    for (const QChar c : QMRListRowText::categoryText({QStringLiteral("A"), QStringLiteral("B")}))
        EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << "U+" << QString::number(c.unicode(), 16).toStdString();
}

TEST(LibraryListRowTextTest, DateFallsBackToAddedDateThenNow)
{
    const QDateTime now(QDate(2030, 5, 6), QTime(12, 0));
    const qint64 added = QDateTime(QDate(2021, 3, 4), QTime(9, 0)).toSecsSinceEpoch();
    const qint64 modified = QDateTime(QDate(2022, 7, 8), QTime(9, 0)).toSecsSinceEpoch();
    struct Case
    {
        qint64 dateModif, dateAdd;
        QString date;
    };
    // A stamp of 1000 seconds is expected to count as no date, just like 0. So {1000, added} shows
    // the added day 2021/03/04, and {1000, 1000} goes on to the clock's 2030/05/06.
    const Case cases[] = {{modified, added, "2022/07/08"}, {1000, added, "2021/03/04"}, {1000, 1000, "2030/05/06"},
                          {0, 0, "2030/05/06"}};
    for (const Case &c : cases) {
        const Row row = doc(20003, QStringLiteral("T"));
        row->art->dateModif = c.dateModif;
        row->art->dateAdd = c.dateAdd;
        EXPECT_TRUE(QMRListRowText::build(row.get(), context(0, now)).text.startsWith(c.date)) << c.dateModif;
    }
}

TEST(LibraryListRowTextTest, SearchWordsColourLiteralTextInAnyCaseButNeverHeaders)
{
    const Row row = doc(20004, QStringLiteral("abc A.C"));
    row->content = QStringLiteral("x a.c y");
    auto c = context(1);
    // As a pattern, \"a.c\" would also match the \"abc\" in the title, so that word shows whether
    // the dot is taken literally. The empty key must colour nothing.
    c.highlightKeys = {QStringLiteral("a.c"), QStringLiteral("")};
    const auto text = QMRListRowText::build(row.get(), c);
    EXPECT_EQ(coloured(text, c.highlightColor), (QStringList{"A.C", "a.c"}));

    // Uses the same context and a title that contains the key, so only the row's being a group can
    // explain the missing colour.
    const Row group = header(5, QStringLiteral("a.c group"));
    const auto groupText = QMRListRowText::build(group.get(), c);
    EXPECT_EQ(groupText.text, QStringLiteral("a.c group"));
    EXPECT_TRUE(coloured(groupText, c.highlightColor).isEmpty());
    EXPECT_TRUE(groupText.singleLineElided);
}

TEST(LibraryListRowTextTest, RowHeightsDependOnStyleAndGroupOnly)
{
    // F and S below their minimums read as 18 and 13.
    EXPECT_EQ(QMRListItemDelegate::rowHeight(0, false, 10, 5), 3 * 18 + 20 + 13);
    // An unknown style is measured as Default: 3 * 20 + 20 + 15 = 95. Style 1 has no date line and
    // so loses the 15, and the one-line styles are 34 high.
    EXPECT_EQ(QMRListItemDelegate::rowHeight(7, false, 20, 15), 3 * 20 + 20 + 15);
    EXPECT_EQ(QMRListItemDelegate::rowHeight(1, false, 20, 15), 3 * 20 + 20);
    EXPECT_EQ(QMRListItemDelegate::rowHeight(2, false, 20, 15), 34);
    EXPECT_EQ(QMRListItemDelegate::rowHeight(3, false, 20, 15), 34);
    // Font sizes of 30 would change a document row of style 0 or 1; a group row stays at 24.
    for (int style : {0, 1, 2, 3})
        EXPECT_EQ(QMRListItemDelegate::rowHeight(style, true, 30, 30), 24);
}

// Gives each test a folder of its own that is removed afterwards, and files with known text inside
// it.
class LibraryListItemFileTest : public ::testing::Test
{
protected:
    QString write(const QByteArray &text)
    {
        // The counter gives each file a new name, so items made earlier in a test keep pointing at
        // their own text.
        const QString path = m_dir.filePath(QStringLiteral("%1.md").arg(++m_count));
        EXPECT_TRUE(writeFile(path, text));
        return path;
    }
    QTemporaryDir m_dir;
    int m_count = 0;
};

// Checks how the first line becomes the title and the following lines the excerpt, then what
// happens to values that were already set.
TEST_F(LibraryListItemFileTest, TitleAndExcerptFromTheHeadOfTheFile)
{
    QByteArray twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += "line" + QByteArray::number(i) + "\n";
    // The title takes line1 and the excerpt the next thirteen lines, so line15 to line20 must not
    // appear.
    QStringList excerpt;
    for (int i = 2; i <= 14; ++i)
        excerpt << QStringLiteral("line%1").arg(i);
    // A first line of 300 characters is kept whole as the title, but uses up what is read: the
    // second line is missing from the excerpt.
    const QByteArray longLine(300, 'x');
    struct Case
    {
        QByteArray text;
        QString title;
        QString content;
    };
    // The heading marks go together with one space at most: \"## Word\" and \"#Word\" both give
    // \"Word\", while \"#  Word\" keeps its second space. Marks alone give an empty title, and a
    // mark inside the line is plain text.
    const Case cases[] = {
        {"## Word\nnext", "Word", "next"},
        {"#Word", "Word", ""},
        {"###\nrest", "", "rest"},
        {"#  Word", " Word", ""},
        {"Plain # not a heading\n", "Plain # not a heading", ""},
        {longLine + "\nsecond line", QString::fromLatin1(longLine), ""},
        {twenty, "line1", excerpt.join(' ')},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        QMRLibraryListDataItem item;
        item.setupTitleAndContentWithFileURL(QUrl::fromLocalFile(write(c.text)));
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.content, c.content);
    }

    // Both fields hold old values first, to show that a file that cannot be read clears them, the
    // excerpt included.
    QMRLibraryListDataItem missing;
    missing.title = QStringLiteral("old");
    missing.content = QStringLiteral("old");
    missing.setupTitleAndContentWithFileURL(QUrl::fromLocalFile(m_dir.filePath("none.md")));
    EXPECT_TRUE(missing.title.isEmpty());
    EXPECT_TRUE(missing.content.isEmpty());

    // An excerpt the search set is kept; the title is replaced.
    QMRLibraryListDataItem searched;
    searched.title = QStringLiteral("old");
    searched.content = QStringLiteral("around the keyword");
    searched.setupTitleAndContentWithFileURL(QUrl::fromLocalFile(write("# New\nbody")));
    EXPECT_EQ(searched.title, QStringLiteral("New"));
    EXPECT_EQ(searched.content, QStringLiteral("around the keyword"));
}

// External items take their title from the file name, so the first line of the text stays in the
// excerpt with its heading mark. Sizes exist for plain files only, not for bundles, which are
// folders.
TEST_F(LibraryListItemFileTest, ExternalItemsReadSizeDatesAndAFewLines)
{
    QByteArray many;
    for (int i = 1; i <= 9; ++i)
        many += "l" + QByteArray::number(i) + "\n";
    const QString manyPath = write(many);
    QMRExternalListDataItem file(manyPath);
    EXPECT_EQ(file.title, QFileInfo(manyPath).fileName());
    // Nine lines of three bytes each, 27 in all: the size is that of the whole file, although only
    // five lines are read for the excerpt.
    EXPECT_EQ(file.fileSize, many.size());
    EXPECT_TRUE(file.creationDate.isValid());
    EXPECT_TRUE(file.modificationDate.isValid());
    // Each line is followed by a space, the last one too.
    EXPECT_EQ(file.content, QStringLiteral("l1 l2 l3 l4 l5 "));

    // After a line of 250 characters no further line is added, so \"next\" is missing although
    // five lines would be allowed.
    const QByteArray line250(250, 'y');
    QMRExternalListDataItem longLine(write(line250 + "\nnext\n"));
    EXPECT_EQ(longLine.content, QString::fromLatin1(line250) + ' ');

    const QString bundle = m_dir.filePath("Note.textbundle");
    ASSERT_TRUE(QDir().mkpath(bundle));
    ASSERT_TRUE(writeFile(bundle + "/text.md", "# Bundle\nbody\n"));
    QMRExternalListDataItem withText(bundle);
    EXPECT_FALSE(withText.fileSize.has_value());
    EXPECT_EQ(withText.content, QStringLiteral("# Bundle body "));

    // A bundle without a text file is still a valid item, with an empty excerpt.
    const QString empty = m_dir.filePath("Empty.textbundle");
    ASSERT_TRUE(QDir().mkpath(empty));
    QMRExternalListDataItem withoutText(empty);
    EXPECT_FALSE(withoutText.fileSize.has_value());
    EXPECT_TRUE(withoutText.content.isEmpty());

    // Renaming keeps the folder and the title; equality is by path.
    withText.setFileName(QStringLiteral("Renamed.textbundle"));
    EXPECT_EQ(withText.realPath, m_dir.filePath("Renamed.textbundle"));
    EXPECT_EQ(withText.title, QStringLiteral("Note.textbundle"));
    QMRExternalListDataItem again(manyPath);
    EXPECT_TRUE(file.isEqualToItem(again));
    EXPECT_FALSE(file.isEqualToItem(longLine));
    // Two items without a path are not equal merely because both paths are empty; such an item
    // equals only itself.
    QMRExternalListDataItem noPath, otherNoPath;
    EXPECT_TRUE(noPath.isEqualToItem(noPath));
    EXPECT_FALSE(noPath.isEqualToItem(otherNoPath));
}

TEST(LibraryListItemTest, SortTitlesEqualityAndOrders)
{
    QMRListDataItem item;
    item.title = QStringLiteral("Chapter 2");
    // Numbers are padded to eight digits so that comparing text puts 2 before 10: \"00000002\" is
    // less than \"00000010\".
    EXPECT_EQ(item.forSortTitle(), QStringLiteral("Chapter 00000002"));
    QMRListDataItem ten;
    ten.title = QStringLiteral("Chapter 10");
    EXPECT_LT(item.forSortTitle(), ten.forSortTitle());
    // A number made of zeros alone is left as it is.
    item.title = QStringLiteral("v 000 x");
    EXPECT_EQ(item.forSortTitle(), QStringLiteral("v 000 x"));
    // Seven numbers are padded and the eighth is not, so the key ends in a bare 8.
    item.title = QStringLiteral("1 2 3 4 5 6 7 8");
    EXPECT_TRUE(item.forSortTitle().startsWith(QStringLiteral("00000001 00000002")));
    EXPECT_TRUE(item.forSortTitle().endsWith(QStringLiteral("00000007 8")));

    // The two rows are separate objects; equality goes by the document's identifier.
    EXPECT_TRUE(doc(5)->isEqualToItem(*doc(5)));
    EXPECT_FALSE(doc(5)->isEqualToItem(*doc(6)));

    // Rows a..e: e pinned; dates, custom numbers, titles and modification dates differ.
    auto make = [](qint64 uuid, const QString &title, qint64 date, qint64 sort, qint64 modif, int top) {
        // Each date is stored twice, in seconds in the article and as a QDateTime in the row, so
        // an order finds the same value whichever it reads.
        Row row = doc(uuid, title);
        row->art->dateArt = date;
        row->art->sort = sort;
        row->art->dateModif = modif;
        row->art->isTop = top;
        row->addDate = QDateTime::fromSecsSinceEpoch(date);
        row->modifDate = QDateTime::fromSecsSinceEpoch(modif);
        return row;
    };
    const QList<Row> rows = {make(1, "b 10", 300, 1, 900, 0), make(2, "B 9", 100, 3, 700, 0),
                             make(3, "a", 200, 2, 800, 0), make(4, "c", 200, 5, 600, 0), make(5, "z", 50, 0, 50, 1)};
    struct Case
    {
        qint64 sortType;
        QList<qint64> order;
    };
    // Row 5 is pinned and comes first in each order, although its dates and number are the
    // smallest. Type 0 sorts by date with the newest first: 300, then 200 twice, then 100, which
    // gives 1, 3, 4, 2. Type 9 is unknown and sorts as 0. Type 3 sorts by title without regard to
    // case, with \"B 9\" before \"b 10\" because numbers are padded.
    const Case cases[] = {
        {0, {5, 1, 3, 4, 2}}, {9, {5, 1, 3, 4, 2}}, {1, {5, 2, 3, 4, 1}}, {2, {5, 4, 2, 3, 1}},
        {3, {5, 3, 2, 1, 4}}, {4, {5, 4, 1, 2, 3}}, {5, {5, 1, 3, 2, 4}}, {6, {5, 4, 2, 3, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sortType);
        QList<Row> sorted = rows;
        // Must be stable: rows 3 and 4 share the date 200, and the expected lists keep them in
        // their original order.
        std::stable_sort(sorted.begin(), sorted.end(), QMRLibraryListDataItem::orderForSortType(c.sortType));
        QList<qint64> ids;
        for (const Row &row : sorted)
            ids << row->documentUUID();
        EXPECT_EQ(ids, c.order);
        // The listing's sort with keys taken once gives the same order.
        QList<Row> keyed = rows;
        QMRLibraryListDataItem::sortRows(keyed, c.sortType);
        // Compares the shared pointers, so both lists must hold the very same rows in the same
        // places.
        EXPECT_EQ(keyed, sorted);
    }

    // Many ties (few distinct keys, pinned rows among them): the keyed sort keeps the comparator's
    // stable order for every sort type.
    QList<Row> many;
    for (int i = 0; i < 300; ++i) {
        // The remainders leave 5 titles, 4 dates, 3 custom numbers and 6 modification dates for
        // 300 rows, so each key is shared by many. Every 17th row is pinned.
        Row row = make(1000 + i, QStringLiteral("T %1").arg((i * 7) % 5), (i * 13) % 4, (i * 5) % 3, (i * 11) % 6,
                       i % 17 == 0 ? 1 : 0);
        // Adds titles that differ from others in case alone.
        if (i % 3 == 0)
            row->title = row->title.toLower();
        many.append(row);
    }
    // The expected order comes from the comparator here, so this loop checks that both sorts
    // agree, not which order is right; the fixed lists above do that.
    for (qint64 sortType : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(sortType);
        QList<Row> expected = many;
        std::stable_sort(expected.begin(), expected.end(), QMRLibraryListDataItem::orderForSortType(sortType));
        QList<Row> keyed = many;
        QMRLibraryListDataItem::sortRows(keyed, sortType);
        EXPECT_EQ(keyed, expected);
    }
}

// Lists rows as plain numbers, with headers negated: {-5000, 1003} is the header of category 5000
// followed by document 1003. One comparison thus covers headers and documents together.
QList<qint64> ids(const QList<Row> &rows)
{
    QList<qint64> result;
    for (const Row &row : rows)
        result << (row->isGroup ? -row->groupCatUUID : row->documentUUID());
    return result;
}

TEST(LibraryListItemTest, TitleSortsOfALongMixedListKeepTheComparedOrderAfterRenames)
{
    // Long enough for the sort by key bytes to split its ranges, with titles that differ only in
    // case, accents written both ways, numbers padded or not, other scripts, emoji, empty titles
    // and pinned rows.
    const QStringList words = {
        QString(), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00c9T\u00c9"),
        QStringLiteral("e\u0301te\u0301"), QStringLiteral("Stra\u00dfe"), QStringLiteral("STRASSE"), QStringLiteral("\u212aelvin"),
        QStringLiteral("kelvin"), QStringLiteral("Chapter 2"), QStringLiteral("chapter 10"), QStringLiteral("Chapter 02"),
        QStringLiteral("\u4e2d\u6587"), QStringLiteral("\u65e5\u672c"), QStringLiteral("\U0001F600 smile"),
        QStringLiteral("\U00010400"), QStringLiteral("\U00010428"), QStringLiteral(" "), QStringLiteral("_"),
        QStringLiteral("\u03a3\u03bf\u03c6\u03af\u03b1"), QStringLiteral("\u03c3\u03bf\u03c6\u03af\u03b1"),
    };
    // The fixed seed gives the same titles on each run, so a failure can be repeated.
    std::mt19937 random(3);
    auto title = [&] {
        QString text;
        // The loop runs down to 0 inclusive, so a title has one to three words. One of the words
        // is empty, which is how empty titles come about.
        for (int n = int(random() % 3); n >= 0; --n)
            text += words.at(qsizetype(random() % unsigned(words.size())));
        return text;
    };
    QList<Row> rows;
    for (int i = 0; i < 1500; ++i) {
        Row row = doc(30000 + i, title());
        row->art->isTop = i % 13 == 0 ? 1 : 0;
        rows.append(row);
    }
    // The second pass reuses the same row objects with every seventh title changed. A sort key
    // kept from the first pass would put those rows in their old places.
    for (const int pass : {0, 1}) {
        if (pass == 1) {
            // Renamed rows sort by their new titles.
            for (qsizetype i = 0; i < rows.size(); i += 7)
                rows[i]->title = title();
        }
        // Only the two title orders, ascending and descending, are compared here.
        for (const qint64 sortType : {3, 4}) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", sort type " << sortType);
            QList<Row> expected = rows;
            std::stable_sort(expected.begin(), expected.end(), QMRLibraryListDataItem::orderForSortType(sortType));
            QList<Row> keyed = rows;
            QMRLibraryListDataItem::sortRows(keyed, sortType);
            EXPECT_EQ(ids(keyed), ids(expected));
        }
    }
}


// Checks through pictures and the count of kept layouts that a kept layout is used only for the
// text it was made from.
TEST(LibraryListPaintTest, RowsKeepTheirLayoutOnlyWhileTheirTextStays)
{
    QTemporaryDir docs;
    QMRListViewController list;
    list.libDocsURL = QUrl::fromLocalFile(docs.path());
    list.delegate()->setStyle(QMRListRowText::TitleOnly); // no date line, which follows the clock
    list.resize(320, 300);
    list.show();
    list.listContent = {doc(20001, QStringLiteral("First title")), doc(20002, QStringLiteral("Second title")),
                        doc(20003, QStringLiteral("Third"))};
    list.reloadData();
    // Grabbing the viewport paints it, and painting is what creates the layouts counted below.
    auto shot = [&] { return list.table()->viewport()->grab().toImage(); };
    const QImage before = shot();
    EXPECT_EQ(list.delegate()->cachedLayoutCount(), 3);

    // A changed title is drawn as it is now, not from the layout kept for the row.
    list.listContent.at(0)->title = QStringLiteral("Another title entirely");
    list.reloadRow(0);
    const QImage changed = shot();
    EXPECT_NE(changed, before);
    // With the first title back, the picture must match the first one exactly, so nothing of the
    // longer title may stay behind.
    list.listContent.at(0)->title = QStringLiteral("First title");
    list.reloadRow(0);
    EXPECT_EQ(shot(), before);
    // A new listing starts without kept layouts.
    list.listContent = {doc(20004, QStringLiteral("Fourth"))};
    list.reloadData();
    // No picture is taken after the reload, so nothing has been painted that could have refilled
    // the count.
    EXPECT_EQ(list.delegate()->cachedLayoutCount(), 0);
}

// The list keeps each row's text between paints: whatever the row shows that changes (title,
// excerpt, categories, dates, the search words, the style) is painted as it is now, the same
// text a row made afresh gets.
TEST(LibraryListPaintTest, KeptRowTextsFollowEveryChangeOfWhatTheRowShows)
{
    QTemporaryDir docs;
    QMRListViewController list;
    list.libDocsURL = QUrl::fromLocalFile(docs.path());
    QDateTime clock(QDate(2030, 5, 6), QTime(12, 0));
    // Captured by reference: moving `clock` further down changes the list's time without telling
    // the list.
    list.now = [&clock] { return clock; };
    list.delegate()->setStyle(QMRListRowText::Default);
    const Row row = doc(20011, QStringLiteral("Plans"), {QStringLiteral("Work")});
    row->content = QStringLiteral("first steps");
    row->art->dateModif = QDateTime(QDate(2022, 7, 8), QTime(9, 0)).toSecsSinceEpoch();
    const Row group = header(5, QStringLiteral("Group"));
    list.listContent = {group, row};
    list.reloadData();
    // Takes the text the list would paint and one made anew for the same row, and expects them to
    // agree in text, formats and eliding. The painted one is returned so that the caller can
    // compare it with an earlier state.
    auto expectFresh = [&](const Row &item, const char *change) {
        const QMRListRowText painted = list.rowTextForPainting(item.get());
        const QMRListRowText fresh = list.getAttributeStringWithDataItem(item.get());
        EXPECT_EQ(painted.text, fresh.text) << change;
        EXPECT_EQ(painted.formats, fresh.formats) << change;
        EXPECT_EQ(painted.singleLineElided, fresh.singleLineElided) << change;
        return painted;
    };
    // Formats count as well, because search words change only the colours and leave the text as it
    // was.
    auto same = [](const QMRListRowText &a, const QMRListRowText &b) {
        return a.text == b.text && a.formats == b.formats;
    };
    EXPECT_TRUE(expectFresh(row, "first paint").text.startsWith(QStringLiteral("2022/07/08 \u00B7 Work\nPlans")));
    expectFresh(group, "group row");
    // The changes add up: each one starts from what the previous ones left. None of them reloads
    // the list, so the kept text has to notice the change by itself. The added date shows only
    // once the modification date is 0.
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"title", [&] { row->title = QStringLiteral("Plans for May"); }},
        {"excerpt", [&] { row->content = QStringLiteral("other steps"); }},
        {"categories", [&] { row->cats = {QStringLiteral("Work"), QStringLiteral("Home")}; }},
        {"modification date", [&] { row->art->dateModif += 3 * 86400; }},
        {"added date alone", [&] {
             row->art->dateModif = 0;
             row->art->dateAdd = QDateTime(QDate(2021, 3, 4), QTime(9, 0)).toSecsSinceEpoch();
         }},
        {"search words", [&] { list.searchHighlightKeys = {QStringLiteral("steps")}; }},
        {"style", [&] { list.delegate()->setStyle(QMRListRowText::TwoLine); }},
        {"group title", [&] { group->title = QStringLiteral("Renamed group"); }},
    };
    QMRListRowText before = expectFresh(row, "before the changes");
    for (const auto &[name, change] : changes) {
        // Taken before the change because the last entry alters only the group row, which the
        // document's own text cannot show.
        const QMRListRowText groupBefore = list.rowTextForPainting(group.get());
        change();
        const QMRListRowText now = expectFresh(row, name);
        // At least one of the two rows must look different after each change; otherwise agreeing
        // with a fresh text would prove nothing.
        EXPECT_FALSE(same(now, before) && same(list.rowTextForPainting(group.get()), groupBefore)) << name;
        expectFresh(group, name);
        before = now;
    }
    // A document without a date of its own shows the clock's day, which moves on.
    list.delegate()->setStyle(QMRListRowText::Default);
    row->art->dateModif = 0;
    row->art->dateAdd = 0;
    EXPECT_TRUE(expectFresh(row, "no date").text.startsWith(QStringLiteral("2030/05/06")));
    // Nothing in the row changes here, only the clock, so a kept text must not outlive the day it
    // was made on.
    clock = clock.addDays(1);
    EXPECT_TRUE(expectFresh(row, "the next day").text.startsWith(QStringLiteral("2030/05/07")));
}

// Every frame of a scroll repaints the rows that came into view and the scroll bar. A tall bar
// drawn as Qt draws it waits for the painter's pool threads, which on a loaded machine wait for a
// core themselves; the list's frames wait for nothing.
TEST(LibraryListPaintTest, ScrollFramesOfATallListWaitForNoOtherThread)
{
    QTemporaryDir docs;
    QMRListViewController list;
    list.libDocsURL = QUrl::fromLocalFile(docs.path());
    list.resize(320, 900);
    list.show();
    // Painting is measured below, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    for (int i = 0; i < 400; ++i)
        list.listContent.append(doc(30000 + i, QStringLiteral("Title %1").arg(i)));
    list.reloadData();
    list.table()->doItemsLayout();
    QScrollBar *bar = list.table()->verticalScrollBar();
    // Makes sure there are more than five viewport heights to scroll; with a short list the
    // measurement would cover hardly any frames.
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 5 * list.table()->viewport()->height(); }));
    // Steps of half a viewport bring new rows into view each time. repaint() paints at once on
    // this thread, whereas update() would only queue the work and leave it outside the
    // measurement.
    auto scrollThrough = [&] {
        for (int value = 0; value <= bar->maximum(); value += list.table()->viewport()->height() / 2) {
            bar->setValue(value);
            list.table()->viewport()->repaint();
        }
    };
    scrollThrough(); // fonts and row layouts made once
    rusage before{};
    // RUSAGE_THREAD counts for the calling thread alone, so the work of other threads does not
    // enter the numbers.
    getrusage(RUSAGE_THREAD, &before);
    scrollThrough();
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    // ru_nvcsw counts the times the thread gave up the processor of its own accord, as it does
    // when it waits. Being preempted on a busy machine is counted elsewhere and does not fail the
    // test.
    EXPECT_EQ(after.ru_nvcsw - before.ru_nvcsw, 0);
}

// Calls the drop function with the row indexes being dragged and the row they are dropped above,
// both counted in the list before the move. The nearest header above the drop place decides the
// target category.
TEST(LibraryListDropTest, ReordersAndMovesBetweenGroups)
{
    const qint64 cat = 5000, x = 6000, y = 7000;
    {
        // Header, a, b, c (n = 4): c above a.
        const QList<Row> rows = {header(cat), doc(1001, "a", {}, {cat}), doc(1002, "b", {}, {cat}), doc(1003, "c", {}, {cat})};
        const auto result = QMRListDrop::applyDrop(rows, {3}, 1, cat);
        EXPECT_EQ(ids(result.rows), (QList<qint64>{-cat, 1003, 1001, 1002}));
        // A document's number is 1000 plus the row count minus its new row: with 4 rows, row 1
        // gets 1003, row 2 gets 1002 and row 3 gets 1001. Higher numbers stand further up, as in
        // the custom order.
        EXPECT_EQ(result.sortNumbers, (QList<std::pair<qint64, qint64>>{{1003, 1003}, {1001, 1002}, {1002, 1001}}));
        // The moved document is reported even though it stays in its group, with its categories
        // unchanged.
        ASSERT_EQ(result.categoryChanges.size(), 1);
        EXPECT_EQ(result.categoryChanges.first().catIIDs, QList<qint64>{cat});
    }
    {
        // Header X, a, header Y, b: a to the end moves from X to Y with the smallest number.
        const QList<Row> rows = {header(x), doc(1, "a", {}, {x, 42}), header(y), doc(2, "b", {}, {y})};
        // Drop row 4 equals the row count and means the end of the list. Once a is taken out it
        // lands on row 3.
        const auto result = QMRListDrop::applyDrop(rows, {1}, 4, cat);
        EXPECT_EQ(ids(result.rows), (QList<qint64>{-x, -y, 2, 1}));
        EXPECT_EQ(result.targetCatUUID, y);
        // Only the group it was dragged from is removed; the unrelated category 42 stays and the
        // target is added at the end.
        EXPECT_EQ(result.categoryChanges.first().catIIDs, (QList<qint64>{42, y}));
        EXPECT_EQ(result.sortNumbers.last(), (std::pair<qint64, qint64>{1, 1000 + 4 - 3}));
    }
    {
        // Drop row 0: at the top, under the listed category itself.
        const QList<Row> rows = {header(cat), doc(1, "a", {}, {cat}), header(y), doc(2, "b", {}, {y})};
        // No header stands above row 0, so the category passed as the last argument becomes the
        // target.
        const auto result = QMRListDrop::applyDrop(rows, {3}, 0, cat);
        EXPECT_EQ(ids(result.rows), (QList<qint64>{2, -cat, 1, -y}));
        EXPECT_EQ(result.targetCatUUID, cat);
        EXPECT_EQ(result.categoryChanges.first().catIIDs, QList<qint64>{cat});
    }
    {
        // One document under X and under Y, dragged from X into the category's own group: it
        // leaves X and keeps Y.
        const Row twice = doc(9, "t", {}, {x, y});
        const QList<Row> rows = {header(cat), doc(1, "a", {}, {cat}), header(x), twice, header(y), twice};
        const auto result = QMRListDrop::applyDrop(rows, {3}, 1, cat);
        EXPECT_EQ(result.targetCatUUID, cat);
        EXPECT_EQ(result.categoryChanges.first().catIIDs, (QList<qint64>{y, cat}));
        // Only the dragged appearance moves; the same document's row under Y stays where it was.
        EXPECT_EQ(ids(result.rows), (QList<qint64>{-cat, 9, 1, -x, -y, 9}));
    }
}

TEST(LibraryListDropTest, DragDataRoundTripsAndForeignDataIsRefused)
{
    std::unique_ptr<QMimeData> data(QMRListDrop::mimeDataForDocuments({{10001, 1}, {10002, 0}}));
    ASSERT_TRUE(data);
    // A text form is offered but is empty, so a target that takes plain text receives no
    // characters.
    EXPECT_TRUE(data->hasText());
    EXPECT_TRUE(data->text().isEmpty());
    const auto documents = QMRListDrop::documentsFromMimeData(data.get());
    ASSERT_TRUE(documents);
    ASSERT_EQ(documents->size(), 2);
    EXPECT_EQ(documents->at(1).uuid, 10002);
    EXPECT_EQ(documents->at(1).state, 0);

    // The list writes the sidebar's document payload, so the sidebar can file what it drops.
    EXPECT_EQ(QMRTreeDragDrop::decodeDocuments(data->data(kQMR_LIB_DOC_PASTEBOARD_TYPE)),
              (QList<QMRTreeDragDrop::DraggedDocument>{{10001, 1}, {10002, 0}}));

    // Wraps any value as well-formed CBOR under the list's own type, so that a refusal comes from
    // the shape of the content and not from a decoding failure.
    auto withArchive = [](const QVariant &root) {
        auto *mime = new QMimeData;
        mime->setData(QMRListDrop::kPasteboardType, QCborValue::fromVariant(root).toCbor());
        return std::unique_ptr<QMimeData>(mime);
    };
    // Each entry departs in one way from the accepted form, a list of maps with exactly a numeric
    // uuid and a state.
    const QVariant bad[] = {
        QVariantMap{{"uuid", 1}, {"state", 1}},                                      // not a list
        QVariantList{QVariantMap{{"uuid", "1"}, {"state", 1}}},                      // text id
        QVariantList{QVariantMap{{"uuid", 1}}},                                      // missing state
        QVariantList{QVariantMap{{"uuid", 1}, {"state", 1}, {"path", "/etc/passwd"}}}, // extra key
        QVariantList{QVariant(5)},                                                   // not a map
    };
    for (const QVariant &root : bad)
        EXPECT_FALSE(QMRListDrop::documentsFromMimeData(withArchive(root).get()));
    // Here the type is right but the bytes are not an archive; the case after it has no data of
    // the list's type at all.
    QMimeData garbage;
    garbage.setData(QMRListDrop::kPasteboardType, "not an archive");
    EXPECT_FALSE(QMRListDrop::documentsFromMimeData(&garbage));
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(QMRListDrop::documentsFromMimeData(&text));
}

// Paints rows into an image and checks single pixels, so no window is needed.
TEST(LibraryListRowViewTest, PinnedBarAndJoinedSelection)
{
    QMRListTableRowView view;
    view.topLineBgColor = QColor(200, 0, 0);
    // Stacks the rows at 30 pixels each on white, so row i covers y from 30 * i to 30 * i + 29 and
    // unpainted places stay white. isTopRow belongs to the view and not to a row state, so it is
    // set on each call.
    auto render = [&](bool top, const QList<QMRListTableRowView::RowState> &states) {
        QImage image(100, 30 * int(states.size()), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view.isTopRow = top;
        for (int i = 0; i < states.size(); ++i)
            view.paint(painter, QRectF(0, 30 * i, 100, 30), states.at(i));
        return image;
    };
    const QImage pinned = render(true, {{}});
    EXPECT_EQ(pinned.pixelColor(1, 15), QColor(200, 0, 0));
    EXPECT_EQ(pinned.pixelColor(1, 0), QColor(Qt::white)); // the bar leaves 1 point above
    EXPECT_EQ(render(false, {{}}).pixelColor(1, 15), QColor(Qt::white));

    // Three selected rows: one block, rounded only at its outer corners, inset 10 from the sides.
    const QImage three = render(false, {{true, true, false, true}, {true, true, true, true}, {true, true, true, false}});
    // The middle of the second row serves as the reference, so the test does not depend on a
    // particular selection colour.
    const QColor inside = three.pixelColor(50, 45);
    EXPECT_NE(inside, QColor(Qt::white));
    // x = 5 lies within the 10 pixels left free at the side.
    EXPECT_EQ(three.pixelColor(5, 45), QColor(Qt::white));
    // The first row ends at 29 and the second at 59. At x = 10, the block's left edge, a rounded
    // corner would leave these pixels white.
    for (int y : {29, 30, 59, 60})
        EXPECT_EQ(three.pixelColor(10, y), inside) << y; // square corners where rows join
    EXPECT_EQ(three.pixelColor(10, 0), QColor(Qt::white)); // rounded outer corners
    EXPECT_EQ(three.pixelColor(10, 89), QColor(Qt::white));
}

// Checks the Markdown link made for one document and the text made for several rows.
TEST(LibraryListNoteLinkTest, LinksUseTheLibrarySchemeAndEscapeTheTitle)
{
    // Brackets and backslashes in the title get a backslash before them, so that they cannot end
    // the link text early. The number after the scheme is the document's identifier.
    EXPECT_EQ(velto::library::noteLinkMarkdown(QStringLiteral("A [b] \\ c"), 7),
              QStringLiteral("[A \\[b\\] \\\\ c](zovazezi://7)"));
    // The group header between the documents adds neither a link nor an empty line, and no line
    // break follows the last link.
    EXPECT_EQ(QMRListViewController::noteLinkText({doc(10001, "A"), header(3), doc(10002, "B")}),
              QStringLiteral("[A](zovazezi://10001)\n[B](zovazezi://10002)"));
    EXPECT_EQ(QMRListViewController::noteLinkText({}), QString());
}

} // namespace
} // namespace velto::test
