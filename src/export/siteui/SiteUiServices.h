#pragma once

#include "library/QMRCatTreeItem.h"
#include "platform/Outcome.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QMRLibraryWindowController;
class QWidget;
class SiteExtensionStores;

// What the site panes and commands reach of the application: its folders, the definition
// stores and the preferences window. Registered at start-up; an unset hook leaves its step out.
struct SiteUiServices
{
    static SiteUiServices &shared();

    std::function<QString()> userThemesFolder;     // the user's site themes
    std::function<QString()> bundledThemesFolder;  // the themes among the resources
    std::function<QString()> shellExecuteLogsDir;  // "site_publish_logs"
    std::function<QString()> metadataFolder;       // the library's metadata folder
    std::function<QString()> libraryFolder;        // the library folder
    std::function<SiteExtensionStores *()> extensionStores;
    // The Site Extension pane on that category; the Library and Backup pane.
    std::function<void(const QMRCatTreeItem::Ptr &node)> openExtensionPreferences;
    std::function<void()> openLibraryAndBackupPreferences;
    // The desktop: opening an address or file, showing an item in the file manager, a terminal.
    std::function<bool(const QUrl &url)> openUrl;
    std::function<bool(const QString &path)> revealInFileManager;
    std::function<velto::platform::Outcome(const QString &folder)> openTerminal;
    // Runs a sidebar command ("Build Site", "Preview Site...", …) for a node through the
    // window's site commands.
    std::function<void(QMRLibraryWindowController *window, const QString &command, const QMRCatTreeItem::Ptr &node)>
        runSiteCommand;
    // Help pages of ours ("How to use the Theme", comment and share code, publish scripts).
    std::function<QUrl(const QString &page)> helpPageURL;

    // The hooks with the desktop defaults filled in where unset.
    bool openUrlOrDesktop(const QUrl &url) const;
    bool revealOrDesktop(const QString &path) const;
    QString folder(const std::function<QString()> &hook) const { return hook ? hook() : QString(); }

    // The dialogs' error alert: "Error:" with the text and one "OK" button, modal.
    static void alertWithMessage(QWidget *parent, const QString &message);
};
