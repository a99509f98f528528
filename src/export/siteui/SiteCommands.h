#pragma once

#include "library/QMRCatTreeItem.h"
#include "library/QMRLibraryListDataItem.h"
#include "platform/NotificationCenter.h"
#include "platform/TimerDriver.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class MyPreferences;
class QMRDBManager;
class QMRLibraryWindowController;

namespace velto::platform {
class SerialQueue;
}

inline const QString kQMRTreeViewControllerBuildSiteWillStartNotification =
    QStringLiteral("kQMRTreeViewControllerBuildSiteWillStartNotification");
inline const QString kQMRTreeViewControllerBuildSiteEndNotification =
    QStringLiteral("kQMRTreeViewControllerBuildSiteEndNotification");

// The library sidebar's export, site and publish-script commands of one library window: Markdown,
// EPUB and PDF exports of a category or tag, building, rebuilding, previewing and opening a
// static site, and running its publish script.
//
// Each build is its own: it carries its site and whether it opens the preview, runs on a serial
// queue made for it and ends on the main thread. A site is built once at a time; two sites may
// build at once. The site's last build date is stamped only after a build without errors.
//
// Threading: main thread; the builds run on their queues.
class SiteCommands : public QObject
{
    Q_OBJECT

public:
    using Node = QMRCatTreeItem::Ptr;
    using Rows = QList<QMRLibraryListDataItem::Ptr>;
    // A build's work, prepared on the main thread and run on the build's queue: the errors of
    // the build (template errors first, then file errors); none on success.
    using BuildJob = std::function<QStringList()>;

    // What the commands need of the window and the desktop; the constructor fills the window's
    // defaults, tests replace them.
    struct Hooks {
        std::function<BuildJob(const Node &top, quint64 type)> prepareBuild;
        // Saves the open documents, then calls back with the titles or paths that failed.
        std::function<void(std::function<void(const QStringList &failed)>)> saveAllDocuments;
        std::function<Rows(const Node &cat)> listDocuments;              // filed directly in the category
        std::function<Rows(qint64 uuid, bool isTag)> fetchDocuments;      // of a fixed node or tag
        std::function<QStringList(const Rows &rows, const QString &folder)> exportMarkdown;
        std::function<void(std::function<void(const QString &folder)>)> chooseExportFolder;
        std::function<void(const Rows &rows)> exportPDF;                  // none: the item is off
        std::function<bool(const Node &node, const Rows *tagRows)> exportEpub; // none: the item is off
        // Whether the EPUB or PDF sheet is registered (by menu title); none: both are.
        std::function<bool(const QString &title)> isExportAvailable;
        std::function<void(const QString &message, const QString &info)> alert;
        // The "{{input}}" question: the typed text, nothing on Cancel.
        std::function<std::optional<QString>()> askInput;
        // The clipboard alert; true for "OK, don't show this message again.".
        std::function<bool()> publishAlertDontShowAgain;
        std::function<void(const QString &text)> setClipboard;
        std::function<void(const QString &text)> showMessage; // empty text hides it
        std::function<QDateTime()> now;
    };

    SiteCommands(QMRLibraryWindowController *window, MyPreferences &prfs,
                 std::function<std::shared_ptr<QMRDBManager>()> dbManager,
                 velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter(),
                 velto::platform::TimerDriver &driver = velto::platform::TimerDriver::mainLoop(),
                 QObject *parent = nullptr);
    ~SiteCommands() override;

    Hooks &hooks() { return m_hooks; }

    // The sidebar's menu items by title.
    bool isCommandEnabled(const QString &title, const Node &node) const;
    void runCommand(const QString &title, const Node &node);

    // The site category above a node (itself for a top-level category); none outside a site.
    Node topSiteNode(const Node &node) const;
    // The site's output folder, empty before its first build.
    QString sitePath(const Node &top) const;

    void buildSiteWithCatItem(const Node &node);
    void clearAndRebuildSiteWithCatItem(const Node &node);
    void buildAndPreviewSiteWithCatItem(const Node &node);
    void previewSiteWithCatItem(const Node &node);
    void openBuildPathInFinderWithCatItem(const Node &node);
    // Builds the node's site (type 0 incremental, 1 clear and rebuild); on success opens the
    // preview when asked, else runs the completion. False when nothing was started.
    bool buildSiteByType(const Node &node, quint64 type, bool openPreview, std::function<void()> completion = {});
    bool isBuilding(const Node &node) const;

    void exportToMarkdown(const Node &node);
    void exportDocumentToMarkdownWithCatItem(const Node &node, const QString &folder);
    // The folder name of a sub-category: one safe path component, its identifier when empty.
    static QString exportFolderName(const Node &node);
    void exportToEpub(const Node &node);
    void exportToPDF(const Node &node);

    void runShellScript(const Node &node);
    void doRunShellScript(const QString &sitePath, const QString &script, qint64 catUUID, bool isShow,
                          const QString &siteURL);

private:
    void saveAllThen(std::function<void(const QStringList &failed)> next);
    // Saves the open documents (naming those that failed), then builds.
    void saveAllAndBuild(const Node &node, quint64 type, bool openPreview);
    void finishBuild(qint64 uuid, const QStringList &errors, bool wantsPreview, const std::function<void()> &completion);
    void openPreview(const Node &top);
    std::shared_ptr<QMRDBManager> db() const;
    void installWindowDefaults();

    QPointer<QMRLibraryWindowController> m_window;
    MyPreferences &m_prfs;
    std::function<std::shared_ptr<QMRDBManager>()> m_dbManager;
    velto::platform::NotificationCenter &m_center;
    velto::platform::TimerDriver &m_driver;
    Hooks m_hooks;
    QHash<qint64, std::shared_ptr<velto::platform::SerialQueue>> m_queues;
};
