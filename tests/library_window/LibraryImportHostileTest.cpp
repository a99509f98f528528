// Importing folders and TextBundles made by someone else: links leading out of the chosen folder,
// pipes, devices and linked folders are named in the list and never read, nothing from outside
// reaches the library, and media references are rewritten in one pass.

#include "LibraryImportSupport.h"

#include "common/HostileFiles.h"

#include "library_window/import/ImportDocsTableModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace velto::test;

namespace {

// Marks content from outside the chosen folder. Finding these bytes anywhere under the library
// means that such a file was read and copied.
const QByteArray kSecret = "SECRET-FROM-OUTSIDE";

// Tests lay out a source tree mixing ordinary files with links and pipes, keep the link targets in
// a second temporary folder, and afterwards search the library for traces of them.
class HostileImport : public LibraryImportTest
{
protected:
    QString outside(const QString &relative, const QByteArray &data = kSecret)
    {
        const QString path = m_outside.filePath(relative);
        EXPECT_TRUE(writeFile(path, data));
        return path;
    }
    void link(const QString &target, const QString &relative) { ASSERT_TRUE(makeLink(target, src(relative))) << relative.toStdString(); }
    // Each pipe is also remembered, so that a PipeWatch can tell whether the import opened one.
    // Opening a pipe with no writer would normally block.
    QString pipe(const QString &relative)
    {
        EXPECT_TRUE(makePipe(src(relative))) << relative.toStdString();
        m_pipes.append(src(relative));
        return src(relative);
    }
    // Every item under the library folder that is a link, or a file holding the secret.
    QStringList leaks() const
    {
        QStringList found;
        // Hidden and System are needed to list dot files, pipes and broken links too. Links are
        // not followed, so the search stays within the library folder.
        QDirIterator it(m_library.folder(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            // The link test comes first because isFile() and isDir() answer for a link's target.
            // Pipes and devices are reported by kind and never read.
            if (info.isSymLink() || (!info.isFile() && !info.isDir()))
                found.append(path);
            else if (info.isFile() && readFile(path).contains(kSecret))
                found.append(path);
        }
        return found;
    }

    QTemporaryDir m_outside;
    QStringList m_pipes;
};

QStringList filenames(const QList<QVariantMap> &media)
{
    QStringList names;
    for (const QVariantMap &entry : media)
        names.append(entry.value(QStringLiteral("filename")).toString());
    return names;
}

} // namespace

// One folder holds each kind of entry that must be left alone next to two documents that must be
// imported, good.md and Fine.textbundle. The scan has to list and explain the first kind, and the
// import must keep them out even when every row is ticked.
TEST_F(HostileImport, LinksOutPipesAndDevicesAreNamedAndNothingFromOutsideEntersTheLibrary)
{
    // The folder's own name is enough to write a reference that climbs out with "..", a way out
    // that involves no link.
    const QString outsideName = QFileInfo(m_outside.path()).fileName();
    outside("id_rsa");
    outside("secret.png");
    outside("secret.md", "# " + kSecret);
    outside("folder/inner.md", "# " + kSecret);
    outside("Bundle.textbundle/text.md", "# " + kSecret);

    source("Shared/real/pic.png", "PNG-INSIDE");
    link("real/pic.png", "Shared/img.png");                       // a relative link inside
    link(m_outside.filePath("secret.png"), "Shared/out.png");     // a link out
    link(m_outside.filePath("folder"), "Shared/assets");          // a linked folder out
    // Reading /dev/zero never reaches an end, so an import that opened it would hang or fill
    // memory.
    link(QStringLiteral("/dev/zero"), "Shared/zero.png");
    pipe("Shared/pipe.png");
    source("Shared/good.md", QStringLiteral("# good\n![rel](img.png) ![out](out.png) ![dir](assets) ![pipe](pipe.png) "
                                            "![zero](zero.png) ![up](../../%1/secret.png)\n")
                                 .arg(outsideName)
                                 .toUtf8());
    link(m_outside.filePath("id_rsa"), "Shared/leak.md");
    link(QStringLiteral("/proc/self/environ"), "Shared/env.md");
    link(QStringLiteral("/dev/zero"), "Shared/zero.md");
    pipe("Shared/fifo.md");
    // Bundles are folders, so there are two levels to check: the text.md inside may be a link, a
    // pipe or a device, and the bundle itself may be a link.
    link(m_outside.filePath("secret.md"), "Shared/Out.textbundle/text.md");
    pipe("Shared/Pipe.textbundle/text.md");
    link(QStringLiteral("/dev/zero"), "Shared/Zero.textbundle/text.md");
    link(m_outside.filePath("Bundle.textbundle"), "Shared/Linked.textbundle");
    source("Shared/Fine.textbundle/text.md", "![a](assets/a.png) ![b](assets/b.png)\n");
    source("Shared/Fine.textbundle/assets/a.png", "A-INSIDE");
    link(m_outside.filePath("secret.png"), "Shared/Fine.textbundle/assets/b.png");

    // Takes the list of pipes as it is now, so it has to come after the last pipe() call and
    // before the scan.
    const PipeWatch watch(m_pipes);
    const ImportDocsScan::Result result = scan({src("Shared")});
    EXPECT_FALSE(watch.anyOpened());

    // Each skipped entry is listed, unticked, with a reason that names it.
    for (const char *name : {"leak.md", "env.md", "zero.md", "fifo.md", "Out.textbundle", "Pipe.textbundle",
                             "Zero.textbundle", "Linked.textbundle", "assets"}) {
        const auto r = record(result, QString::fromLatin1(name));
        ASSERT_TRUE(r) << name;
        // Skipped entries are listed but unticked, and carry no media, so nothing they refer to is
        // gathered either.
        EXPECT_FALSE(r->isImport) << name;
        EXPECT_FALSE(r->scanError.isEmpty()) << name;
        EXPECT_TRUE(r->mediaDataArr.isEmpty()) << name;
    }
    EXPECT_TRUE(record(result, "leak.md")->scanError.contains("outside the chosen folder"));
    EXPECT_TRUE(record(result, "fifo.md")->scanError.contains("not a regular file"));
    EXPECT_TRUE(record(result, "Pipe.textbundle")->scanError.contains("text.md"));

    // Media: only the regular file inside; the others are named with their reasons.
    const auto good = record(result, "good.md");
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->isImport);
    // img.png is itself a link, but one that stays inside the chosen folder, so it is accepted
    // under the name used in the text.
    EXPECT_EQ(filenames(good->mediaDataArr), QStringList{"img.png"});
    const QString skipped = good->skippedMedia.join(QLatin1Char('\n'));
    for (const char *name : {"out.png", "assets", "pipe.png", "zero.png", "secret.png"})
        EXPECT_TRUE(skipped.contains(QLatin1String(name))) << name << " in " << skipped.toStdString();
    ImportDocsTableModel model;
    model.setRecords(result.records);
    // The model's rows follow the order of the records, so the index in the scan result is also
    // the row to ask for the tooltip.
    const int row = int(result.records.indexOf(good));
    EXPECT_EQ(model.index(row, ImportDocsTableModel::ColImagesAttr).data(Qt::ToolTipRole).toString(), skipped);
    const auto fine = record(result, "Fine.textbundle");
    ASSERT_TRUE(fine);
    EXPECT_EQ(filenames(fine->mediaDataArr), QStringList{"assets/a.png"});
    EXPECT_TRUE(fine->skippedMedia.join(' ').contains("assets/b.png"));

    // Even rows the user ticks by hand import nothing from outside; the import finishes.
    for (const auto &r : result.records)
        r->isImport = true;
    const QStringList results = importRecords(result);
    EXPECT_EQ(results.size(), result.records.size());
    // Every record gets a result, but only good.md and Fine.textbundle count as imported.
    EXPECT_EQ(results.count(ImportDocsRun::kImportedResult), 2) << results.join(" | ").toStdString();
    // Asked a second time because the import reads files on its own, after the scan has passed.
    EXPECT_FALSE(watch.anyOpened());
    EXPECT_EQ(leaks(), QStringList());

    const qint64 uuid = documentWithText("# good");
    ASSERT_NE(uuid, 0);
    // The image is stored with the bytes of the link's target. A copied link would also have been
    // reported by leaks().
    EXPECT_EQ(readFile(m_library.path(QStringLiteral("docs/media/%1/img.png").arg(uuid))), "PNG-INSIDE");
    const QString text = documentText(uuid);
    EXPECT_TRUE(text.contains(QStringLiteral("![rel](media/%1/img.png)").arg(uuid))) << text.toStdString();
    // A reference to skipped media stays as written, so the text does not point to a file the
    // library never received.
    EXPECT_TRUE(text.contains("![out](out.png)"));
}

// The scan accepts pic.png as a regular file, and only then is it replaced by a link. What the
// scan found is therefore not enough; the copy has to check the path again.
TEST_F(HostileImport, AMediaFileSwappedForALinkOutAfterTheScanFailsItsDocument)
{
    source("S/pic.png", "PNG-INSIDE");
    source("S/doc.md", "![p](pic.png)\n");
    const ImportDocsScan::Result result = scan({src("S")});
    ASSERT_EQ(filenames(record(result, "doc.md")->mediaDataArr), QStringList{"pic.png"});
    QFile::remove(src("S/pic.png"));
    outside("secret.png");
    link(m_outside.filePath("secret.png"), "S/pic.png");
    const QStringList results = importRecords(result);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.first().contains("“pic.png” lies outside the chosen folder")) << results.first().toStdString();
    EXPECT_EQ(leaks(), QStringList());
    // documentWithText answers 0 when no document matches, so the failed document left no text
    // behind.
    EXPECT_EQ(documentWithText("![p]"), 0);
}

// Every destination form is rewritten once, in one pass; where keys of several lengths fit, the
// longest wins, and what is not a destination stays as written.
TEST(ImportReferenceRewrite, RewritesEveryDestinationFormInOnePass)
{
    // The key "a" is also the start of "a b.png", and the same image is present with a plain and
    // with an encoded space. For "a b.png" followed by a title, stopping at "a" and its space
    // would give a wrong path, so the longer key must win.
    const QHash<QString, QString> map{{"a b.png", "media/1/a%20b.png"},
                                      {"a", "media/1/a"},
                                      {"a%20b.png", "media/1/a%20b.png"},
                                      {"x.pdf", "media/1/x.pdf"}};
    struct Case
    {
        const char *text;
        const char *expected;
    };
    // Covers inline links with and without angle brackets, titles, reference definitions and HTML
    // attributes. The line that stays unchanged has names in plain text, a longer name (x.pdfs)
    // and a destination with no closing bracket.
    const Case cases[] = {
        {"![i](a%20b.png)", "![i](media/1/a%20b.png)"},
        {"![i](<a b.png>)", "![i](<media/1/a%20b.png>)"},
        {"![i](a b.png \"t\")", "![i](media/1/a%20b.png \"t\")"},
        {"[l](a \"title\")", "[l](media/1/a \"title\")"},
        {"[l]( x.pdf)", "[l]( media/1/x.pdf)"},
        {"[id]: x.pdf\n[id2]:  <a b.png>\n", "[id]: media/1/x.pdf\n[id2]:  <media/1/a%20b.png>\n"},
        {"   [id]: x.pdf", "   [id]: media/1/x.pdf"},
        {"<img src=\"a%20b.png\"> <A HREF='x.pdf'>", "<img src=\"media/1/a%20b.png\"> <A HREF='media/1/x.pdf'>"},
        {"a b.png x.pdf (x.pdf) ](x.pdfs) ](x.pdf", "a b.png x.pdf (x.pdf) ](x.pdfs) ](x.pdf"},
        {"![é](x.pdf) ü", "![é](media/1/x.pdf) ü"},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ImportDocsRun::replacingReferences(text, map), QString::fromUtf8(c.expected)) << c.text;
        // Starts with bytes already in the buffer, so the check also shows that the UTF-8 variant
        // appends and keeps them. Both variants have to agree on every case.
        QByteArray utf8 = "head:";
        ImportDocsRun::appendUtf8ReplacingReferences(utf8, text, map);
        EXPECT_EQ(utf8, "head:" + QByteArray(c.expected)) << c.text;
    }
    // Thousands of references to one image: each rewritten.
    QString many;
    for (int i = 0; i < 5000; ++i)
        many += QStringLiteral("![%1](x.pdf)\n").arg(i);
    const QString rewritten = ImportDocsRun::replacingReferences(many, map);
    EXPECT_EQ(rewritten.count(QStringLiteral("](media/1/x.pdf)")), 5000);
}

// A long text is rendered in pieces for its media; the pieces find what the whole text does, also
// across fenced code and HTML blocks with blank lines, and with reference definitions elsewhere.
TEST_F(LibraryImportTest, MediaOfALongTextRenderedInPiecesMatchTheWholeText)
{
    for (const char *name : {"a.png", "b.png", "c.png", "d.pdf", "e.png", "f.png"})
        source(QStringLiteral("P/%1").arg(QLatin1String(name)), "x");
    QString text;
    for (int i = 0; i < 40; ++i) {
        text += QStringLiteral("Paragraph %1 with ![a](a.png) and [doc](d.pdf).\n\n").arg(i);
        // The blank line inside the fence is the trap: a cut there would put the second image
        // outside the code and make it look like a real one. The comment block below works the
        // same way.
        text += QStringLiteral("```\n![not](b.png)\n\nMargin line in code ![not](b.png)\n```\n\n");
        text += QStringLiteral("<!-- comment\n\n![hidden](c.png)\n-->\n\n");
        text += QStringLiteral("- item ![e][ref]\n\n  continued ![f](f.png)\n\n");
    }
    // The only definition of ref stands at the very end, so earlier pieces find e.png only if
    // definitions are made known to all of them.
    text += QStringLiteral("[ref]: e.png\n");
    const QString root = src("P") + QLatin1Char('/');
    const QUrl media = QUrl::fromLocalFile(root);
    int outside = 0;
    // The last argument limits the piece size. Twice the text's length keeps it in one piece,
    // which serves as the reference for the run with 200.
    const auto whole = ImportDocsScan::collectMedia(text, media, root, &outside, nullptr, text.size() * 2);
    const auto pieced = ImportDocsScan::collectMedia(text, media, root, &outside, nullptr, 200);
    // Each round is about 185 characters, so 40 rounds come to more than 7400. Over 20 pieces
    // shows that the text really was cut and the comparison means something.
    EXPECT_GT(ImportDocsScan::markdownPieces(text, 200).size(), 20);
    EXPECT_EQ(filenames(pieced), filenames(whole));
    // One entry per reference is expected, not one per file: a.png is used once in each of the 40
    // rounds.
    EXPECT_EQ(filenames(whole).count("a.png"), 40);
    EXPECT_EQ(filenames(whole).count("e.png"), 40);
    EXPECT_EQ(filenames(whole).count("b.png") + filenames(whole).count("c.png"), 0);
    // The pieces together are the text.
    QString joined;
    // Joining the pieces must give back every character, blank lines included, so no reference can
    // get lost between two pieces.
    for (const QStringView piece : ImportDocsScan::markdownPieces(text, 200))
        joined += piece;
    EXPECT_EQ(joined, text);
}
