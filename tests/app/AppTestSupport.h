#pragma once

#include "app/QMRZNHelper.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/ManualTimerDriver.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace velto::test {

class FakeWindowSystem;

// A document window that records what the controller asks of it.
class FakeDocumentWindow : public AppDocumentWindow
{
public:
    FakeDocumentWindow(FakeWindowSystem &system, bool library, QUrl document)
        : library(library), document(std::move(document)), m_system(system)
    {
    }

    bool library = false;
    QUrl document;
    QVariantMap state;
    QVariantMap statesData;
    QVariantMap appliedLayout;
    bool treeReady = true;
    QRect rect = QRect(10, 20, 600, 400);
    QRect screen; // the screen's usable area; empty: unknown
    QStringList calls;
    QList<qint64> libraryTabs;
    QList<QUrl> externalTabs;
    bool holdsLibrary = false;

    bool isLibraryWindow() const override { return library; }
    QVariantMap theWindowStates() override { return state; }
    void setWindowStatesData(const QVariantMap &s) override { statesData = s; }
    bool isTreeViewReady() const override { return treeReady; }
    void setupTheWindowTabsAndTreeState() override { calls << QStringLiteral("applyState"); }
    void setupWindowStates(const QVariantMap &s, bool restoreDocs) override
    {
        appliedLayout = s;
        calls << QStringLiteral("layout %1").arg(restoreDocs);
    }
    QRect frame() const override { return rect; }
    void setFrame(const QRect &frame) override { rect = frame; }
    QRect screenFrame() const override { return screen; }
    void makeKeyAndOrderFront() override;
    void addNewOrReplaceLibraryTabByUUID(qint64 uuid, bool, bool) override;
    void addNewOrReplaceExternalTabByURL(const QUrl &url, bool, bool) override;
    void addAndDisplayExternalDoc(const std::shared_ptr<QMRZNDocument> &) override { calls << QStringLiteral("addDoc"); }
    void saveToolbarButtonsSettings() override { calls << QStringLiteral("toolbar"); }
    void saveWindownControllerAllDocsTextViewStateData() override { calls << QStringLiteral("textStates"); }
    void saveDocumentsWithUnsavedChanges() override { calls << QStringLiteral("saveDocs"); }
    bool holdsLibraryDocument() const override { return holdsLibrary; }
    void closeAllTabs() override { calls << QStringLiteral("closeAllTabs"); }
    void toggleShowPaneThreePane() override { calls << QStringLiteral("threePane"); }
    void toggleShowPaneEditorOnly() override { calls << QStringLiteral("editorOnly"); }
    void makeTextViewFocusInRun() override { calls << QStringLiteral("focus"); }

private:
    FakeWindowSystem &m_system;
};

// The windows of a test: opening a document makes a window of its kind (a library document when
// its name is a number above 99999 or the library placeholder), in front of the others. Opens
// complete at once, as the document controller's do.
class FakeWindowSystem : public AppWindowSystem
{
public:
    std::vector<std::unique_ptr<FakeDocumentWindow>> windows; // front to back
    QStringList opened;                                        // file names, in order of opening
    QStringList failing;                                       // file names that fail to open
    QStringList tabLog;                                        // "lib <uuid>" / "ext <name>", in order
    int arranged = 0;
    int untitled = 0;
    int savedAndWaited = 0;
    QRect screen; // the usable screen area new windows get

    FakeDocumentWindow *add(bool library, const QUrl &document = {}, bool front = false);
    std::vector<AppDocumentWindow *> orderedWindows() const override;
    void openDocumentWithDisplay(const QUrl &url, OpenCompletion completion) override;
    std::shared_ptr<QMRZNDocument> openUntitledDocument(bool display, AppDocumentWindow **window) override;
    void arrangeInFront() override { ++arranged; }
    void saveAllDocumentsAndWait() override { ++savedAndWaited; }
    void bringToFront(FakeDocumentWindow *window);
};

// A controller over a temporary profile: settings, support folder, a library folder with docs and
// mainlib.db, fake windows and a manual timer driver.
class ControllerFixture
{
public:
    // With `settingsFile`, the settings store reads a file holding these bytes.
    explicit ControllerFixture(const std::optional<QByteArray> &settingsFile = std::nullopt);
    ~ControllerFixture();

    QString supportPath(const QString &name) const;
    QString docsPath(const QString &name) const;
    // Writes a library document file docs/<uuid>.md.
    QUrl addLibraryDocument(qint64 uuid);
    // Runs queued main-thread work and advances the driver.
    void settle(qint64 ms = 0);

    QTemporaryDir dir;
    velto::platform::NotificationCenter center;
    std::unique_ptr<velto::platform::UserDefaults> defaults;
    std::unique_ptr<MyPreferences> prfs;
    velto::platform::ManualTimerDriver driver;
    std::unique_ptr<QMRLibraryHelper> library;
    FakeWindowSystem windows;
    std::unique_ptr<QMRZNHelper> helper;
    QStringList alerts;
};

} // namespace velto::test
