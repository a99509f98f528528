// The sync problem window, offscreen, window-modal over a main window.

#include "library/sync/ui/QMRSyncProblemWindowController.h"
#include "library/sync/ui/QMRSyncRepairActions.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sends clicks and keys to a real window whose actions are replaced by a recorder, so the tests
// see what a control asks for without any iCloud work. The recorder counts its calls and keeps the
// completion of the check in pending; a test runs that by hand and so decides when the check ends.
// The fixture shows the main window and opens the sheet before the test body, and open() shows the
// same sheet object again after it has closed.
class RecordingActions : public QMRSyncRepairActions
{
public:
    void cloudKitCheckSyncStateWithCompletion(CheckCompletion completion) override
    {
        ++checks;
        pending = std::move(completion);
    }
    void cloudKitFixDownloadAllContentFromICloud() override { ++downloads; }
    void cloudKitFixUploadAllContentToICloud() override { ++uploads; }

    int checks = 0;
    int downloads = 0;
    int uploads = 0;
    CheckCompletion pending;
};

class LibrarySyncProblemWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_main.resize(600, 400);
        m_main.show();
        open();
    }
    void open()
    {
        m_sheet.showOnWindow(&m_main);
        // A fatal assertion here returns from open() alone, not from the test that called it, so
        // the loop over the ways out checks visibility itself before it acts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_sheet));
    }

    QMainWindow m_main;
    RecordingActions m_actions;
    // Declared last and so destroyed first: the sheet is a child of m_main, and a parent destroyed
    // before it would try to delete this member.
    QMRSyncProblemWindowController m_sheet{m_actions};
};

TEST_F(LibrarySyncProblemWindow, ShowsItsTextsWindowModalOnTheWindow)
{
    EXPECT_EQ(m_sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(m_sheet.parentWidget(), &m_main);
    EXPECT_EQ(m_sheet.tranClose->text(), "Publish/tranClose");
    EXPECT_EQ(m_sheet.tranReDownload->text(), "Re-download all content on iCloud");
    EXPECT_EQ(m_sheet.tranReUpload->text(), "Re-upload the current Library to iCloud");
    EXPECT_EQ(m_sheet.tranTryFixBtn->text(), "Try to fix sync problem");
    EXPECT_EQ(m_sheet.lbReDownloadNote->text(), "CloudKitSyncProblemReDownloadNote");
    EXPECT_EQ(m_sheet.lbReUploadNote->text(), "CloudKitSyncProblemReUploadNote");
    EXPECT_EQ(m_sheet.lbNoticeNote->text(), "CloudKitSyncProblemNoticeNote");
    EXPECT_EQ(m_sheet.lbTryFixNote->text(), "CloudKitTryFixSyncProblemNote");
}

TEST_F(LibrarySyncProblemWindow, TryFixClosesAtOnceAndWaitsForTheCheck)
{
    QTest::mouseClick(m_sheet.tranTryFixBtn, Qt::LeftButton);
    EXPECT_EQ(m_actions.checks, 1);
    EXPECT_FALSE(m_sheet.isVisible());
    EXPECT_EQ(m_sheet.result(), 0);
    EXPECT_FALSE(m_sheet.tranTryFixBtn->isEnabled());

    // Opened again while the check runs: still disabled.
    open();
    EXPECT_FALSE(m_sheet.tranTryFixBtn->isEnabled());
    // Ends the check by hand with no error: the button comes back and the reopened sheet stays up.
    m_actions.pending(true, std::nullopt);
    EXPECT_TRUE(m_sheet.tranTryFixBtn->isEnabled());
    EXPECT_TRUE(m_sheet.isVisible());
    EXPECT_EQ(m_actions.downloads + m_actions.uploads, 0);
}

TEST_F(LibrarySyncProblemWindow, EachWayOutEndsTheSheet)
{
    const struct
    {
        const char *way;
        std::function<void(QMRSyncProblemWindowController &)> act;
        // Totals since the test began, not per row: m_actions lives through the loop, so the
        // Re-upload row expects 1 download, made by the row before it. Reordering the rows changes
        // these numbers.
        int downloads;
        int uploads;
    } cases[] = {
        {"Escape", [](QMRSyncProblemWindowController &sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }, 0, 0},
        {"Close", [](QMRSyncProblemWindowController &sheet) { QTest::mouseClick(sheet.tranClose, Qt::LeftButton); }, 0, 0},
        {"Re-download", [](QMRSyncProblemWindowController &sheet) { QTest::mouseClick(sheet.tranReDownload, Qt::LeftButton); }, 1, 0},
        {"Re-upload", [](QMRSyncProblemWindowController &sheet) { QTest::mouseClick(sheet.tranReUpload, Qt::LeftButton); }, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.way);
        if (!m_sheet.isVisible())
            open();
        ASSERT_TRUE(m_sheet.isVisible());
        c.act(m_sheet);
        EXPECT_FALSE(m_sheet.isVisible());
        EXPECT_EQ(m_sheet.result(), 0);
        EXPECT_EQ(m_actions.downloads, c.downloads);
        EXPECT_EQ(m_actions.uploads, c.uploads);
        EXPECT_EQ(m_actions.checks, 0);
    }
}

} // namespace
