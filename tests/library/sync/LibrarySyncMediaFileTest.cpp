// A media record is made only of a regular file whose real place is the document's own media
// folder: links leading out, pipes and devices put there are never read or uploaded.

#include "common/HostileFiles.h"
#include "library/LibraryTestSupport.h"
#include "library/sync/CloudRecordMaker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using velto::test::PipeWatch;

// One media folder holds an ordinary file, links to several places and a pipe. makeMediaRecord is
// asked for each by name, and has_value() tells whether a record came back.
TEST(LibrarySyncMediaFile, OnlyRegularFilesInsideTheMediaFolderBecomeRecords)
{
    QTemporaryDir library;
    QTemporaryDir outside;
    const QString docs = library.filePath(QStringLiteral("docs"));
    const CloudRecordMaker maker(docs, library.filePath(QStringLiteral("metadata")), {kLibraryZoneName});
    const qint64 aid = 1700000000001;
    const QDir media(maker.mediaFolder(aid));
    ASSERT_TRUE(QDir().mkpath(media.path()));
    ASSERT_TRUE(velto::test::writeFile(media.filePath(QStringLiteral("photo.png")), "PNG"));
    ASSERT_TRUE(velto::test::writeFile(outside.filePath(QStringLiteral("id_rsa")), "SECRET"));
    // The target is passed on as given, so a relative one stays relative and is resolved from the
    // media folder where the link lies.
    const auto link = [&](const QString &target, const QString &name) { return velto::test::makeLink(target, media.filePath(name)); };
    ASSERT_TRUE(link(outside.filePath(QStringLiteral("id_rsa")), QStringLiteral("key.png")));
    ASSERT_TRUE(link(QStringLiteral("/proc/self/environ"), QStringLiteral("env.png")));
    // Reading this device never reaches an end, so code that followed the link to hash the content
    // would not return.
    ASSERT_TRUE(link(QStringLiteral("/dev/zero"), QStringLiteral("zero.png")));
    ASSERT_TRUE(link(QStringLiteral("photo.png"), QStringLiteral("alias.png")));
    ASSERT_TRUE(velto::test::makePipe(media.filePath(QStringLiteral("pipe.png"))));

    // Set up before the first makeMediaRecord call, so that an opening of the pipe by any of the
    // calls below is known at the end.
    const PipeWatch watch({media.filePath(QStringLiteral("pipe.png"))});
    const auto photo = maker.makeMediaRecord(aid, QStringLiteral("photo.png"));
    ASSERT_TRUE(photo.has_value());
    // The path holds nothing of the temporary folder: here it is media/1700000000001/photo.png.
    EXPECT_EQ(photo->value(CloudRecordField::kPath).toString(), QStringLiteral("media/%1/photo.png").arg(aid));
    EXPECT_TRUE(maker.makeMediaRecord(aid, QStringLiteral("alias.png")).has_value()); // a link inside
    // The first four names are entries of the folder; the last climbs two levels out of it by its
    // own text.
    for (const char *name : {"key.png", "env.png", "zero.png", "pipe.png", "../../outside.png"})
        EXPECT_FALSE(maker.makeMediaRecord(aid, QString::fromLatin1(name)).has_value()) << name;
    EXPECT_FALSE(watch.anyOpened());
}
