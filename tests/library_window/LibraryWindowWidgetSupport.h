#pragma once

#include "FixtureLibrarySupport.h"
#include "LibraryWindowTestSupport.h"
#include "library_window/QMRLibraryWindowController.h"
#include "window/EditorAreaTestSupport.h"

#include <memory>

namespace velto::test {

// A library window over a generated library, with fake tab editors, the test's own notification
// centre, settings and hand-driven timers.
class LibraryWindowTest : public EditorAreaTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Generates the library (none when documents is negative: an empty library) and opens a
    // window on it; waits until the sidebar is filled and Inbox is listed. `beforeListed` runs
    // once the window is made, before the event loop has run.
    QMRLibraryWindowController &openWindow(int documents = 60, int tags = 8,
                                           const std::function<void()> &beforeListed = {});
    std::unique_ptr<QMRLibraryWindowController> makeWindow();
    QMRTreeViewController &tree() { return *m_window->libraryTreeVC(); }
    QMRListViewController &list() { return *m_window->libraryListVC(); }
    std::shared_ptr<QMRDBManager> manager() { return m_helper.mainLibraryDBManager(); }
    QString docsFolder() const { return m_library.path(QStringLiteral("docs")); }
    // Moves the hand-driven clock and lets queued work run.
    void tick(qint64 ms);
    // The node of that kind or id anywhere in the tree.
    QMRCatTreeItem::Ptr findNode(qint64 uuid) const;
    QSet<qint64> listedIds() const;
    // The fake editor of the window's current tab (null without one).
    FakeTabEditor *currentEditor() const
    {
        return m_window ? dynamic_cast<FakeTabEditor *>(m_window->editorArea()->currentTabEditor()) : nullptr;
    }

    FixtureLibrary m_fixture;
    std::shared_ptr<FakeAppServices> m_app = std::make_shared<FakeAppServices>();
    std::shared_ptr<MemoryRecentDocuments> m_recent = std::make_shared<MemoryRecentDocuments>();
    std::unique_ptr<LibraryTreeData> m_treeData;
    std::unique_ptr<QMRLibraryWindowController> m_window;
    QStringList m_alerts;
    QStringList m_errors;
};

} // namespace velto::test
