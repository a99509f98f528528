// The document controller's routing of opened files into document windows, and the recent list.

#include "window/QMRDocumentController.h"

#include "editor/document/DocumentTestSupport.h"
#include "editor/document/QMRZNDocument.h"
#include "platform/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

namespace velto::test {
namespace {

// Stands in for a document window with tabs. Each tab request becomes one line of text holding the
// kind, the target, the replace flag and the display flag, so "lib 1700000000042 0 1" means a
// library tab that is added, not replaced, and shown. It never merges repeats: two requests for
// the same document give two lines.
class FakeTabWindow : public DocumentTabWindow
{
public:
    explicit FakeTabWindow(bool library) : m_library(library) {}
    bool isLibraryWindow() const override { return m_library; }
    void addNewOrReplaceLibraryTabByUUID(qint64 uuid, bool isReplace, bool isDisplay) override
    {
        tabs << QStringLiteral("lib %1 %2 %3").arg(uuid).arg(isReplace).arg(isDisplay);
    }
    void addNewOrReplaceExternalTabByURL(const QUrl &url, bool isReplace, bool isDisplay) override
    {
        tabs << QStringLiteral("ext %1 %2 %3").arg(url.fileName()).arg(isReplace).arg(isDisplay);
    }
    void bringToFront() override { ++fronted; }

    QStringList tabs;
    int fronted = 0;

private:
    bool m_library;
};

// The window a document gets when it is not routed into a tab. The controller is handed over as a
// unique_ptr, so the fixture keeps no pointer to it and counts shows through a reference to its
// own counter instead.
class OwnWindow : public DocumentWindowController
{
public:
    explicit OwnWindow(int &shown) : m_shown(shown) {}
    QWidget *window() const override { return nullptr; }
    void showWindow() override { ++m_shown; }
    void setupPaneWithPaneState(int) override {}
    bool isOutlineViewInOpen() const override { return false; }

private:
    int &m_shown;
};

class DocumentControllerTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Counting here shows which way a document went: a tab leaves this count alone, while the
        // platform's path raises it.
        m_hooks.makeWindowController = [this](QMRZNDocument &, DocumentHooks::WindowKind) {
            ++m_windowsMade;
            return std::make_unique<OwnWindow>(m_ownShown);
        };
        // The recent list test builds its placeholder paths from this same folder, so the two must
        // stay equal.
        m_controller.setSupportFolder(m_files.filePath(QStringLiteral("support")));
    }

    // The called flag tells a completion that ran with a null document from one that never ran.
    struct Result
    {
        std::shared_ptr<QMRZNDocument> document;
        bool wasOpen = false;
        bool called = false;
    };
    // The completion writes into a local by reference, so this helper only works for opens that
    // complete before openDocumentWithContentsOfURL returns.
    Result openFile(const QString &file, bool display = true)
    {
        Result result;
        m_controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), display,
                                                   [&](const auto &d, bool wasOpen, const auto &) {
                                                       result = {d, wasOpen, true};
                                                   });
        return result;
    }

    QMRDocumentController m_controller{&m_helper};
    FakeTabWindow m_lib{true};
    FakeTabWindow m_ext{false};
    int m_windowsMade = 0;
    int m_ownShown = 0;
};

TEST_F(DocumentControllerTest, RoutesByTheFrontWindowAndTheFileKind)
{
    constexpr qint64 kId = 1700000000042;
    ASSERT_TRUE(writeFile(doc(kId), "library text"));
    const QString file = write(QStringLiteral("folder/plain.md"), "plain");
    // The name is all digits like a library document's, but the file lies outside the docs folder,
    // so a check on the name alone would misroute it.
    const QString numeric = write(QStringLiteral("downloads/20240101.md"), "not a library document");

    // Library window in front, library document not open: opened first, then a kept tab.
    m_controller.noteWindowActivated(&m_ext);
    // The window activated last counts as the front one, so the library window takes over from the
    // external one here.
    m_controller.noteWindowActivated(&m_lib);
    Result r = openFile(doc(kId));
    ASSERT_TRUE(r.called && r.document);
    EXPECT_FALSE(r.wasOpen);
    EXPECT_EQ(m_lib.tabs, QStringList{QStringLiteral("lib %1 0 1").arg(kId)});
    EXPECT_EQ(m_lib.fronted, 1);
    // ... and open: the completion comes at once with the already-open flag.
    r = openFile(doc(kId));
    EXPECT_TRUE(r.wasOpen);
    EXPECT_EQ(m_lib.tabs.size(), 2);
    EXPECT_EQ(m_windowsMade, 0);

    // Library window in front, any other file: the platform's own path (a window of its own).
    r = openFile(numeric);
    EXPECT_TRUE(r.document);
    EXPECT_EQ(m_lib.tabs.size(), 2) << "a numeric file outside the docs folder is no library document";
    EXPECT_EQ(m_windowsMade, 1);

    // External window in front: ordinary files become its tabs, library documents do not.
    m_controller.noteWindowActivated(&m_ext);
    r = openFile(file);
    EXPECT_FALSE(r.wasOpen);
    r = openFile(file);
    EXPECT_TRUE(r.wasOpen);
    // This file was opened in the previous step with the library window in front, so it is already
    // open when the external window asks for it.
    r = openFile(numeric);
    EXPECT_TRUE(r.wasOpen);
    EXPECT_EQ(m_ext.tabs, (QStringList{QStringLiteral("ext plain.md 0 1"), QStringLiteral("ext plain.md 0 1"),
                                      QStringLiteral("ext 20240101.md 0 1")}));
    // The count is taken before the library document is opened again, so the check covers that one
    // call and not the earlier windows.
    const int made = m_windowsMade;
    openFile(doc(kId));
    EXPECT_EQ(m_lib.tabs.size(), 2) << "a library document with an external window in front is not its tab";
    EXPECT_EQ(m_ext.tabs.size(), 3);
    EXPECT_EQ(m_windowsMade, made) << "already open: its window is made 0.1 s later only for other files";

    // No document window: the platform's path, and an open document gets its window shortly after.
    m_controller.noteWindowClosed(&m_ext);
    // With both windows closed no front window is left to route to, although both fake objects
    // still exist.
    m_controller.noteWindowClosed(&m_lib);
    r = openFile(file);
    EXPECT_TRUE(r.wasOpen);
    EXPECT_EQ(m_ext.tabs.size(), 3);
    // The wait must be longer than the 0.1 s delay before an open document's window is made, and
    // it keeps the event loop running so that the delayed step can happen.
    QTest::qWait(150);
    EXPECT_GE(m_ownShown, 1);
}

TEST_F(DocumentControllerTest, DisplayNoIsNeverRerouted)
{
    const QString file = write(QStringLiteral("folder/plain.md"), "plain");
    m_controller.noteWindowActivated(&m_ext);
    // An external window is in front, so the same call with display on would add a tab. With it
    // off the document is still opened and returned, but gets neither a tab nor a window.
    const Result r = openFile(file, false);
    ASSERT_TRUE(r.document);
    EXPECT_TRUE(m_ext.tabs.isEmpty());
    EXPECT_EQ(m_windowsMade, 0);
}

TEST_F(DocumentControllerTest, RecentListLeavesOutLibraryAndPlaceholderDocuments)
{
    QList<QUrl> recent;
    m_controller.setRecentDocumentSink([&](const QUrl &url) { recent << url; });
    constexpr qint64 kId = 1700000000042;
    const QString support = m_files.filePath(QStringLiteral("support"));
    struct Row
    {
        const char *name;
        QString path;
        bool listed;
    };
    // The rows come in pairs that share the kind of name but differ in folder. Both the library
    // test and the placeholder test therefore have to look at the full path, not only at the file
    // name.
    const Row rows[] = {
        {"library document", doc(kId), false},
        {"same name in another docs folder", m_files.filePath(QStringLiteral("docs/%1.md").arg(kId)), true},
        {"library placeholder", QDir(support).filePath(QStringLiteral("1493685817444.md")), false},
        {"external placeholder", QDir(support).filePath(QStringLiteral("default-blank.md")), false},
        {"placeholder name elsewhere", m_files.filePath(QStringLiteral("default-blank.md")), true},
        {"plain file", m_files.filePath(QStringLiteral("a.md")), true},
    };
    for (const Row &row : rows) {
        // Clearing first makes the size after each row 0 or 1 for that row alone.
        recent.clear();
        m_controller.noteNewRecentDocumentURL(QUrl::fromLocalFile(row.path));
        EXPECT_EQ(recent.size(), row.listed ? 1 : 0) << row.name;
    }
}

} // namespace
} // namespace velto::test
