/*
 * Runs an editor area over real documents in a temporary folder and lets tests act on it by
 * posting notifications. SetUp makes the test's own document controller the shared one, makeArea
 * builds the area with fake editors, and TearDown destroys the area before it waits for the
 * documents to go. The posting helpers use the addresses of m_list and m_tree as senders, the same
 * ones makeArea hands to the area. The wait helpers keep the event loop running so that delayed
 * steps can happen.
 */
#include "window/EditorAreaTestSupport.h"

#include "library/QMRLibraryHelper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>

namespace velto::test {

QString FakeTabEditor::textString() const
{
    return m_document ? m_document->documentPureString() : QString();
}

void EditorAreaTest::SetUp()
{
    DocumentTest::SetUp();
    DocumentController::setShared(&m_documents);
    // Hooks may capture locals of the test that set them, so each test starts with fresh ones.
    EditorAreaHooks::shared() = EditorAreaHooks();
    QDir().mkpath(supportFolder());
}

void EditorAreaTest::TearDown()
{
    // The area's tabs hold documents, so it has to go before releaseDocuments waits for the last
    // reference to drop.
    m_area.reset();
    releaseDocuments();
    EditorAreaHooks::shared() = EditorAreaHooks();
    DocumentController::setShared(nullptr);
    DocumentTest::TearDown();
}

// A second call in one test replaces the area and starts without tabs, while m_made keeps counting
// from before.
QMREditorWrapViewController &EditorAreaTest::makeArea(bool library, const std::shared_ptr<QMRZNDocument> &windowDocument)
{
    m_area = std::make_unique<QMREditorWrapViewController>(m_prfs, m_center);
    m_area->setIsLibraryEditor(library);
    m_area->setEditorFactory([this](const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID) {
        auto editor = std::make_shared<FakeTabEditor>(document, wkIID);
        // The raw pointer does not keep the editor alive, so an entry may outlast its editor.
        m_made.append(editor.get());
        return editor;
    });
    m_area->setSupportFolder(supportFolder());
    m_area->setLibraryDocsURLProvider([this] { return m_helper.mainLibraryDocsURL(); });
    m_area->setListViewVC(&m_list);
    m_area->setExternalTreeViewVC(&m_tree);
    m_area->setWindowDocument(windowDocument);
    m_area->resize(1400, 800);
    m_area->show();
    m_area->setupAllUI();
    return *m_area;
}

qint64 EditorAreaTest::libDoc(qint64 uuid, const QByteArray &text)
{
    EXPECT_TRUE(writeFile(doc(uuid), text));
    return uuid;
}

void EditorAreaTest::select(qint64 uuid)
{
    m_center.post(kQMRListViewControllerSelectionDidChanged, &m_list, {{QStringLiteral("artUUID"), uuid}});
}

void EditorAreaTest::doubleClick(qint64 uuid)
{
    m_center.post(kQMRListViewControllerDidDoubleClicked, &m_list,
                  {{QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("artUUID"), uuid}}}}});
}

void EditorAreaTest::selectFile(const QString &path)
{
    m_center.post(kQMRExternalTreeViewControllerSelectionFileDidChangeNotification, &m_tree, {{QStringLiteral("path"), path}});
}

void EditorAreaTest::doubleClickFile(const QString &path)
{
    m_center.post(kQMRExternalTreeViewControllerDoubleClickedFileNotification, &m_tree,
                  {{QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("path"), path}}}}});
}

void EditorAreaTest::releaseDocuments()
{
    // The documents use this test's timer driver, watcher, notification centre and folder, all
    // gone once the test ends. A destroyed area's delayed steps still hold tab records, and with
    // them their documents, until their timers run out; a document left over would take the
    // file-system signals of the next test into this test's freed timer driver.
    for (const DocumentController::DocumentPtr &document : m_documents.documents())
        m_documents.removeDocument(document.get());
    // The weak pointers count documents that anyone still holds, including those the controller
    // has already dropped.
    const auto remaining = [this] {
        return std::count_if(m_documents.made.begin(), m_documents.made.end(),
                             [](const std::weak_ptr<QMRZNDocument> &document) { return !document.expired(); });
    };
    waitFor([&] { return remaining() == 0; });
    // waitFor gives up silently, so a document that is still held is reported here.
    EXPECT_EQ(remaining(), 0) << "documents outlive the windows and the test that made them";
}

void EditorAreaTest::wait(int ms)
{
    QTest::qWait(ms);
}

void EditorAreaTest::waitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested first, so one that already holds costs no wait.
    while (!done() && clock.elapsed() < 5000)
        QTest::qWait(5);
}

void EditorAreaTest::waitUntilSelected(const QMRTabRecordPtr &record)
{
    waitFor([&] { return m_area->tabControl()->selectedItem() == record; });
}

qint64 EditorAreaTest::state(int index) const
{
    LITabButton *button = m_area->tabControl()->tabButtonWithItem(record(index));
    // -99 means the record has no button, which keeps it apart from the states 1 and -1.
    return button ? button->tabState() : -99;
}

QString EditorAreaTest::shown() const
{
    TabEditor *editor = m_area->currentTabEditor();
    // An editor that remains while there are no tabs counts as nothing shown.
    if (!editor || !editor->document() || m_area->editorViewsArr().isEmpty())
        return QString();
    return editor->document()->fileURL().toLocalFile();
}

FakeTabEditor *EditorAreaTest::shownEditor() const
{
    // The cast relies on the factory in makeArea, which builds only fake editors; null stays null.
    return static_cast<FakeTabEditor *>(m_area->currentTabEditor());
}

} // namespace velto::test
