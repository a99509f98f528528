/*
 * Opens a library window over a generated library, with fake editors, recorded alerts and errors,
 * and timers moved by tick(). SetUp() installs the shared services and the editor factory,
 * openWindow() builds the tree data and then the window over it, and TearDown() undoes this from
 * the window downwards. A test must call openWindow() before findNode() or listedIds(), since both
 * read objects made there.
 */
#include "LibraryWindowWidgetSupport.h"

#include "library/QMRDBManager.h"

#include <QCoreApplication>
#include <QSet>

namespace velto::test {

void LibraryWindowTest::SetUp()
{
    EditorAreaTest::SetUp();
    WindowServices::shared().reset();
    WindowServices::shared().setAppServices(m_app);
    auto &services = LibraryWindowServices::shared();
    services.reset();
    services.dbManager = [this] { return manager(); };
    services.docsURL = [this] { return QUrl::fromLocalFile(docsFolder()); };
    services.libraryURL = [this] { return QUrl::fromLocalFile(m_library.folder()); };
    services.recentDocuments = m_recent;
    QMRLibraryWindowController::setEditorFactory([this](const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID) {
        auto editor = std::make_shared<FakeTabEditor>(document, wkIID);
        // Only the raw pointer is recorded; ownership goes to the caller with the returned shared
        // pointer, so an entry in m_made does not keep its editor alive.
        m_made.append(editor.get());
        return editor;
    });
}

void LibraryWindowTest::TearDown()
{
    // The window was built over *m_treeData, so it has to go before the tree data does.
    m_window.reset();
    m_treeData.reset();
    // The installed factory captures this fixture and would outlive it if left in place.
    QMRLibraryWindowController::setEditorFactory({});
    LibraryWindowServices::shared().reset();
    WindowServices::shared().reset();
    EditorAreaTest::TearDown();
}

std::unique_ptr<QMRLibraryWindowController> LibraryWindowTest::makeWindow()
{
    auto window = std::make_unique<QMRLibraryWindowController>(m_prfs, m_center, *m_treeData, m_timers);
    window->windowDidLoad();
    window->window()->resize(1400, 800);
    window->window()->show();
    // Stands in for the dialog: title "A" with message "B" is recorded as "A|B", an empty message
    // leaves the title alone, and the answer is yes at once.
    window->libraryTreeVC()->alert = [this](const QString &title, const QString &message, bool, std::function<void(bool)> done) {
        m_alerts << (message.isEmpty() ? title : title + QLatin1Char('|') + message);
        if (done)
            done(true);
    };
    window->showError = [this](const QString &message) { m_errors << message; };
    return window;
}

// A negative document count leaves the library as it is. Failures use EXPECT because ASSERT cannot
// be used in a function that returns a value.
QMRLibraryWindowController &LibraryWindowTest::openWindow(int documents, int tags, const std::function<void()> &beforeListed)
{
    if (documents >= 0) {
        EXPECT_TRUE(generateFixtureLibrary(m_library.databasePath(), docsFolder(), documents, tags, m_fixture));
    }
    manager()->refetchAllCacheData();
    LibraryTreeData::Environment env;
    env.dbManager = [this] { return manager(); };
    env.docsURL = [this] { return QUrl::fromLocalFile(docsFolder()); };
    env.recentDocuments = [this] { return std::static_pointer_cast<LibraryRecentDocumentList>(m_recent); };
    env.isLibraryStoreInCloud = [] { return false; };
    m_treeData = std::make_unique<LibraryTreeData>(env, m_center, m_timers);
    m_window = makeWindow();
    // Runs while the window exists but before the waits below process events, so a test can step
    // in ahead of the first listing.
    if (beforeListed)
        beforeListed();
    // The tree must be ready first; its initial selection, Inbox with uuid 15, then reaches the
    // list.
    EXPECT_TRUE(waitUntil([this] { return tree().isTreeViewReady(); }));
    EXPECT_TRUE(waitUntil([this] { return list().fetchUUID == 15; }));
    return *m_window;
}

void LibraryWindowTest::tick(qint64 ms)
{
    m_timers.advance(ms);
    // Delivers what the fired timers queued, so their effects are visible when tick() returns.
    QCoreApplication::processEvents();
}

QMRCatTreeItem::Ptr LibraryWindowTest::findNode(qint64 uuid) const
{
    std::function<QMRCatTreeItem::Ptr(const QMRCatTreeItem::Ptr &)> walk = [&](const QMRCatTreeItem::Ptr &node) {
        // A group node never matches, even with the uuid sought, but its children are still
        // searched. The walk is depth first, and the result is null when nothing matches or no
        // tree is built.
        if (node->uuid == uuid && node->catType != QMRBaseTreeItem::CatTypeGroup)
            return node;
        for (const auto &child : node->catChildren())
            if (auto found = walk(child))
                return found;
        return QMRCatTreeItem::Ptr();
    };
    return m_treeData->root() ? walk(m_treeData->root()) : nullptr;
}

QSet<qint64> LibraryWindowTest::listedIds() const
{
    QSet<qint64> ids;
    for (const auto &row : m_window->libraryListVC()->listContent)
        if (row && !row->isGroup)
            ids.insert(row->documentUUID());
    return ids;
}

} // namespace velto::test
