/*
 * Tests the outline of a markdown text, its headings and library links, built either directly from
 * a string by buildOutline or through a highlighter's asynchronous requests. The request tests set
 * up a HighlighterFixture, pass a callback that fills locals and sets a flag or counter, and wait
 * with waitFor until it has run. They check the entries the callback received and, in some tests,
 * outlineDataArr, the outline the highlighter keeps. buildOutline also gives the reference that
 * outlines fetched between edits must equal.
 */
#include "highlight/QMRMarkdownHighlighter.h"
#include "highlight/paint/HighlighterTestSupport.h"

#include "common/TestSupport.h"
#include "markdown/front/QMRMarkdownParser.h"
#include "platform/Dispatch.h"

#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

QStringList titlesOf(const OutlineEntries &entries)
{
    QStringList titles;
    for (const OutlineEntry &entry : entries)
        titles.append(entry.title);
    return titles;
}

} // namespace

TEST(QMRMarkdownHighlighterOutlineTest, HeadingsAndLibraryLinks)
{
    const QString text = QStringLiteral("# One\n\n"
                                        "Text [Other note](zovazezi://ABC-123) and [web](https://example.com).\n\n"
                                        "## Two <a name=\"x\"></a>\n\n"
                                        "$$math$$ and ![pic](p.png)\n\n"
                                        "###### Six\n");
    OutlineEntries entries;
    OutlineEntries linkEntries;
    QMRMarkdownHighlighter::buildOutline(text, &entries, &linkEntries);
    // Titles keep their # marks, while the anchor tag is dropped from the second heading and the
    // space before it stays, hence "## Two " with a trailing blank.
    EXPECT_EQ(titlesOf(entries), (QStringList{"# One", "## Two ", "###### Six"}));
    // The dictionaries an outline list reads.
    const QVariantList headings = outlineEntryMaps(entries);
    const QVariantList links = outlineEntryMaps(linkEntries);
    ASSERT_EQ(headings.size(), 3);
    const QVariantMap first = headings.first().toMap();
    EXPECT_EQ(first.value(QStringLiteral("level")).toInt(), 1);
    EXPECT_EQ(first.value(QStringLiteral("start")).toULongLong(), 0u);
    // Position texts count lines and columns from 1 with the end included, so the five characters
    // of "# One" are 1:1-1:5. The range checked below gives the same heading as location 0 and
    // length 5.
    EXPECT_EQ(first.value(QStringLiteral("sourcePos")).toString(), QStringLiteral("1:1-1:5"));
    EXPECT_EQ(first.value(QStringLiteral("ghTitleId")).toString(),
              QMRMarkdownParser::fetchGithubStyleIDWithTitle(QStringLiteral("# One")));
    EXPECT_EQ(first.value(QStringLiteral("range")).value<velto::platform::TextRange>(),
              (velto::platform::TextRange{0, 5}));
    EXPECT_EQ(headings.at(2).toMap().value(QStringLiteral("level")).toInt(), 6);

    // Of the two links and the image in the text, only the zovazezi one becomes an entry; the
    // https link and the picture are left out.
    ASSERT_EQ(links.size(), 1);
    const QVariantMap link = links.first().toMap();
    EXPECT_EQ(link.value(QStringLiteral("title")).toString(), QStringLiteral("Other note"));
    EXPECT_EQ(link.value(QStringLiteral("url")).toString(), QStringLiteral("zovazezi://ABC-123"));
    EXPECT_EQ(link.value(QStringLiteral("level")).toInt(), 2);
    EXPECT_TRUE(link.value(QStringLiteral("isLink")).toBool());
    // Headings and links are told apart by which keys exist: a link has no ghTitleId, and a
    // heading has no isLink key at all rather than a false one.
    EXPECT_FALSE(link.contains(QStringLiteral("ghTitleId")));
    EXPECT_FALSE(first.contains(QStringLiteral("isLink")));

    // A text with neither headings nor library links leaves both lists empty, and its dollar math
    // adds no entry.
    OutlineEntries none;
    OutlineEntries noLinks;
    QMRMarkdownHighlighter::buildOutline(QStringLiteral("just text $x$\n"), &none, &noLinks);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(noLinks.isEmpty());
}

TEST(QMRMarkdownHighlighterOutlineTest, RequestsAnswerOnTheMainQueue)
{
    velto::test::HighlighterFixture f(QStringLiteral("# A\n\n## B\n"));
    OutlineEntries headings;
    bool answered = false;
    f.highlighter().fetchOutlineDataWithCompletion([&](const OutlineEntries &h, const OutlineEntries &) {
        EXPECT_TRUE(velto::platform::Dispatch::isMainThread());
        headings = h;
        answered = true;
    });
    ASSERT_TRUE(velto::test::waitFor([&] { return answered; }));
    EXPECT_EQ(titlesOf(headings), (QStringList{"# A", "## B"}));
    // The highlighter keeps the same outline it handed to the callback, so it can be read
    // afterwards without another request.
    EXPECT_EQ(titlesOf(f.highlighter().outlineDataArr()), titlesOf(headings));

    QString toc;
    bool tocAnswered = false;
    f.highlighter().fetchTocStringWithCompletion([&](const QString &s) {
        toc = s;
        tocAnswered = true;
    });
    ASSERT_TRUE(velto::test::waitFor([&] { return tocAnswered; }));
    // Either form of heading link is accepted, so the test does not fix how the table of contents
    // spells its anchors.
    EXPECT_TRUE(toc.contains(QStringLiteral("#a")) || toc.contains(QStringLiteral("(#"))) << qPrintable(toc);

    velto::test::HighlighterFixture empty(QStringLiteral("no headings\n"));
    // The flag is still true from the first request. Without this reset the wait below would end
    // at once and toc would still hold the earlier table of contents.
    tocAnswered = false;
    empty.highlighter().fetchTocStringWithCompletion([&](const QString &s) {
        toc = s;
        tocAnswered = true;
    });
    ASSERT_TRUE(velto::test::waitFor([&] { return tocAnswered; }));
    EXPECT_TRUE(toc.isEmpty()) << qPrintable(toc);
}

TEST(QMRMarkdownHighlighterOutlineTest, AnOlderRequestFinishingLastLeavesTheNewerOutline)
{
    // A long text makes the first request finish after the second.
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("# Old %1\n\nwords *and* more words\n\n").arg(i);
    velto::test::HighlighterFixture f(text);
    int answers = 0;
    QStringList order;
    // The callback's own argument must hold the 20000 headings present when it was asked for,
    // although the document is replaced before the answer arrives.
    f.highlighter().fetchOutlineDataWithCompletion([&](const OutlineEntries &h, const OutlineEntries &) {
        ++answers;
        order.append(QStringLiteral("old"));
        EXPECT_EQ(h.size(), 20000);
    });
    // Replaces the whole text while the first request is still unanswered, so the two requests are
    // for different texts.
    f.edit().setPlainText(QStringLiteral("# New\n"));
    f.highlighter().fetchOutlineDataWithCompletion([&](const OutlineEntries &, const OutlineEntries &) {
        ++answers;
        order.append(QStringLiteral("new"));
    });
    ASSERT_TRUE(velto::test::waitFor([&] { return answers == 2; }));
    // Both callbacks are answered, the newer first. The late answer still reaches its caller, but
    // must not replace the kept outline, which the next check expects to be "# New" alone.
    EXPECT_EQ(order, (QStringList{"new", "old"}));
    EXPECT_EQ(titlesOf(f.highlighter().outlineDataArr()), QStringList{"# New"});
}

// The outline is built off the main thread from the text as it is when asked: edits made just
// before the request are in it, and one made just after is not.
TEST(QMRMarkdownHighlighterOutlineTest, RequestSeesEveryEditBeforeItAndNoneAfter)
{
    velto::test::HighlighterFixture f(QStringLiteral("# A\n\n## B\n"));
    QTextCursor cursor(f.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n### C\n"));
    // The second edit goes in before the first one, so the outline must also have "### C" at its
    // shifted place, not just appended text.
    cursor.setPosition(0);
    cursor.insertText(QStringLiteral("# Z\n\n"));
    OutlineEntries headings;
    bool answered = false;
    f.highlighter().fetchOutlineDataWithCompletion([&](const OutlineEntries &h, const OutlineEntries &) {
        headings = h;
        answered = true;
    });
    // Made right after the request and before the wait, so "# Later" is in the document when the
    // answer comes but must be missing from it.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n# Later\n"));
    ASSERT_TRUE(velto::test::waitFor([&] { return answered; }));
    EXPECT_EQ(titlesOf(headings), (QStringList{"# Z", "# A", "## B", "### C"}));
}

// Outlines asked for between edits come from the highlighter's own tree, kept up to date around
// each edit: their entries (titles, places, position texts, library links) equal those of the
// edited text parsed whole, also where blocks only moved or shifted to other lines.
TEST(QMRMarkdownHighlighterOutlineTest, OutlinesBetweenEditsEqualThoseOfTheWholeText)
{
    QString text;
    // Each part holds two library links, one in a paragraph and one on a list item's continuation
    // line, which makes 600 links for the 300 parts.
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("## Part %1\n\nwords [note](zovazezi://N-%1) *and* more\n\n- item\n  see [x](zovazezi://L-%1)\n\n")
                    .arg(i);
    velto::test::HighlighterFixture f(text);
    ASSERT_TRUE(f.paintAll());
    // Requests an outline and waits for its answer, so each edit below is made only after the
    // previous outline has been delivered.
    const auto outline = [&] {
        OutlineEntries headings;
        OutlineEntries links;
        bool answered = false;
        f.highlighter().fetchOutlineDataWithCompletion([&](const OutlineEntries &h, const OutlineEntries &l) {
            headings = h;
            links = l;
            answered = true;
        });
        EXPECT_TRUE(velto::test::waitFor([&] { return answered; }));
        return std::pair{headings, links};
    };
    // Writes one line per entry from the title, start, position text and url, so a mismatch shows
    // which entry moved. A key an entry lacks reads as an empty string, which lets headings and
    // links share the format.
    const auto flat = [](const OutlineEntries &entries) {
        QStringList out;
        for (const QVariant &entry : outlineEntryMaps(entries)) {
            const QVariantMap map = entry.toMap();
            out.append(QStringLiteral("%1 @%2 %3 %4")
                           .arg(map.value(QStringLiteral("title")).toString(),
                                map.value(QStringLiteral("start")).toString(),
                                map.value(QStringLiteral("sourcePos")).toString(),
                                map.value(QStringLiteral("url")).toString()));
        }
        return out;
    };
    outline(); // the first one walks every block
    struct Edit
    {
        const char *anchor;
        const char *added;
    };
    const Edit edits[] = {
        {"## Part 150", "x"},          // a character: later entries move by one
        {"## Part 100", "\n\n"},       // lines added: later position texts move too
        {"words [note](zovazezi://N-200)", "# New heading\n\n"},
        {"## Part 0\n", "\n"},         // at the start
    };
    QTextCursor cursor(f.document());
    // The edits add up: each anchor is looked up in the text as the earlier edits left it, and the
    // reference is built afresh from the current document after every step.
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.anchor);
        cursor.setPosition(f.position(QString::fromUtf8(edit.anchor)));
        cursor.insertText(QString::fromUtf8(edit.added));
        const auto [headings, links] = outline();
        OutlineEntries wantHeadings;
        OutlineEntries wantLinks;
        QMRMarkdownHighlighter::buildOutline(f.document()->toPlainText(), &wantHeadings, &wantLinks);
        EXPECT_EQ(flat(headings), flat(wantHeadings));
        EXPECT_EQ(flat(links), flat(wantLinks));
        // No edit adds or removes a link, so the count stays at 600. The fixed number also catches
        // links missing from both outlines, which comparing the two would not show.
        EXPECT_EQ(links.size(), 600);
    }
}
