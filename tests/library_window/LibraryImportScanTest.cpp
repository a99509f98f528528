// The import scan over fixture trees: which files become records, their names, folders, media
// counts, front matter, tags and unreadable files.

#include "LibraryImportSupport.h"

#include "library_window/import/ImportDocsTableModel.h"

#include <QDir>
#include <QFileInfo>

using namespace velto::test;

namespace {

// Sorted, so that the tests do not depend on the order of the walk. The sort is case-sensitive,
// which puts "A.textbundle" before "a.md". The names are paths relative to the record's root, such
// as "sub/b.markdown".
QStringList fileNames(const ImportDocsScan::Result &result)
{
    QStringList names;
    for (const auto &record : result.records)
        names.append(record->fileName);
    names.sort();
    return names;
}

} // namespace

// Eleven files become five records. The suffix is matched without regard to case, as c.TXT shows,
// and a bundle folder counts as one document instead of being walked like an ordinary folder.
TEST_F(LibraryImportTest, FolderWalkTakesSupportedFilesAndBundlesOnly)
{
    source("Notes/a.md");
    source("Notes/sub/b.markdown");
    source("Notes/sub/deeper/c.TXT");
    source("Notes/A.textbundle/text.md", "bundle text ![](assets/p.png)\n");
    source("Notes/A.textbundle/assets/p.png", "png");
    source("Notes/A.textbundle/inner.md"); // part of the bundle
    source("Notes/A.textbundle.md");       // a sibling, not part of it
    // Hidden names are skipped at both levels: the file itself, and a visible file inside a hidden
    // folder.
    source("Notes/.hidden.md");
    source("Notes/.hiddenfolder/d.md");
    source("Notes/notes.docx");
    source("Notes/picture.png", "png");

    const ImportDocsScan::Result result = scan({src("Notes")});
    EXPECT_EQ(result.firstTopFolderName, "Notes");
    EXPECT_EQ(fileNames(result), (QStringList{"A.textbundle", "A.textbundle.md", "a.md", "sub/b.markdown", "sub/deeper/c.TXT"}));
    // The folders are the path parts between the root and the file, without the root's own name,
    // so a file directly in Notes has none.
    EXPECT_TRUE(record(result, "a.md")->folders.isEmpty());
    EXPECT_EQ(record(result, "sub/deeper/c.TXT")->folders, (QStringList{"sub", "deeper"}));
    const auto bundle = record(result, "A.textbundle");
    // The link in the bundle's text is resolved against the bundle folder, where assets/p.png
    // lies.
    EXPECT_EQ(bundle->imagesNumber, 1);
    EXPECT_TRUE(bundle->isImport);
    for (const auto &r : result.records)
        EXPECT_EQ(r->rootURL, QUrl::fromLocalFile(src("Notes")));
}

// A chosen folder is the root of the files below it, while a file or bundle chosen by itself takes
// its parent folder as root. Records of one scan can therefore have different roots.
TEST_F(LibraryImportTest, ChosenFoldersAndFilesKeepTheirOwnRoots)
{
    source("First/x.md");
    source("Second/inner/y.md");
    const QString loose = source("Elsewhere/loose.md");
    const QString bundle = source("Elsewhere/B.textbundle/text.markdown");

    // The order matters: a file comes first and a folder that does not exist stands between the
    // real ones. Neither may become the top folder name or end the scan. The last entry is the
    // bundle folder, taken from the path of its text file.
    const ImportDocsScan::Result result =
        scan({loose, src("First"), src("missing-folder"), src("Second"), QFileInfo(bundle).absolutePath()});
    EXPECT_EQ(result.firstTopFolderName, "First");
    EXPECT_EQ(fileNames(result), (QStringList{"B.textbundle", "inner/y.md", "loose.md", "x.md"}));
    EXPECT_TRUE(record(result, "loose.md")->folders.isEmpty());
    EXPECT_EQ(record(result, "loose.md")->rootURL, QUrl::fromLocalFile(src("Elsewhere")));
    EXPECT_EQ(record(result, "inner/y.md")->folders, QStringList{"inner"});
    EXPECT_EQ(record(result, "B.textbundle")->rootURL, QUrl::fromLocalFile(src("Elsewhere")));

    // Only files chosen: no top folder.
    EXPECT_TRUE(scan({loose}).firstTopFolderName.isEmpty());
}

TEST_F(LibraryImportTest, MediaCountsLocalImagesAndLinkedFilesInsideTheRoot)
{
    source("Root/img/one.png", "1");
    source("Root/img/two words.png", "2");
    source("Root/files/paper.pdf", "pdf");
    source("Root/other.md", "# other");
    source("Outside/secret.png", "secret");
    // Links are resolved from the document's folder, Root/docs, so "../img/one.png" means
    // Root/img/one.png. The line set also holds one missing file, one remote image and one image
    // outside the root, none of which may count as media.
    source("Root/docs/page.md", "![one](../img/one.png) ![two](<../img/two words.png>)\n"
                                "[paper](../files/paper.pdf) [other](../other.md) [gone](../files/gone.pdf)\n"
                                "![remote](https://example.com/r.png) ![out](../../Outside/secret.png)\n");

    const ImportDocsScan::Result result = scan({src("Root")});
    const auto page = record(result, "docs/page.md");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->imagesNumber, 2);
    EXPECT_EQ(page->attachmentsNumber, 2); // the PDF and the Markdown file
    EXPECT_EQ(page->imagesAndAttachmentsCount(), 4);
    // Only the path that climbs to Outside counts here. The remote image is not an outside
    // reference, and neither is the missing gone.pdf.
    EXPECT_EQ(page->outsideReferencesNumber, 1);
    QStringList names;
    for (const QVariantMap &entry : page->mediaDataArr)
        names.append(entry.value("filename").toString());
    // The entries keep each reference as the text has it, relative to the document and without the
    // angle brackets, not as a path from the root.
    EXPECT_EQ(names, (QStringList{"../img/one.png", "../img/two words.png", "../files/paper.pdf", "../other.md"}));
}

TEST_F(LibraryImportTest, FrontMatterIsReadAndShownInTheList)
{
    source("F/post.md", "---\ntitle: The Title\ndescription: Short\ncategories: [x, y]\ntags: [t1, t2]\n"
                        "date: 2024-03-05\nslug: the-slug\n---\nBody\n");
    // The opening dashes must stand alone on their line; with more text after them the file has no
    // front matter.
    source("F/plain.md", "--- not front matter\n");
    const ImportDocsScan::Result result = scan({src("F")});
    const auto post = record(result, "post.md");
    ASSERT_TRUE(post);
    EXPECT_TRUE(post->hasFrontMatter());
    EXPECT_EQ(post->yamlTitle, "The Title");
    EXPECT_EQ(post->yamlDescription, "Short");
    EXPECT_EQ(post->yamlCategories, (QStringList{"x", "y"}));
    EXPECT_EQ(post->yamlSlug, "the-slug");
    ASSERT_TRUE(post->yamlDate.has_value());
    EXPECT_EQ(post->yamlDate->date(), QDate(2024, 3, 5));
    EXPECT_EQ(post->tagsString(), "t1,t2");
    // The placeholder holds the place of the category selected for the import, which is not known
    // during the scan. Each front matter category gives a path of its own, joined by commas.
    EXPECT_EQ(post->foldersString(), "{{VeltoPCat}}/x,{{VeltoPCat}}/y");
    // The offset ends right after the closing dashes, before their newline, so the text that
    // remains starts with "\n". It counts characters of the decoded string.
    EXPECT_EQ(post->yamlContentOffset, QString("---\ntitle: The Title\ndescription: Short\ncategories: [x, y]\n"
                                               "tags: [t1, t2]\ndate: 2024-03-05\nslug: the-slug\n---").size());
    EXPECT_FALSE(record(result, "plain.md")->hasFrontMatter());
}

TEST_F(LibraryImportTest, UnreadableFilesAreListedUntickedWithTheReason)
{
    source("U/good.md");
    // The byte E9 is "é" in Latin-1, but followed by a space it is not valid UTF-8, so the file
    // cannot be decoded.
    source("U/bad.md", QByteArray("caf\xe9 latin-1\n"));
    // A bundle without a text file inside. It still has to appear in the list, so that the user
    // sees why it is not imported.
    QDir().mkpath(src("U/Empty.textbundle"));
    const ImportDocsScan::Result result = scan({src("U")});
    ASSERT_EQ(result.records.size(), 3);
    for (const QString &name : {QStringLiteral("bad.md"), QStringLiteral("Empty.textbundle")}) {
        const auto r = record(result, name);
        ASSERT_TRUE(r) << name.toStdString();
        // A record that could not be read stays in the result but is not ticked, and scanError
        // carries the reason. The good file beside it is unaffected.
        EXPECT_FALSE(r->isImport);
        EXPECT_FALSE(r->scanError.isEmpty());
    }
    EXPECT_TRUE(record(result, "good.md")->isImport);
}

TEST_F(LibraryImportTest, DesktopTagsComeFromTheExtendedAttribute)
{
    const QString path = source("T/tagged.md");
    // Writing the attribute fails on file systems without user attributes; the test is then
    // skipped, since there would be nothing to read back.
    if (!ImportDocsScan::setFileTags(path, {"work", " urgent "}))
        GTEST_SKIP() << "the file system keeps no user attributes";
    // Spaces around a tag are trimmed, so " urgent " comes back as "urgent".
    EXPECT_EQ(ImportDocsScan::fileTags(path), (QStringList{"work", "urgent"}));
    const auto r = record(scan({src("T")}), "tagged.md");
    EXPECT_EQ(r->tags, (QStringList{"work", "urgent"}));
    EXPECT_EQ(r->tagsString(), "work,urgent");
    EXPECT_TRUE(ImportDocsScan::fileTags(source("T/untagged.md")).isEmpty());
}

// The stop flag is set from within the progress callback, on the scanning call itself, so the
// point at which it takes effect is exact and needs no second thread.
TEST_F(LibraryImportTest, AStoppedScanMakesNoMoreRecords)
{
    for (int i = 0; i < 20; ++i)
        source(QStringLiteral("S/f%1.md").arg(i));
    std::atomic_bool stop = false;
    int made = 0;
    const ImportDocsScan::Result result = ImportDocsScan::fetchImportDocsDataWithURLs(
        {QUrl::fromLocalFile(src("S"))}, stop, [&](qint64 done, qint64 total) {
            // The total is already complete at the first report, so the files are counted before
            // the records are made.
            EXPECT_EQ(total, 20);
            made = int(done);
            if (done == 5)
                stop = true;
        });
    // The fifth record was finished when the flag was set, so it is kept, and no sixth is begun or
    // reported.
    EXPECT_EQ(made, 5);
    EXPECT_EQ(result.records.size(), 5);
}

TEST_F(LibraryImportTest, ListColumnsShowCategoriesTagsCountsAndResults)
{
    source("L/sub/plain.md", "![p](p.png)\n");
    source("L/sub/p.png", "p");
    source("L/fm.md", "---\ncategories: [x, y]\ntags: [t]\n---\n");
    source("L/top.md");
    const ImportDocsScan::Result result = scan({src("L")});
    ImportDocsTableModel model;
    model.setRecords(result.records);
    // The model was given the same list, so a record's index in the result is also its row.
    const auto cell = [&](const QString &name, int column, int role = Qt::DisplayRole) {
        const int row = int(result.records.indexOf(record(result, name)));
        return model.index(row, column).data(role);
    };
    struct Case
    {
        QString currentName;
        bool option;
        QString plain, fm, top;
    };
    // The three names stand for a file in a folder, one with front matter and one at the top. With
    // the option on, the current name is put before each path: sub becomes "Work/sub" and x, y
    // become "Work/x,Work/y". An empty name leaves no leading slash, and with the option off every
    // row shows the current name alone.
    const Case cases[] = {
        {"Work", true, "Work/sub", "Work/x,Work/y", "Work"},
        {"", true, "sub", "x,y", ""},
        {"Work", false, "Work", "Work", "Work"},
    };
    for (const Case &c : cases) {
        model.setCategoryDisplay(c.currentName, c.option);
        EXPECT_EQ(cell("sub/plain.md", ImportDocsTableModel::ColCategories).toString(), c.plain);
        EXPECT_EQ(cell("fm.md", ImportDocsTableModel::ColCategories).toString(), c.fm);
        EXPECT_EQ(cell("top.md", ImportDocsTableModel::ColCategories).toString(), c.top);
    }
    EXPECT_EQ(cell("sub/plain.md", ImportDocsTableModel::ColImagesAttr).toString(), "1");
    EXPECT_EQ(cell("fm.md", ImportDocsTableModel::ColTags).toString(), "t");
    EXPECT_EQ(cell("top.md", ImportDocsTableModel::ColIsImport, Qt::CheckStateRole).toInt(), Qt::Checked);

    // Results show only once asked, and hide the check box.
    model.setResult(record(result, "top.md"), "Y");
    model.setResult(record(result, "fm.md"), "disk full");
    // The result is stored but not yet shown, so the check box is still there.
    EXPECT_EQ(cell("top.md", ImportDocsTableModel::ColIsImport, Qt::CheckStateRole).toInt(), Qt::Checked);
    model.setShowsResults(true);
    EXPECT_EQ(cell("top.md", ImportDocsTableModel::ColIsImport).toString(), "Imported");
    EXPECT_FALSE(cell("top.md", ImportDocsTableModel::ColIsImport, Qt::CheckStateRole).isValid());
    EXPECT_EQ(cell("fm.md", ImportDocsTableModel::ColIsImport).toString(), "Error");
    // The cell itself says only "Error"; the reason passed to setResult appears in the tooltip.
    // The value "Y" is the one shown as "Imported".
    EXPECT_EQ(cell("fm.md", ImportDocsTableModel::ColIsImport, Qt::ToolTipRole).toString(), "disk full");
    // A row without a result keeps its check box even while results are shown.
    EXPECT_EQ(cell("sub/plain.md", ImportDocsTableModel::ColIsImport, Qt::CheckStateRole).toInt(), Qt::Checked);
}
