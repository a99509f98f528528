// A document killed in the middle of saving leaves its file whole: the old text or the new one,
// byte for byte. A child process (this test program, running only the child test below) saves
// two 10 MB texts in turn as fast as it can; the parent kills it with SIGKILL at random moments.

#include "editor/document/QMRZNDocument.h"
#include "editor/document/QMRZNDocumentWatcher.h"
#include "foundation/data/QMRData.h"
#include "foundation/settings/MyPreferences.h"
#include "library/LibraryTestSupport.h"
#include "library/QMRLibraryHelper.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>

using velto::test::readFile;
using velto::test::writeFile;

namespace {

constexpr const char *kChildFolder = "VELTO_DOCUMENT_CRASH_CHILD";
constexpr const char *kChildTarget = "VELTO_DOCUMENT_CRASH_TARGET";

QByteArray bigText(char fill)
{
    QByteArray line(99, fill);
    line.append('\n');
    QByteArray text;
    text.reserve(10 * 1024 * 1024);
    while (text.size() < 10 * 1024 * 1024)
        text.append(line);
    return text;
}

int roundsFromEnvironment(int fallback)
{
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("VELTO_DOCUMENT_CRASH_ROUNDS", &ok);
    return ok && rounds > 0 ? rounds : fallback;
}

// Runs the child until it has opened the document (and, with `afterASave`, until it has saved
// once), lets it save for a random moment and kills it. Answers how many saves the child reported
// done, or -1 when it did not start.
int killSavingChild(const QString &folder, const QString &target, std::mt19937 &random, bool afterASave)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolder), folder);
    environment.insert(QString::fromLatin1(kChildTarget), target);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DocumentCrashChild.*")});
    if (!child.waitForStarted(10000))
        return -1;
    QByteArray output;
    while (!output.contains("ready") && child.waitForReadyRead(20000))
        output += child.readAllStandardOutput();
    while (afterASave && !output.contains("saved") && child.waitForReadyRead(60000))
        output += child.readAllStandardOutput();
    QThread::msleep(std::uniform_int_distribution<int>(0, 400)(random));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    output += child.readAllStandardOutput();
    return int(output.count("saved"));
}

} // namespace

TEST(DocumentCrashChild, SavesInALoop)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of DocumentCrash";
    QMRData::setFolderRoots({folder + "/support", folder + "/caches", folder + "/documents", {}});
    auto store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter center;
    MyPreferences prfs(*store, QStringLiteral("4.0.0"), center);
    QMRLibraryHelper library(prfs);
    velto::platform::ManualTimerDriver timers;
    QMRZNDocumentWatcher watcher(timers);
    DocumentHooks hooks;
    DocumentEnvironment environment{&prfs, &library, &center, &timers, &watcher, &hooks, [] {}, folder + "/versions"};
    auto document = std::make_shared<QMRZNDocument>(environment);
    const QUrl url = QUrl::fromLocalFile(qEnvironmentVariable(kChildTarget));
    const bool isPackage = url.toLocalFile().endsWith(QLatin1String(".textbundle"));
    DocumentError error;
    ASSERT_TRUE(document->readFromURL(url, QString::fromLatin1(isPackage ? QMRZNDocument::kTextBundleTypeName : QMRZNDocument::kMarkdownTypeName), &error));
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // The two texts differ in their first character: the one typed over alternates. A torn file
    // would differ from both in its length or its bytes.
    QTextCursor cursor(document->textStorage());
    for (int i = 0;; ++i) {
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        cursor.insertText(i % 2 ? QStringLiteral("a") : QStringLiteral("b"));
        document->saveToURL(url, document->fileType(), QMRZNDocument::SaveOperation::Save, {});
        document->waitForPendingWrites();
        std::fputs("saved\n", stdout);
        std::fflush(stdout);
    }
}

TEST(DocumentCrash, AKilledSaveLeavesTheOldOrTheNewFileWhole)
{
    QTemporaryDir folder;
    const QByteArray a = bigText('a');
    QByteArray b = a;
    b[0] = 'b';
    const QString file = folder.filePath(QStringLiteral("big.md"));
    const QString package = folder.filePath(QStringLiteral("big.textbundle"));
    ASSERT_TRUE(writeFile(file, a));
    ASSERT_TRUE(writeFile(package + "/text.md", a));
    ASSERT_TRUE(writeFile(package + "/assets/kept.png", "png"));
    const unsigned seed = std::random_device()();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Each round starts a child that opens 10 MB (about a second); VELTO_DOCUMENT_CRASH_ROUNDS
    // runs more of them.
    const int rounds = roundsFromEnvironment(36);
    // Most rounds kill the child a random moment after it opened the text, which on a slow machine
    // may be before its first save is done; every fourth waits for one first, so saves are
    // certain to happen.
    // On a loaded machine a round can take several seconds: past 90 s the test stops after at
    // least 8 rounds rather than run into the test timeout.
    QElapsedTimer clock;
    clock.start();
    int saves = 0;
    for (int round = 0; round < rounds && (round < 8 || clock.elapsed() < 90000); ++round) {
        const bool isPackage = round % 3 == 2;
        const int saved = killSavingChild(folder.path(), isPackage ? package : file, random, round % 4 == 0);
        ASSERT_GE(saved, 0) << "round " << round << ": the child did not start";
        saves += saved;
        const QByteArray onDisk = readFile(isPackage ? package + "/text.md" : file);
        ASSERT_TRUE(onDisk == a || onDisk == b) << "round " << round << ": " << onDisk.size() << " bytes";
        if (isPackage) {
            ASSERT_EQ(readFile(package + "/assets/kept.png"), QByteArray("png"));
        }
    }
    // The children did save: the rounds checked files that saves had written over.
    EXPECT_GT(saves, 0);
}
