/*
 * Checks how the watcher decides when to scan, which documents it asks and on which thread, and
 * then how DocumentController opens, closes and saves documents. The watcher runs on the fixture's
 * manual timers, so its scans fall due when advance() is called. It finds documents in two ways:
 * those registered when their window controllers are made, and those named by its openDocuments
 * callback. The controller tests rely on the environment that the fixture has made current.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentController.h"
#include "editor/document/DocumentTestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <thread>

using velto::test::DocumentTest;
using velto::test::waitFor;

namespace {

// Replaces the watcher's source of open documents with a list that the test fills, so being listed
// and being registered can be tested apart.
class DocumentWatcher : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_watcher.openDocuments = [this] { return m_open; };
    }
    std::vector<QMRZNDocument::Ptr> m_open;
};

} // namespace

// Feeds scan durations in seconds straight into the adjustment, with no real scans. The interval
// begins at 0.8 s, which is also its lower bound, and is capped at 3 s.
TEST_F(DocumentWatcher, TheIntervalBacksOffAfterSlowScansAndReturnsAfterFastOnes)
{
    m_watcher.startWatching();
    EXPECT_TRUE(m_watcher.isTimerActive());
    EXPECT_EQ(m_watcher.timerIntervalMs(), 800);
    // Fast scans at the lower bound must not shorten the interval further.
    for (int i = 0; i < 5; ++i)
        m_watcher.adjustPollingIntervalForElapsed(0.01);
    EXPECT_DOUBLE_EQ(m_watcher.currentPollInterval(), 0.8);

    // The first slow scan raises 0.8 to 1.5. After that each one multiplies by 1.5, giving 2.25
    // and then 3.375, which is capped at 3.0 and stays there.
    for (double expected : {1.5, 2.25, 3.0, 3.0}) {
        m_watcher.adjustPollingIntervalForElapsed(0.9);
        EXPECT_NEAR(m_watcher.currentPollInterval(), expected, 1e-9);
    }
    EXPECT_EQ(m_watcher.timerIntervalMs(), 3000);
    // Each third fast scan in a row shortens the interval, at first by a factor of 0.65: 3.0 to
    // 1.95, then to 1.2675. The next step would give 0.823875, but the interval is expected to be
    // back at exactly 0.8.
    const double fast[] = {3.0, 3.0, 1.95, 1.95, 1.95, 1.2675, 1.2675, 1.2675, 0.8};
    for (double expected : fast) {
        m_watcher.adjustPollingIntervalForElapsed(0.01);
        EXPECT_NEAR(m_watcher.currentPollInterval(), expected, 1e-9);
    }
    EXPECT_EQ(m_watcher.timerIntervalMs(), 800);
    // A middling scan resets the run of fast ones.
    m_watcher.adjustPollingIntervalForElapsed(0.9);
    // After two fast scans comes one of 0.5 s, which leaves the interval at 1.5 but breaks the
    // run. Without that break the last fast scan would be the third and would shorten it.
    m_watcher.adjustPollingIntervalForElapsed(0.01);
    m_watcher.adjustPollingIntervalForElapsed(0.01);
    m_watcher.adjustPollingIntervalForElapsed(0.5);
    m_watcher.adjustPollingIntervalForElapsed(0.01);
    EXPECT_NEAR(m_watcher.currentPollInterval(), 1.5, 1e-9);
    m_watcher.stopWatching();
    EXPECT_FALSE(m_watcher.isTimerActive());
}

// One document is known to the watcher through its window controllers, the other through the
// openDocuments list. Both must be found, once each, with the active one in front.
TEST_F(DocumentWatcher, ScansAskEveryDocumentForItsCheckOnATimerAndOnActivation)
{
    const QString first = write(QStringLiteral("a.md"), "a");
    const QString second = write(QStringLiteral("b.md"), "b");
    auto tracked = open(first);
    auto listed = open(second);
    ASSERT_TRUE(tracked && listed);
    tracked->makeWindowControllers();
    m_open = {listed};
    listed->setIsActiveDocument(true);
    const auto candidates = m_watcher.collectPrioritizedCandidateDocuments();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates.front(), listed);

    m_watcher.startWatching();
    // The interval is 800 ms, so exactly one timer scan is due.
    advance(800);
    EXPECT_EQ(m_watcher.scanCount(), 1);
    EXPECT_TRUE(tracked->hasPendingReloadCheck());
    EXPECT_TRUE(listed->hasPendingReloadCheck());

    // Activations 0.2 s apart: one scan.
    advance(300);
    // The clock stands at 1100 ms here and at 1300 ms for the second activation, both before the
    // next timer scan at 1600. The count of 2 is therefore the timer's scan plus one for the two
    // activations.
    m_watcher.handleFocusOrActivation();
    advance(200);
    m_watcher.handleFocusOrActivation();
    EXPECT_EQ(m_watcher.scanCount(), 2);
    m_watcher.stopWatching();
}

// The watcher must not keep a registered document alive. Once the test lets go of the last pointer
// the candidate disappears, and a scan that finds no documents still counts as one.
TEST_F(DocumentWatcher, ADestroyedDocumentIsSkipped)
{
    auto document = open(write(QStringLiteral("c.md"), "c"));
    ASSERT_TRUE(document);
    document->makeWindowControllers();
    EXPECT_EQ(m_watcher.collectPrioritizedCandidateDocuments().size(), 1u);
    document.reset();
    EXPECT_TRUE(m_watcher.collectPrioritizedCandidateDocuments().empty());
    m_watcher.scanAllDocumentsNow();
    EXPECT_EQ(m_watcher.scanCount(), 1);
}

TEST_F(DocumentWatcher, AScanAskedForOnAnotherThreadRunsOnTheMainThread)
{
    std::thread other([this] { m_watcher.scanAllDocumentsNow(); });
    other.join();
    // The other thread has finished, yet nothing has been scanned: its request waits for the main
    // thread's events, which waitFor lets run.
    EXPECT_EQ(m_watcher.scanCount(), 0);
    EXPECT_TRUE(waitFor([this] { return m_watcher.scanCount() == 1; }));
}

// The same file reached through a symbolic link must not give a second document, since two
// documents on one file could overwrite each other's text.
TEST_F(DocumentWatcher, OpeningAnOpenFileAgainAnswersTheSameDocument)
{
    DocumentController controller;
    const QString file = write(QStringLiteral("same.md"), "text");
    QFile::link(file, path(QStringLiteral("alias.md")));
    QMRZNDocument::Ptr first;
    controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), false,
                                             [&](const QMRZNDocument::Ptr &document, bool alreadyOpen, const std::optional<DocumentError> &error) {
                                                 first = document;
                                                 EXPECT_FALSE(alreadyOpen);
                                                 EXPECT_FALSE(error.has_value());
                                             });
    // There is no event loop run in between, so this also checks that the callback has run by the
    // time the call returns.
    ASSERT_TRUE(first);
    bool answered = false;
    controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(QStringLiteral("alias.md"))), false,
                                             [&](const QMRZNDocument::Ptr &document, bool alreadyOpen, const std::optional<DocumentError> &) {
                                                 answered = true;
                                                 EXPECT_EQ(document, first);
                                                 EXPECT_TRUE(alreadyOpen);
                                             });
    EXPECT_TRUE(answered);
    EXPECT_EQ(controller.documents().size(), 1u);

    // A file of an unsupported type gives no document and an error, and it must not be added to
    // the controller's list.
    controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(write(QStringLiteral("x.png"), "x")), false,
                                             [&](const QMRZNDocument::Ptr &document, bool, const std::optional<DocumentError> &error) {
                                                 EXPECT_FALSE(document);
                                                 ASSERT_TRUE(error.has_value());
                                                 EXPECT_EQ(error->code, 259);
                                             });
    EXPECT_TRUE(controller.closeDocument(first));
    EXPECT_TRUE(controller.documents().empty());
}

// The files are read back right after the call, without processing events, so the writes must have
// reached the disk by the time it returns.
TEST_F(DocumentWatcher, QuitSavesEveryEditedDocumentAndWaitsForTheWrites)
{
    DocumentController controller;
    const QString first = write(QStringLiteral("q1.md"), "one");
    const QString second = write(QStringLiteral("q2.md"), "two");
    // No callback is passed; the documents are taken from the controller's list instead.
    for (const QString &file : {first, second})
        controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), false, {});
    ASSERT_EQ(controller.documents().size(), 2u);
    for (const auto &document : controller.documents())
        type(*document, QStringLiteral("!"));
    controller.saveAllDocumentsAndWait();
    for (const auto &document : controller.documents()) {
        EXPECT_FALSE(document->hasPendingWrites());
        EXPECT_FALSE(document->isDocumentEdited());
    }
    EXPECT_EQ(velto::test::readFile(first), QByteArray("one!"));
    EXPECT_EQ(velto::test::readFile(second), QByteArray("two!"));
}
