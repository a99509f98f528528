// Opening files and TextBundles made by someone else: a pipe, a device or a text member leading
// out of its bundle gives a clear error at once; assets leading out are never read, and Save As
// carries nothing from outside into the new package.

#include "common/HostileFiles.h"
#include "editor/document/DocumentTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

using velto::test::DocumentTest;
using velto::test::makeLink;
using velto::test::makePipe;
using velto::test::PipeWatch;
using velto::test::readFile;
using SaveOperation = QMRZNDocument::SaveOperation;

namespace {

// Written into the planted files outside a bundle, so finding these bytes in a saved copy shows
// that something was carried in.
const QByteArray kSecret = "SECRET-FROM-OUTSIDE";

// Adds a second temporary folder to the one that holds the documents, so that links planted in a
// bundle can lead to real, readable files that do not belong to it.
class HostileDocument : public DocumentTest
{
protected:
    // A relative target is resolved from the link's own folder, not from the test's. ASSERT needs
    // a void method, which is why pipe and secret, which answer a path, use EXPECT.
    void link(const QString &target, const QString &name) { ASSERT_TRUE(makeLink(target, path(name))) << name.toStdString(); }
    QString pipe(const QString &name)
    {
        EXPECT_TRUE(makePipe(path(name))) << name.toStdString();
        // PipeWatch is built from this list, so a test makes its pipes before its watch.
        m_pipes.append(path(name));
        return path(name);
    }
    QString secret(const QString &name)
    {
        const QString file = m_outside.filePath(name);
        EXPECT_TRUE(velto::test::writeFile(file, kSecret));
        return file;
    }

    QTemporaryDir m_outside;
    QStringList m_pipes;
};

} // namespace

TEST_F(HostileDocument, PipesDevicesAndTextLinkedOutOfABundleGiveAClearErrorAtOnce)
{
    link(QStringLiteral("/dev/zero"), QStringLiteral("zero.md"));
    pipe(QStringLiteral("pipe.md"));
    link(QStringLiteral("/dev/zero"), QStringLiteral("Zero.textbundle/text.md"));
    pipe(QStringLiteral("Pipe.textbundle/text.md"));
    link(secret(QStringLiteral("secret.md")), QStringLiteral("Out.textbundle/text.md"));

    const PipeWatch watch(m_pipes);
    struct Case
    {
        const char *name;
        const char *reason;
    };
    // The reason tells which rule caught the file. Zero.textbundle links to a device, yet the
    // answer is about leaving the bundle; the pipe lies inside its bundle and is refused for its
    // kind. zero.md has no bundle to leave, so there the device itself is the reason.
    for (const Case &c : {Case{"zero.md", "not a regular file"}, Case{"pipe.md", "not a regular file"},
                          Case{"Zero.textbundle", "outside the TextBundle"},
                          Case{"Pipe.textbundle", "not a regular file"}, Case{"Out.textbundle", "outside the TextBundle"}}) {
        QElapsedTimer timer;
        timer.start();
        DocumentError error;
        EXPECT_FALSE(open(path(QString::fromLatin1(c.name)), &error)) << c.name;
        // No wait on a pipe, no read of an endless device: the answer comes at once.
        EXPECT_LT(timer.elapsed(), 1000) << c.name;
        EXPECT_TRUE(error.localizedDescription.contains(QLatin1String(c.reason)))
            << c.name << ": " << error.localizedDescription.toStdString();
    }
    // The time limit alone would miss a pipe that was opened without waiting.
    EXPECT_FALSE(watch.anyOpened());
}

TEST_F(HostileDocument, AssetsLeadingOutAreNeverReadAndSaveAsCarriesNothingFromOutside)
{
    const QString bundle = path(QStringLiteral("B.textbundle"));
    write(QStringLiteral("B.textbundle/text.md"), "![a](assets/a.png) ![s](assets/secret.png)\n");
    write(QStringLiteral("B.textbundle/info.json"), "{\"version\": 2}");
    write(QStringLiteral("B.textbundle/assets/a.png"), "A-INSIDE");
    link(secret(QStringLiteral("secret.png")), QStringLiteral("B.textbundle/assets/secret.png"));
    link(QStringLiteral("/dev/zero"), QStringLiteral("B.textbundle/assets/zero.png"));
    pipe(QStringLiteral("B.textbundle/assets/pipe.png"));
    link(secret(QStringLiteral("key")), QStringLiteral("B.textbundle/info2.json"));
    write(QStringLiteral("B.textbundle/extra/note.txt"), "NOTE");
    link(secret(QStringLiteral("id_rsa")), QStringLiteral("B.textbundle/extra/key"));
    link(QStringLiteral("../assets/a.png"), QStringLiteral("B.textbundle/extra/inside-link"));
    // Two steps up from extra is the folder that holds the bundle, so this link leaves it. The
    // link above goes up one step and stays inside.
    link(QStringLiteral("../../outside-of-bundle.txt"), QStringLiteral("B.textbundle/extra/up-link"));
    write(QStringLiteral("outside-of-bundle.txt"), kSecret);
    pipe(QStringLiteral("B.textbundle/extra/pipe"));
    QDir().mkpath(m_outside.filePath(QStringLiteral("folder")));
    secret(QStringLiteral("folder/inner.txt"));
    link(m_outside.filePath(QStringLiteral("folder")), QStringLiteral("B.textbundle/linked"));

    const PipeWatch watch(m_pipes);
    QElapsedTimer timer;
    timer.start();
    DocumentError error;
    auto document = open(bundle, &error);
    ASSERT_TRUE(document) << error.localizedDescription.toStdString();
    EXPECT_LT(timer.elapsed(), 1000);
    // text.md names secret.png, but that does not bring it in: the link out, the device and the
    // pipe are all missing from the assets.
    EXPECT_EQ(document->fileWrapper().assets.keys(), QStringList{"a.png"});
    EXPECT_FALSE(document->fileWrapper().files.contains(QStringLiteral("info2.json")));
    EXPECT_EQ(document->fileWrapper().otherFolders, QStringList{"extra"});

    const QString copy = path(QStringLiteral("Copy.textbundle"));
    ASSERT_FALSE(save(*document, SaveOperation::SaveAs, QUrl::fromLocalFile(copy),
                      QString::fromLatin1(QMRZNDocument::kTextBundleTypeName))
                     .has_value());
    EXPECT_FALSE(watch.anyOpened());

    QStringList items;
    // System lists pipes and broken links too, and without FollowSymlinks the iterator does not
    // enter linked folders, so an item wrongly copied shows up as itself.
    QDirIterator it(copy, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        const QFileInfo info = it.fileInfo();
        items.append(QDir(copy).relativeFilePath(item) + (info.isSymLink() ? QStringLiteral(" (link)") : QString()));
        // Links are judged by the list below, since reading one would follow it to its target.
        if (info.isFile() && !info.isSymLink()) {
            EXPECT_FALSE(readFile(item).contains(kSecret)) << item.toStdString();
        }
    }
    items.sort();
    // An exact match: key, up-link and pipe are gone from extra, while the link to a file within
    // the bundle is kept as a link.
    EXPECT_EQ(items, (QStringList{"assets", "assets/a.png", "extra", "extra/inside-link (link)", "extra/note.txt",
                                  "info.json", "text.md"}));
    EXPECT_EQ(readFile(copy + QStringLiteral("/extra/inside-link")), "A-INSIDE");
}
