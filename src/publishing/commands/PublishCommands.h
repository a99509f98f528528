#pragma once

#include "platform/ArchivableRecord.h"
#include "platform/ScopedObserver.h"
#include "publishing/services/QMRPublishingServiceItem.h"
#include "window/WindowPublishing.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class MyPreferences;
class QMRBasePublishingWindowController;
class QMRZNDocument;
class QWidget;

// What the publish commands need of their document window.
struct PublishWindowContext
{
    std::function<std::shared_ptr<QMRZNDocument>()> currentDocument;
    std::function<QWidget *()> window;
    // Saves every changed document; the completion gets the paths that failed.
    std::function<void(std::function<void(const QStringList &failures)>)> saveAllDocuments;
};

// The publish commands of one document window: a Publish menu item's service record becomes its
// publish sheet (made once per window and kept), a run-script for the terminal, or a WizNote mail.
//
// Sheets come from a registry by class name that the publishing services fill
// (registerSheet); a type whose sheet is not registered does nothing (logged once). A sheet posts
// its result notification with itself as the sender and "tag" 12 when it finished its work, 11 on
// Cancel; the window then ends it with done(1) for 12 and done(0) otherwise.
//
// Main thread only.
class PublishCommands : public QObject, public WindowPublishCommands
{
    Q_OBJECT

public:
    struct SheetEntry
    {
        // The result notification the sheet posts; empty for a sheet that ends itself.
        QString resultNotification;
        std::function<QMRBasePublishingWindowController *(QWidget *parent)> make;
    };

    static void registerSheet(const QString &className, SheetEntry entry);
    static void unregisterAllSheets();
    // The sheet class that serves a service type; empty for WizNote, run script and unknown types.
    static QString sheetClassForServiceType(quint64 type);
    // The window hook for the publishing settings (the application registers it).
    static void setOpenPublishingPreferences(std::function<void()> open);
    // Registers the window's factory so every document window gets its commands.
    static void install();

    PublishCommands(PublishWindowContext context, MyPreferences &prfs, QObject *parent = nullptr);
    ~PublishCommands() override;

    void publishDocumentToService(QObject *sender) override;
    void publishToServicesSettings(QObject *sender) override;
    void uploadLocalImagesToRemote(QObject *sender) override;

    void publishDocumentToServiceItem(const QMRPublishingServiceItemPtr &item);
    void publishDocumentToRunScripts(const QMRPublishingServiceItemPtr &item);
    void publishDocumentToWizNote(const QMRPublishingServiceItemPtr &item);

    // The sheet of the class, made, fed with the current document and observed on first use.
    QMRBasePublishingWindowController *sheet(const QString &className);

    // The folder of the run scripts ("site_publish_logs" in the application-support folder).
    static QString applicationShellExecuteLogsDir();
    // The terminal to open when no terminal command is set (Desktop::terminalCommandLine).
    static QString terminalProgram();

    // Arguments of the mail program for a WizNote mail (tests read them).
    QStringList lastMailArguments() const { return m_lastMailArguments; }

protected:
    virtual void showErrorAlert(const QString &message);
    // The run-script alert; answers whether the user chose not to see it again.
    virtual bool runScriptAlertDontShowAgain();
    virtual void launchTerminal();
    virtual bool startMailProgram(const QStringList &arguments);

private:
    void beginSheet(const QString &className, const QMRPublishingServiceItemPtr &item);
    void writeAndCopyRunScript(const QMRPublishingServiceItemPtr &item);

    PublishWindowContext m_context;
    MyPreferences &m_prfs;
    QHash<QString, QPointer<QMRBasePublishingWindowController>> m_sheets;
    std::vector<velto::platform::ScopedObserver> m_observers;
    QStringList m_lastMailArguments;
};
