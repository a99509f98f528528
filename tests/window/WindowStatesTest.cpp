/*
 * Checks what a window saves about itself and how it comes back, and then how changed documents
 * are saved together. The state tests pass a map of values from one window to another, or feed in
 * hand-written frames that are too small, unreadable or huge. The save tests work on real files in
 * a temporary folder and wait for a completion that arrives through the event loop. What goes
 * wrong there must come back in a list of failures.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "window/WindowFrameGeometry.h"
#include "window/WindowTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace velto::test;
using namespace velto::window;

namespace {

class WindowStatesTest : public ::testing::Test, public WindowFixture
{
};

TEST_F(WindowStatesTest, StatesRoundTripThroughAWindowOfTheSameKind)
{
    auto w = makeWindow(true);
    w->setScreenGeometryOverride(QRect(0, 0, 1600, 1000));
    w->window()->setGeometry(50, 60, 900, 640);
    // Moves the window off its starting state of 3, so the 2 found in the second window can only
    // have come from the map.
    w->toggleShowPaneTwoPane(nullptr);
    w->area.addTab()->viewState = 1;
    const QVariantMap states = w->theWindowStates();
    EXPECT_EQ(states.value(QStringLiteral("type")).toString(), QStringLiteral("lib"));
    EXPECT_EQ(states.value(QStringLiteral("paneState")).toInt(), 2);
    EXPECT_EQ(states.value(QStringLiteral("winRect")).toString(), QStringLiteral("{{50, 60}, {900, 640}}"));
    EXPECT_TRUE(states.contains(QStringLiteral("pw1")));
    EXPECT_TRUE(states.contains(QStringLiteral("pw2")));
    EXPECT_FALSE(states.value(QStringLiteral("isShowInfoSide")).toBool());

    auto again = makeWindow(true);
    again->setScreenGeometryOverride(QRect(0, 0, 1600, 1000));
    again->setupWindowStates(states, true);
    EXPECT_EQ(again->paneState(), 2);
    EXPECT_EQ(again->window()->geometry(), QRect(50, 60, 900, 640));

    // The external window has no list width.
    auto ext = makeWindow(false);
    // The key is left out altogether, not stored as zero.
    EXPECT_FALSE(ext->theWindowStates().contains(QStringLiteral("pw2")));
}

TEST_F(WindowStatesTest, FocusModeSavesTheFrameAndPanesFromBeforeIt)
{
    prfs->setFocusModeSizeString(QStringLiteral("{700, 500}"));
    auto w = makeWindow(true);
    w->setScreenGeometryOverride(QRect(0, 0, 1600, 1000));
    w->window()->setGeometry(100, 100, 900, 600);
    w->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->window()));
    // The panes are changed before focus mode is entered, since entering records them and then
    // collapses both columns.
    w->toggleShowPaneTwoPane(nullptr);
    w->toggleFocusModeAction(nullptr);
    // Resized while focus mode is on. The saved state must still give the earlier frame, and the
    // new size must go to the preference without focus mode being left.
    w->window()->setGeometry(300, 100, 710, 510);
    const QVariantMap states = w->theWindowStates();
    EXPECT_EQ(states.value(QStringLiteral("paneState")).toInt(), 2);
    EXPECT_EQ(states.value(QStringLiteral("winRect")).toString(), QStringLiteral("{{100, 100}, {900, 600}}"));
    EXPECT_EQ(prfs->focusModeSizeString(), QStringLiteral("{710, 510}"));
}

TEST_F(WindowStatesTest, StoredFrameIsUsedOnlyWhenLargeEnoughAndKeptOnScreen)
{
    // The visible area starts 30 below the top of the screen, so a corrected frame must stop at 30
    // and not at 0.
    const QRect visible(0, 30, 1600, 970);
    struct Case
    {
        const char *name;
        QRect stored;
        bool newWindow;
        std::optional<QRect> expected;
    };
    // Both limits are exclusive, so 400 wide or 300 high is refused and gives no frame. A new
    // window is shifted by 20 on each axis, so it does not cover the old one exactly. A frame past
    // the far edge goes to the near edge of the visible area: 1000 + 800 = 1800 is over 1600, so x
    // becomes 0, and 600 + 600 = 1200 is over 1000, so y becomes 30.
    const Case cases[] = {
        {"large enough", QRect(100, 100, 800, 600), false, QRect(100, 100, 800, 600)},
        {"exactly 400 wide", QRect(100, 100, 400, 600), false, std::nullopt},
        {"exactly 300 high", QRect(100, 100, 800, 300), false, std::nullopt},
        {"open in new window", QRect(100, 100, 800, 600), true, QRect(120, 120, 800, 600)},
        {"past the right edge", QRect(1000, 100, 800, 600), false, QRect(0, 100, 800, 600)},
        {"below the visible area", QRect(100, 600, 800, 600), false, QRect(100, 30, 800, 600)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(windowStateFrame(c.stored, c.newWindow, visible), c.expected) << c.name;

    // Through a window: too small leaves the frame as loaded; Open in New Window offsets once.
    auto w = makeWindow(false);
    w->setScreenGeometryOverride(QRect(0, 0, 1600, 1000));
    w->window()->setGeometry(10, 20, 700, 500);
    // The first string parses but is only 400 wide, and the second does not parse at all; both
    // must leave the geometry set above.
    w->setupWindowStates({{QStringLiteral("winRect"), QStringLiteral("{{100, 100}, {400, 600}}")}}, false);
    w->setupWindowStates({{QStringLiteral("winRect"), QStringLiteral("nonsense")}}, false);
    EXPECT_EQ(w->window()->geometry(), QRect(10, 20, 700, 500));
    w->setIsOpenInNewWindowAction(true);
    w->setupWindowStates({{QStringLiteral("winRect"), QStringLiteral("{{100, 100}, {800, 600}}")}}, false);
    EXPECT_EQ(w->window()->geometry(), QRect(120, 120, 800, 600));
    // Restoring uses the flag up, so a later restore of the same window is not shifted again.
    EXPECT_FALSE(w->isOpenInNewWindowAction());

    // A frame of ±2^31 from a damaged state file: on the screen, at most its size, at once.
    QElapsedTimer timer;
    timer.start();
    w->setupWindowStates({{QStringLiteral("winRect"), QStringLiteral("{{-2147483648, 2147483648}, {2147483648, 2147483648}}")}},
                         false);
    EXPECT_EQ(w->window()->geometry(), QRect(0, 0, 1600, 1000));
    EXPECT_LT(timer.elapsed(), 1000);
}

// Works on real documents from DocumentTest, with one folder registered as an external source.
// Files inside it take part in the save, while files beside it count as loose.
class WindowSaveAllTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        external = m_files.filePath(QStringLiteral("external"));
        QDir().mkpath(external);
        // The hook asks for the folder each time it is called, so it captures the fixture and not
        // a copy of the path.
        m_hooks.externalSourceFolders = [this] { return QList<ExternalSourceFolder>{{external, nullptr}}; };
    }

    QMRZNDocument::Ptr changed(const QString &path)
    {
        auto document = open(path);
        EXPECT_TRUE(document);
        if (document)
            type(*document, QStringLiteral("more "));
        // A failed open is reported but still returned as null, and saveAll checks for null before
        // it waits on a document.
        return document;
    }

    // Runs the save and waits for its completion; answers the failures and the completion count.
    QList<QMRBaseWindowController::SaveFailure> saveAll(const std::vector<QMRZNDocument::Ptr> &documents,
                                                        bool libraryOnly = false)
    {
        int calls = 0;
        bool onMain = false;
        QList<QMRBaseWindowController::SaveFailure> failures;
        QMRBaseWindowController::saveDocuments(documents, libraryOnly, [&](const auto &list) {
            ++calls;
            onMain = QThread::currentThread() == qApp->thread();
            failures = list;
        });
        // Callers may rely on the completion running after saveDocuments has returned, even for an
        // empty list.
        EXPECT_EQ(calls, 0); // never inside the call
        EXPECT_TRUE(waitFor([&] { return calls > 0; }));
        for (const auto &document : documents)
            if (document)
                document->waitForPendingWrites();
        // A short extra pass through the event loop, so that a second completion would be counted
        // before the check for exactly one.
        QTest::qWait(20);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMain);
        return failures;
    }

    QString external;
};

TEST_F(WindowSaveAllTest, CompletesOnceOnTheMainThreadListingFailures)
{
    // None.
    EXPECT_TRUE(saveAll({}).isEmpty());

    // One changed document in an external folder is saved; a loose file is not.
    const QString inner = write(QStringLiteral("external/a.md"), "alpha\n");
    const QString loose = write(QStringLiteral("loose.md"), "loose\n");
    auto a = changed(inner);
    auto l = changed(loose);
    EXPECT_TRUE(saveAll({a, l}).isEmpty());
    QFile innerFile(inner);
    ASSERT_TRUE(innerFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(innerFile.readAll(), QByteArray("alpha\nmore "));
    QFile looseFile(loose);
    ASSERT_TRUE(looseFile.open(QIODevice::ReadOnly));
    // The loose document is skipped without being listed as a failure, and it keeps its unsaved
    // change.
    EXPECT_EQ(looseFile.readAll(), QByteArray("loose\n"));
    EXPECT_TRUE(l->hasUnautosavedChanges());

    // A document whose file became a folder fails and is listed; the other is still saved.
    const QString broken = write(QStringLiteral("external/b.md"), "beta\n");
    auto b = changed(broken);
    auto a2 = changed(inner);
    // Putting a folder where the file was makes the write fail. The good document is first in the
    // list, and the bad one must not stop it from being saved.
    ASSERT_TRUE(QFile::remove(broken));
    ASSERT_TRUE(QDir().mkpath(broken));
    const auto failures = saveAll({a2, b});
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].path, broken);
    EXPECT_FALSE(failures[0].reason.isEmpty());
    EXPECT_FALSE(a2->hasUnautosavedChanges());

    // Library documents only: the external ones are left alone.
    auto a3 = changed(inner);
    // With libraryOnly set, an external document is neither written nor reported.
    EXPECT_TRUE(saveAll({a3}, true).isEmpty());
    EXPECT_TRUE(a3->hasUnautosavedChanges());
}

} // namespace
