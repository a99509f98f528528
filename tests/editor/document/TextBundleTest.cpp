/*
 * Checks how QMRZNDocument reads, edits, saves and exports a text bundle, a folder that holds a
 * text file, an info.json and an assets folder. A typical test lays out files below the fixture's
 * folder with write, opens or creates a document, changes it through its own methods, saves, and
 * then compares the bytes on disk. Saving and exporting report failure as an optional error, so an
 * empty optional is the success case. The last test goes through a static export function instead,
 * which hands its result to a callback.
 */
#include "editor/document/DocumentTestSupport.h"
#include "foundation/data/QMRData.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTextCursor>

using velto::test::DocumentTest;
using velto::test::readFile;
using velto::test::writeFile;
using SaveOperation = QMRZNDocument::SaveOperation;

namespace {

class TextBundle : public DocumentTest
{
protected:
    static QStringList entries(const QString &folder)
    {
        // Hidden entries are listed too, so a leftover dot file fails the comparison, and sorting
        // by name lets callers compare with a fixed list.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

} // namespace

TEST_F(TextBundle, ATextMemberOfAnotherNameIsReadAndWrittenBack)
{
    const QString package = path(QStringLiteral("note.textbundle"));
    // The text member is deliberately not called text.md, the name a new package gets. The
    // document must remember the name it found and save under it, or the package would end up with
    // two texts.
    write(QStringLiteral("note.textbundle/text.markdown"), "# Note\n");
    write(QStringLiteral("note.textbundle/info.json"), "{\"version\": 2}");
    auto document = open(package);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isTextBundleDocument());
    EXPECT_EQ(document->bundleTxtFileName(), QStringLiteral("text.markdown"));
    EXPECT_EQ(document->documentPureString(), QStringLiteral("# Note\n"));
    type(*document, QStringLiteral("more"));
    ASSERT_FALSE(save(*document).has_value());
    EXPECT_EQ(readFile(package + "/text.markdown"), QByteArray("# Note\nmore"));
    // The source had no assets folder, yet the saved package has one, so saving creates it even
    // when there is nothing to put in it.
    EXPECT_EQ(entries(package), (QStringList{"assets", "info.json", "text.markdown"}));
    // An info.json that came with the package is written back byte for byte and is not replaced by
    // the default one a new package receives.
    EXPECT_EQ(readFile(package + "/info.json"), QByteArray("{\"version\": 2}"));
}

TEST_F(TextBundle, AddingFilesNamesEachMemberOnce)
{
    write(QStringLiteral("p.textbundle/text.md"), "");
    auto document = open(path(QStringLiteral("p.textbundle")));
    ASSERT_TRUE(document);
    const QUrl image = QUrl::fromLocalFile(write(QStringLiteral("a.png"), "png-a"));
    const QString first = document->addTextBundleFileWithURL(image, QStringLiteral("a.png"), QStringLiteral("pic"));
    QString secondName;
    // The same file under the same preferred name is not merged with the first: it gets a new name
    // that keeps the .png suffix. The caller learns that name through the last argument, and the
    // returned link already uses it.
    const QString second = document->addTextBundleFileWithURL(image, QStringLiteral("a.png"), QStringLiteral("pic"), &secondName);
    EXPECT_EQ(first, QStringLiteral("![pic](assets/a.png)\n"));
    EXPECT_TRUE(secondName.endsWith(QStringLiteral(".png")));
    EXPECT_NE(secondName, QStringLiteral("a.png"));
    EXPECT_EQ(second, QStringLiteral("![pic](assets/%1)\n").arg(secondName));
    EXPECT_EQ(document->fileWrapper().assets.size(), 2);

    // The member keeps the space in its name, and only the link is percent-encoded. An empty title
    // leaves the brackets empty.
    const QString spaced = document->addTextBundleFileWithURL(QUrl::fromLocalFile(write(QStringLiteral("my image.png"), "png-b")),
                                                              QStringLiteral("my image.png"), QString());
    EXPECT_EQ(spaced, QStringLiteral("![](assets/my%20image.png)\n"));
    // The lookup accepts the encoded link as written in the text, a leading "./", and a folder
    // name in other letter case with a plain space. All three lead to the same bytes.
    for (const char *link : {"assets/my%20image.png", "./assets/my%20image.png", "ASSETS/my image.png"}) {
        const auto found = document->textBundleFileWrapperByFileName(QString::fromLatin1(link));
        ASSERT_TRUE(found.has_value()) << link;
        EXPECT_EQ(found->regularFileContents, QByteArray("png-b"));
    }
    // The assets folder is part of the key, so a bare file name finds nothing.
    EXPECT_FALSE(document->textBundleFileWrapperByFileName(QStringLiteral("my%20image.png")).has_value());
    // A source that doesn't exist gives an empty string, so no link to a missing member gets into
    // the text.
    EXPECT_EQ(document->addTextBundleFileWithURL(QUrl::fromLocalFile(path(QStringLiteral("missing.txt"))), QStringLiteral("m.txt"), {}),
              QString());
    // A file that is not a picture becomes an ordinary link, without the exclamation mark and
    // without the line break that follows a picture.
    EXPECT_EQ(document->addTextBundleFileWithURL(QUrl::fromLocalFile(write(QStringLiteral("doc.pdf"), "pdf")), QStringLiteral("doc.pdf"),
                                                 QStringLiteral("the doc")),
              QStringLiteral("[the doc](assets/doc.pdf)"));
    EXPECT_EQ(document->addTextBundleData("bytes", QStringLiteral("pasted.png")), QStringLiteral("![](assets/pasted.png)\n"));

    // A plain Markdown document has nowhere to keep members. Both calls return an empty string and
    // must not mark the document as edited.
    auto plain = open(write(QStringLiteral("plain.md"), "text"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->addTextBundleFileWithURL(image, QStringLiteral("a.png"), {}), QString());
    EXPECT_EQ(plain->addTextBundleData("x", QStringLiteral("x.png")), QString());
    EXPECT_FALSE(plain->isDocumentEdited());
}

TEST_F(TextBundle, AssetsAddedAndUnlinkedAgainArePrunedOnSave)
{
    const QString package = path(QStringLiteral("prune.textbundle"));
    write(QStringLiteral("prune.textbundle/text.md"), "no links");
    write(QStringLiteral("prune.textbundle/assets/old.png"), "old");
    auto document = open(package);
    ASSERT_TRUE(document);
    const QString link = document->addTextBundleData("new", QStringLiteral("new.png"));
    // Typing the returned link makes the text refer to the new member, which is why the first save
    // writes it.
    type(*document, link);
    ASSERT_FALSE(save(*document).has_value());
    EXPECT_EQ(readFile(package + "/assets/new.png"), QByteArray("new"));

    // Once the link is gone, the next save removes new.png. The member old.png was never linked
    // either but stays, because it was in the package when it was opened: pruning covers only what
    // was added since.
    setText(*document, QStringLiteral("links nothing"));
    ASSERT_FALSE(save(*document).has_value());
    EXPECT_FALSE(QFileInfo::exists(package + "/assets/new.png"));
    EXPECT_EQ(readFile(package + "/assets/old.png"), QByteArray("old"));
    EXPECT_EQ(readFile(package + "/text.md"), QByteArray("links nothing"));
}

TEST_F(TextBundle, AnUntitledDocumentBecomesANewPackage)
{
    QMRZNDocument document(m_env);
    // Before the conversion the untitled document can be saved as two types; afterwards the
    // package type is the only one left.
    EXPECT_EQ(document.writableTypes().size(), 2);
    document.makeTextBundleDocument();
    EXPECT_TRUE(document.isTextBundleDocument());
    EXPECT_EQ(document.writableTypes(), QStringList{QMRZNDocument::kTextBundleTypeName});
    // The argument is evaluated before type runs, so the member already exists when its link
    // enters the text.
    type(document, QStringLiteral("# New\n") + document.addTextBundleData("img", QStringLiteral("1.png")));
    const QUrl target = QUrl::fromLocalFile(path(QStringLiteral("new.textbundle")));
    ASSERT_FALSE(save(document, SaveOperation::SaveAs, target, QString::fromLatin1(QMRZNDocument::kTextBundleTypeName)).has_value());
    const QString folder = target.toLocalFile();
    EXPECT_EQ(entries(folder), (QStringList{"assets", "info.json", "text.md"}));
    // The comparison is exact, including the uneven spacing around the colons, so any reformatting
    // of the default info.json has to be repeated here.
    EXPECT_EQ(readFile(folder + "/info.json"),
              QByteArray("{\"version\" : 2, \"type\": \"net.daringfireball.markdown\", \"transient\" : true,\"creatorURL\" : "
                         "\"\",\"creatorIdentifier\" : \"app.velto.Velto\",\"sourceURL\": \"\"}"));
    EXPECT_EQ(readFile(folder + "/text.md"), QByteArray("# New\n![](assets/1.png)\n"));
    EXPECT_EQ(readFile(folder + "/assets/1.png"), QByteArray("img"));
    // SaveAs moves the document to the target, so later saves would go there.
    EXPECT_EQ(document.fileURL(), target);
    // No temporary folder is left beside it.
    EXPECT_EQ(entries(path(QString())).filter(QStringLiteral("new.textbundle")), QStringList{"new.textbundle"});

    // A document that already has a file URL is not converted, even though no x.md was written to
    // disk here.
    QMRZNDocument withFile(m_env);
    withFile.setFileURL(QUrl::fromLocalFile(path(QStringLiteral("x.md"))));
    withFile.makeTextBundleDocument();
    EXPECT_FALSE(withFile.isTextBundleDocument());
}

TEST_F(TextBundle, SavingOverAnotherPackageReplacesItWhole)
{
    // A null value means the variable was unset, which differs from set but empty. The end of the
    // test relies on that to restore the right state.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // The Trash lives below this folder, so the variable has to change before the save. That keeps
    // the replaced package out of the user's own Trash and lets the test look for it.
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data-home")).toLocal8Bit());
    write(QStringLiteral("old.textbundle/text.md"), "old text");
    write(QStringLiteral("old.textbundle/assets/stale.png"), "stale");
    write(QStringLiteral("src.textbundle/text.md"), "source");
    write(QStringLiteral("src.textbundle/extra/notes.txt"), "kept folder");
    auto document = open(path(QStringLiteral("src.textbundle")));
    ASSERT_TRUE(document);
    const QUrl target = QUrl::fromLocalFile(path(QStringLiteral("old.textbundle")));
    EXPECT_FALSE(save(*document, SaveOperation::SaveTo, target).has_value());
    EXPECT_EQ(readFile(target.toLocalFile() + "/text.md"), QByteArray("source"));
    // The old package is replaced, not merged: a member that only the target had must not survive.
    EXPECT_FALSE(QFileInfo::exists(target.toLocalFile() + "/assets/stale.png"));
    // Folders the document gives no meaning to, such as extra, are carried over to the copy.
    EXPECT_EQ(readFile(target.toLocalFile() + "/extra/notes.txt"), QByteArray("kept folder"));
    // The replaced package went to the Trash, from where it can be restored.
    QDirIterator trash(path(QStringLiteral("data-home/Trash/files")), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    bool found = false;
    // The search goes by content through all subfolders, because the text sits inside the trashed
    // package folder and that folder's name in the Trash is not relied on.
    while (trash.hasNext()) {
        if (readFile(trash.next()) == "old text")
            found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(entries(path(QString())).filter(QStringLiteral("old.textbundle")), QStringList{"old.textbundle"});
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}

TEST_F(TextBundle, PreviewAssetsOfAnUnsavedPackage)
{
    QMRZNDocument document(m_env);
    document.makeTextBundleDocument();
    document.addTextBundleData("img", QStringLiteral("p.png"));
    // The returned folder is the parent of assets, so a link such as assets/p.png resolves against
    // it although the package has never been saved.
    const QUrl folder = document.createTextBundlePreviewAssetsURL();
    EXPECT_TRUE(folder.toLocalFile().endsWith(QStringLiteral("tmp_assets")));
    EXPECT_EQ(readFile(folder.toLocalFile() + "/assets/p.png"), QByteArray("img"));
}

TEST_F(TextBundle, ExportingMarkdownToAPackage)
{
    write(QStringLiteral("export/images/a.png"), "png");
    const QString markdown = write(QStringLiteral("export/doc.md"), "# Doc\n\n![a](images/a.png)\n![b](images/missing.png)\n");
    QUrl package;
    std::optional<DocumentError> failure;
    // Both variables are overwritten by each call, so a result must be checked before the next
    // export starts. The checks follow the call directly, without waiting, and so need the
    // callback to run before the function returns.
    const auto completion = [&](const QUrl &url, const std::optional<DocumentError> &error) {
        package = url;
        failure = error;
    };
    // Without an explicit name the package is named after the document, so doc.md becomes
    // doc.textbundle.
    QMRZNDocument::markdownToTextbundleWithDocURL(QUrl::fromLocalFile(markdown), {}, {}, completion);
    ASSERT_FALSE(failure.has_value());
    EXPECT_TRUE(package.toLocalFile().endsWith(QStringLiteral("tmp_textbundles/doc.textbundle")));
    // The picture that exists is copied and its link changes from images/a.png to assets/a.png.
    // The link to missing.png stays as it was, and a missing picture does not fail the export.
    EXPECT_EQ(readFile(package.toLocalFile() + "/text.md"), QByteArray("# Doc\n\n![a](assets/a.png)\n![b](images/missing.png)\n"));
    EXPECT_EQ(readFile(package.toLocalFile() + "/assets/a.png"), QByteArray("png"));
    EXPECT_TRUE(QFileInfo::exists(package.toLocalFile() + "/info.json"));

    // An empty document is still a valid export, and the given name wins over the file name
    // "empty".
    QMRZNDocument::markdownToTextbundleWithDocURL(QUrl::fromLocalFile(write(QStringLiteral("empty.md"), "")), {}, QStringLiteral("named"), completion);
    ASSERT_FALSE(failure.has_value());
    EXPECT_TRUE(package.toLocalFile().endsWith(QStringLiteral("named.textbundle")));
    EXPECT_EQ(readFile(package.toLocalFile() + "/text.md"), QByteArray());

    // With no document URL the text comes from the last argument, and the folder in the second
    // argument is what images/a.png is resolved against.
    QMRZNDocument::markdownToTextbundleWithDocURL({}, QUrl::fromLocalFile(path(QStringLiteral("export"))), QStringLiteral("untitled"),
                                                  completion, QStringLiteral("![a](images/a.png)"));
    ASSERT_FALSE(failure.has_value());
    EXPECT_EQ(readFile(package.toLocalFile() + "/text.md"), QByteArray("![a](assets/a.png)"));

    // The callback also runs on failure. The variable package still holds the previous result
    // here, so finding it empty shows that an empty URL was passed along with the error.
    QMRZNDocument::markdownToTextbundleWithDocURL(QUrl::fromLocalFile(path(QStringLiteral("nothing.md"))), {}, {}, completion);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->domain, QStringLiteral("FileNotExist"));
    EXPECT_EQ(failure->code, 404);
    EXPECT_EQ(failure->localizedDescription, QStringLiteral("Markdown document not exist!"));
    EXPECT_TRUE(package.isEmpty());
}
