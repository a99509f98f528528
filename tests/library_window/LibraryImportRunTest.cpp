// The import run on a temporary library: categories from folders and front matter, written text,
// media copies with rewritten links, dates, and the sort values of new categories.

#include "LibraryImportSupport.h"

#include "library/QMRDBArticle.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCat.h"

using namespace velto::test;

namespace {

// One "Y" per record, the answer importRecords gives for a successful import, so this fits scans
// that yield exactly two records.
const QStringList kAllImported{"Y", "Y"};

} // namespace

// Every case imports the same two files, a.md directly in Notes and b.md in Notes/sub. With no
// selection the chosen folder itself becomes a top category; a selected Work takes the place of
// Notes. With the option off, sub is ignored and b.md lands in the same category as a.md.
TEST_F(LibraryImportTest, FoldersBecomeCategoriesUnderTheRoot)
{
    source("Notes/a.md", "alpha\n");
    source("Notes/sub/b.md", "beta\n");
    struct Case
    {
        const char *name;
        bool chooseWork;
        bool option;
        QStringList aCats;
        QStringList bCats;
        // Growth of the cat table during the import alone; 0 means that existing categories were
        // reused.
        qint64 newCategories;
    };
    const Case cases[] = {
        {"no selection, option on", false, true, {"Notes"}, {"sub"}, 2},
        {"selected Work with sub", true, true, {"Work"}, {"sub"}, 0},
        {"option off", false, false, {"Notes"}, {"Notes"}, 1},
        {"option off under Work", true, false, {"Work"}, {"Work"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs empty tables, since the count of new categories and the lookup by text
        // would otherwise pick up rows of the case before. The tree in m_root is dropped with
        // them, so that it does not outlive the rows it describes.
        runSql(db(), "DELETE FROM cat; DELETE FROM article; DELETE FROM cat_article;");
        m_root.reset();
        QMRCatTreeItem::Ptr work;
        if (c.chooseWork) {
            work = addCategory(treeRoot(), 500, "Work", 10);
            // The import has to find this sub by name under Work. A second one would raise the
            // count, which this case expects to stay at 0.
            addCategory(work, 501, "sub", 1);
        }
        // Counted after Work and sub are added, so that the setup is not taken for the import's
        // work.
        const qint64 before = sqlInt("SELECT count(*) FROM cat");
        ImportDocsOptions options;
        options.isAutoCategoriesAndTagsFiles = c.option;
        EXPECT_EQ(importRecords(scan({src("Notes")}), options, work), kAllImported);
        EXPECT_EQ(sqlInt("SELECT count(*) FROM cat") - before, c.newCategories);
        EXPECT_EQ(categoryNamesOf(documentWithText("alpha")), c.aCats);
        EXPECT_EQ(categoryNamesOf(documentWithText("beta")), c.bCats);
        if (!c.chooseWork) {
            // A pid of 0 marks a top category, which must be of the general type, while its child
            // carries the sub type.
            const qint64 notes = categoryId("Notes", 0);
            EXPECT_EQ(sqlInt(QStringLiteral("SELECT catType FROM cat WHERE uuid = %1").arg(notes)), QMRDBCat::CatTypeGeneral);
            if (c.option) {
                EXPECT_EQ(sqlInt(QStringLiteral("SELECT catType FROM cat WHERE name = 'sub' AND pid = %1").arg(notes)),
                          QMRDBCat::CatTypeSub);
            }
        }
    }
}

TEST_F(LibraryImportTest, FrontMatterCategoriesAndTags)
{
    const QString post = source("In/post.md", "---\ncategories: [x, y]\ntags: [t1]\n---\nfm-body\n");
    const QString loose = source("In/loose.md", "loose-body\n");

    // Under a selected Work: Work/x and Work/y, made when missing.
    auto work = addCategory(treeRoot(), 500, "Work", 10);
    // Only x exists under Work beforehand, so one import shows both paths: x is reused, which
    // keeps a single row of that name, and y is created with Work (500) as its parent.
    addCategory(work, 501, "x", 1);
    EXPECT_EQ(importRecords(scan({post}), {}, work), QStringList{"Y"});
    const qint64 doc = documentWithText("fm-body");
    EXPECT_EQ(categoryNamesOf(doc), (QStringList{"x", "y"}));
    EXPECT_EQ(categoryId("y", 500) > 0, true);
    EXPECT_EQ(sqlInt("SELECT count(*) FROM cat WHERE name = 'x'"), 1);
    EXPECT_EQ(tagNamesOf(doc), QStringList{"t1"});

    // No selection and no folder: top-level categories, even when categories of those names exist.
    runSql(db(), "DELETE FROM article; DELETE FROM cat_article;");
    EXPECT_EQ(importRecords(scan({post, loose})), kAllImported);
    // Only article and cat_article were emptied, so x and y under Work are still there. Matching
    // by name without regard to the parent would reuse them and leave no row with pid 0.
    EXPECT_GT(categoryId("x", 0), 0);
    EXPECT_GT(categoryId("y", 0), 0);
    EXPECT_EQ(categoryNamesOf(documentWithText("fm-body")), (QStringList{"x", "y"}));
    // A file chosen alone without front matter gets no category.
    EXPECT_TRUE(categoryNamesOf(documentWithText("loose-body")).isEmpty());
}

// Three sources for the heading: titled.md has a title in its front matter, untitled.note.md has
// front matter without a title, and plain.md has none at all. The last two fall back to the file
// name because the option is on.
TEST_F(LibraryImportTest, TitlesDescriptionsAndDates)
{
    const QString titled =
        source("D/titled.md", "---\ntitle: Big Title\ndescription: About it\ndate: 2024-03-05\n---\nrest-1\n");
    const QString untitled = source("D/untitled.note.md", "---\ntags: [a]\ndate: 1970-01-01\n---\nrest-2\n");
    const QString plain = source("D/plain.md", "rest-3\n");
    ImportDocsOptions options;
    options.isUseFileNameAsDocTitle = true;
    EXPECT_EQ(importRecords(scan({titled, untitled, plain}), options), (QStringList{"Y", "Y", "Y"}));

    const qint64 one = documentWithText("rest-1");
    // Title and description replace the front matter block. The rest of the text starts with the
    // newline that followed the closing dashes, hence three newlines between the description and
    // rest-1.
    EXPECT_EQ(documentText(one), "# Big Title\n\nAbout it\n\n\nrest-1\n");
    const qint64 two = documentWithText("rest-2");
    // Only the last suffix is cut, so untitled.note.md gives "untitled.note". Front matter without
    // a title stays in the text, below the new heading.
    EXPECT_EQ(documentText(two), "# untitled.note\n---\ntags: [a]\ndate: 1970-01-01\n---\nrest-2\n");
    EXPECT_EQ(documentText(documentWithText("rest-3")), "# plain\nrest-3\n");

    const auto article = m_manager->itemDBArticleWithUUID(one);
    ASSERT_TRUE(article);
    const qint64 march = QDateTime(QDate(2024, 3, 5), QTime(0, 0)).toSecsSinceEpoch();
    // The tolerance of one day absorbs a time zone offset between local midnight here and the
    // moment stored for the date.
    EXPECT_NEAR(double(article->dateArt), double(march), 86400.0);
    EXPECT_EQ(article->dateAdd, article->dateArt);
    // The front matter date sets the article and added dates, but the modification date is still
    // the time of the import.
    EXPECT_EQ(article->dateModif, m_now);
    EXPECT_EQ(article->state, 1);
    // The sort value of an imported document is its own identifier.
    EXPECT_EQ(article->sort, one);
    // A date no later than 10,000 s after 1970 stands for none.
    const auto early = m_manager->itemDBArticleWithUUID(two);
    EXPECT_EQ(early->dateArt, m_now);
    EXPECT_EQ(early->dateAdd, m_now);

    // With the option off the text stays as it is.
    runSql(db(), "DELETE FROM article;");
    EXPECT_EQ(importRecords(scan({plain})), QStringList{"Y"});
    EXPECT_EQ(documentText(documentWithText("rest-3")), "rest-3\n");
}

TEST_F(LibraryImportTest, MediaAreCopiedAndOnlyTheirLinksRewritten)
{
    source("M/pics/my pic.png", "space");
    // Both copies go into one flat media folder, so the equal names collide: the first keeps x.png
    // and the second becomes x-1.png, in the file as well as in its link.
    source("M/a/x.png", "ax");
    source("M/b/x.png", "bx");
    // The name a.png is also the tail of banana.png and appears in the prose. Replacing plain text
    // instead of link targets would damage both.
    source("M/a.png", "a");
    source("M/banana.png", "banana");
    source("M/doc.md", "![s](pics/my%20pic.png) and again ![s2](<pics/my pic.png>)\n"
                       "![ax](a/x.png) ![bx](b/x.png \"title\")\n"
                       "![a](a.png) [banana](banana.png) the prose names a.png and banana.png\n"
                       "<img src=\"a.png\">\n\n[ref]: a.png\n");
    EXPECT_EQ(importRecords(scan({src("M")})), QStringList{"Y"});
    const qint64 doc = documentWithText("prose");
    const QString m = QStringLiteral("media/%1/").arg(doc);
    // Targets are written percent-encoded even inside angle brackets, and the title after b/x.png
    // survives. HTML image tags and reference definitions are rewritten like inline links.
    EXPECT_EQ(documentText(doc),
              QStringLiteral("![s](%1my%20pic.png) and again ![s2](<%1my%20pic.png>)\n"
                             "![ax](%1x.png) ![bx](%1x-1.png \"title\")\n"
                             "![a](%1a.png) [banana](%1banana.png) the prose names a.png and banana.png\n"
                             "<img src=\"%1a.png\">\n\n[ref]: %1a.png\n")
                  .arg(m));
    // On disk the name keeps its space; only the link is encoded.
    EXPECT_EQ(readFile(m_library.path("docs/" + m + "my pic.png")), "space");
    EXPECT_EQ(readFile(m_library.path("docs/" + m + "x.png")), "ax");
    EXPECT_EQ(readFile(m_library.path("docs/" + m + "x-1.png")), "bx");
    // Eight references give five media files: my pic.png is linked twice and a.png three times,
    // yet each is copied once.
    EXPECT_EQ(docsFiles(), (QStringList{QString::number(doc) + ".md", m + "a.png", m + "banana.png", m + "my pic.png",
                                        m + "x-1.png", m + "x.png"}));
}

TEST_F(LibraryImportTest, ReferencesOutsideTheImportRootAreNotCopied)
{
    source("Secret/key", "secret");
    source("R/images/ok.png", "ok");
    // Both links climb out of R/sub, but the first resolves to R/images, still inside the chosen
    // folder R, while the second leaves R altogether. The limit is the import root, not the
    // document's own folder.
    source("R/sub/doc.md", "![ok](../images/ok.png) ![k](../../Secret/key)\n");
    const ImportDocsScan::Result result = scan({src("R")});
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records[0]->outsideReferencesNumber, 1);
    EXPECT_EQ(importRecords(result), QStringList{"Y"});
    const qint64 doc = documentWithText("Secret");
    // The outside link is left exactly as written, so it never points to a copy that was not made.
    EXPECT_EQ(documentText(doc), QStringLiteral("![ok](media/%1/ok.png) ![k](../../Secret/key)\n").arg(doc));
    EXPECT_EQ(docsFiles(), (QStringList{QString::number(doc) + ".md", QStringLiteral("media/%1/ok.png").arg(doc)}));
}

TEST_F(LibraryImportTest, NewTopCategoriesFollowTheLastTopCategory)
{
    addCategory(treeRoot(), 500, "Existing", 12);
    source("P1/a.md", "---\ncategories: [one, two]\n---\nbody\n");
    ImportCategoryState state;
    // The file is chosen by itself, so no folder category is made and the two front matter names
    // are the only new top categories.
    const ImportDocsScan::Result result = scan({src("P1/a.md")});
    EXPECT_EQ(importRecords(result.records, {}, nullptr, QString(), state, environment()), QStringList{"Y"});
    // The highest existing sort is 12 and the state counts the categories added: 12 + 1 = 13 for
    // one, 12 + 2 = 14 for two, which leaves the counter at 2.
    EXPECT_EQ(sqlInt(QStringLiteral("SELECT sort FROM cat WHERE uuid = %1").arg(categoryId("one", 0))), 13);
    EXPECT_EQ(sqlInt(QStringLiteral("SELECT sort FROM cat WHERE uuid = %1").arg(categoryId("two", 0))), 14);
    EXPECT_EQ(state.topCatAddNumber, 2);
    // The state also remembers identifiers by category name.
    EXPECT_EQ(state.dicCatsInfo.value("one"), categoryId("one", 0));

    // Sub-categories: after the parent's highest child in the tree, or the counter alone.
    m_root.reset();
    runSql(db(), "DELETE FROM cat;");
    auto work = addCategory(treeRoot(), 600, "Work", 10);
    addCategory(work, 601, "old", 7);
    source("P2/c.md", "---\ncategories: [c1, c2]\n---\n");
    // A new state is needed here: the first one still maps names to categories whose rows were
    // just deleted.
    ImportCategoryState sub;
    EXPECT_EQ(importRecords(scan({src("P2/c.md")}).records, {}, work, QString(), sub, environment()), QStringList{"Y"});
    // The highest child of Work has sort 7, so c1 gets 8 and c2 gets 9. The sort of Work itself,
    // 10, plays no part.
    EXPECT_EQ(sqlInt(QStringLiteral("SELECT sort FROM cat WHERE uuid = %1").arg(categoryId("c1", 600))), 8);
    EXPECT_EQ(sqlInt(QStringLiteral("SELECT sort FROM cat WHERE uuid = %1").arg(categoryId("c2", 600))), 9);
}

TEST_F(LibraryImportTest, SynchronisedLibraryQueuesTheMediaOfImportedDocuments)
{
    source("Q/p.png", "p");
    source("Q/with.md", "![p](p.png)\n");
    source("Q/without.md", "text\n");
    manager(true);
    ImportDocsEnvironment env = environment();
    ImportCategoryState state;
    // Read after the library is opened as synchronised, so that only what the import adds counts
    // as growth.
    const qint64 queuedBefore = m_queues.syncDataArr().size();
    EXPECT_EQ(importRecords(scan({src("Q")}).records, {}, nullptr, "Q", state, env), kAllImported);
    int mediaMarkers = 0;
    for (const auto &record : m_queues.syncDataArr())
        if (std::dynamic_pointer_cast<QMRDBArticleMediaNeedSync>(record))
            ++mediaMarkers;
    // The queue mixes record types, so the cast picks out the media markers. Of the two documents
    // only with.md has media, and text.md-like documents without any must not add a marker.
    EXPECT_EQ(mediaMarkers, 1);
    EXPECT_GT(m_queues.syncDataArr().size(), queuedBefore);
}
