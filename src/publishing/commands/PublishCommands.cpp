/*
 * Carries out the publish commands of one document window. install() sets the factory that builds
 * an instance for a window, with callbacks for its document, its widget and saving. A chosen
 * service goes through publishDocumentToServiceItem(), which sends it to a publish sheet, a
 * generated shell script or a mail to WizNote. Sheets come from a registry shared by all windows,
 * but each window keeps the ones it has made. The registry has to be filled before a sheet is
 * asked for.
 */
#include "publishing/commands/PublishCommands.h"

#include "editor/document/QMRZNDocument.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "publishing/commands/PublishScript.h"
#include "publishing/sheets/PublishLocalImages.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMRWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace {

Q_LOGGING_CATEGORY(lcCommands, "velto.publishing.commands")

using Item = QMRPublishingServiceItem;

// The registry lives inside a function so that it is built on first use, whatever the order in
// which static objects are initialised.
QHash<QString, PublishCommands::SheetEntry> &sheetRegistry()
{
    static QHash<QString, PublishCommands::SheetEntry> registry;
    return registry;
}

std::function<void()> &openPreferencesHook()
{
    static std::function<void()> hook;
    return hook;
}

// This sheet belongs to no service type, so sheetClassForServiceType() does not name it and
// uploadLocalImagesToRemote() asks for it directly.
const QString kLocalImagesSheet = QStringLiteral("QMRLocalImagesUploadWindowController");

} // namespace

// A second registration under the same name replaces the first. Windows that have already made the
// sheet keep the one they have.
void PublishCommands::registerSheet(const QString &className, SheetEntry entry)
{
    sheetRegistry().insert(className, std::move(entry));
}

void PublishCommands::unregisterAllSheets()
{
    sheetRegistry().clear();
}

void PublishCommands::setOpenPublishingPreferences(std::function<void()> open)
{
    openPreferencesHook() = std::move(open);
}

// The names must match those given to registerSheet(). Types without a sheet, such as WizNote and
// RunScript, give an empty name, and the caller then opens nothing.
QString PublishCommands::sheetClassForServiceType(quint64 type)
{
    switch (type) {
    case Item::WordPress:
    case Item::MetaWeblog:
        return QStringLiteral("QMRPublishingToWordpressWindowController");
    case Item::WordPressCom:
        return QStringLiteral("QMRPublishingToWordpressCOMWindowController");
    case Item::Evernote:
    case Item::Yinxiang:
        return QStringLiteral("QMRPublishingToEvernoteWindowController");
    case Item::Blogger:
        return QStringLiteral("QMRPublishingToBloggerWindowController");
    case Item::Medium:
        return QStringLiteral("QMRPublishingToMediumWindowController");
    case Item::Tumblr:
        return QStringLiteral("QMRPublishToTumblrWindowController");
    case Item::SSPAI:
        return QStringLiteral("QMRPublishingToSSPAIWindowController");
    case Item::Yuque:
        return QStringLiteral("QMRPublishingToYuqueWindowController");
    case Item::Ghost:
        return QStringLiteral("QMRPublishingToGhostWindowController");
    default:
        return {};
    }
}

void PublishCommands::install()
{
    WindowPublishing::setFactory([](QMRBaseWindowController &window) -> std::unique_ptr<WindowPublishCommands> {
        PublishWindowContext context;
        // The three callbacks hold this plain pointer, and the commands keep a reference to the
        // window's preferences, so the commands must not outlive the window controller.
        QMRBaseWindowController *controller = &window;
        context.currentDocument = [controller] { return controller->theDoc(); };
        context.window = [controller]() -> QWidget * { return controller->window(); };
        context.saveAllDocuments = [controller](std::function<void(const QStringList &)> done) {
            // Reduces the save failures to their paths; an empty list means that no save failed.
            controller->saveAllDocumentWithCompletion([done](const QList<QMRBaseWindowController::SaveFailure> &failures) {
                QStringList paths;
                for (const auto &failure : failures)
                    paths.append(failure.path);
                done(paths);
            });
        };
        return std::make_unique<PublishCommands>(std::move(context), window.prfs());
    });
}

PublishCommands::PublishCommands(PublishWindowContext context, MyPreferences &prfs, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_prfs(prfs)
{
}

// Drops the observers before any other member is destroyed.
PublishCommands::~PublishCommands()
{
    m_observers.clear();
}

// Gives the window's sheet of that class, making it on first use. Null when nothing is registered
// or the factory made nothing; neither case is cached, so the next call tries again.
QMRBasePublishingWindowController *PublishCommands::sheet(const QString &className)
{
    if (auto existing = m_sheets.value(className))
        return existing;
    const auto it = sheetRegistry().constFind(className);
    if (it == sheetRegistry().cend() || !it->make) {
        // The set is shared by all windows, so a missing class is logged once per run and not at
        // each click.
        static QSet<QString> logged;
        if (!logged.contains(className)) {
            logged.insert(className);
            qCWarning(lcCommands) << "no publish sheet registered for" << className;
        }
        return nullptr;
    }
    QWidget *parent = m_context.window ? m_context.window() : nullptr;
    QMRBasePublishingWindowController *made = it->make(parent);
    if (!made)
        return nullptr;
    m_sheets.insert(className, made);
    if (auto document = m_context.currentDocument ? m_context.currentDocument() : nullptr)
        made->setDoc(document.get());
    if (!it->resultNotification.isEmpty()) {
        auto &center = velto::platform::NotificationCenter::defaultCenter();
        QPointer<QMRBasePublishingWindowController> guarded = made;
        // The sheet can be gone by the time the notification arrives, hence the guarded pointer. A
        // "tag" of 12 closes the sheet with result 1; another value, or a missing tag, which reads
        // as 0, closes it with 0.
        m_observers.emplace_back(center, center.addObserver(it->resultNotification, made,
                                                            [guarded](const velto::platform::Notification &n) {
                                                                if (!guarded)
                                                                    return;
                                                                const bool ok = n.userInfo.value(QStringLiteral("tag")).toInt() == 12;
                                                                guarded->done(ok ? 1 : 0);
                                                            }));
    }
    return made;
}

// Opens the sheet without blocking. The document is set again at each opening because a kept sheet
// may still hold the one from its last use, and sheet() sets it only on a new sheet.
void PublishCommands::beginSheet(const QString &className, const QMRPublishingServiceItemPtr &item)
{
    QMRBasePublishingWindowController *made = sheet(className);
    if (!made)
        return;
    if (item)
        made->setServiceItem(item);
    auto document = m_context.currentDocument ? m_context.currentDocument() : nullptr;
    made->setDoc(document.get());
    made->setWindowModality(Qt::WindowModal);
    made->open();
}

// The menu action carries the service as an archived record. A sender that is no action does
// nothing, and a record that gives no item stops in the next method.
void PublishCommands::publishDocumentToService(QObject *sender)
{
    auto *action = qobject_cast<QAction *>(sender);
    if (!action)
        return;
    publishDocumentToServiceItem(
        velto::platform::archivedRecord<QMRPublishingServiceItem>(action->data()));
}

void PublishCommands::publishDocumentToServiceItem(const QMRPublishingServiceItemPtr &item)
{
    if (!item)
        return;
    switch (item->serviceType()) {
    case Item::WizNote:
        publishDocumentToWizNote(item);
        return;
    case Item::RunScript: {
        // The script reads the file on disk, so open changes are saved first. Without a save
        // callback it runs on the file as it stands.
        if (!m_context.saveAllDocuments) {
            publishDocumentToRunScripts(item);
            return;
        }
        // Saving may finish after the window and its commands are gone, so the callback checks
        // before it touches them.
        QPointer<PublishCommands> self = this;
        m_context.saveAllDocuments([self, item](const QStringList &failures) {
            if (!self)
                return;
            if (!failures.isEmpty()) {
                // The script would run on the old file contents.
                self->showErrorAlert(velto::platform::localizedString("The document could not be saved, the script was not run: %1")
                                         .arg(failures.join(QStringLiteral(", "))));
                return;
            }
            self->publishDocumentToRunScripts(item);
        });
        return;
    }
    case Item::SSPAI:
        // An SSPAI item goes on to its sheet only with a blog id of 33; otherwise the user is
        // asked to add the service again.
        if (item->blogId() != 33) {
            showErrorAlert(velto::platform::localizedString("Please try to remove the SSPAI publish service and add it again."));
            return;
        }
        break;
    default:
        break;
    }
    const QString className = sheetClassForServiceType(item->serviceType());
    if (!className.isEmpty())
        beginSheet(className, item);
}

void PublishCommands::publishToServicesSettings(QObject *)
{
    if (openPreferencesHook())
        openPreferencesHook()();
}

void PublishCommands::uploadLocalImagesToRemote(QObject *)
{
    // The null item makes beginSheet() leave the sheet's service unset.
    beginSheet(kLocalImagesSheet, nullptr);
}

// Holds the written scripts and is also the folder the terminal is opened in.
QString PublishCommands::applicationShellExecuteLogsDir()
{
    return QDir(QMRData::applicationSupportDirURL().toLocalFile()).filePath(QStringLiteral("site_publish_logs"));
}

QString PublishCommands::terminalProgram()
{
    // value(0) gives an empty string instead of failing when no terminal command line is found.
    return velto::platform::Desktop::terminalCommandLine().value(0);
}

void PublishCommands::publishDocumentToRunScripts(const QMRPublishingServiceItemPtr &item)
{
    if (!item || item->serviceType() != Item::RunScript)
        return;
    writeAndCopyRunScript(item);
}

// Fills the service's script template, writes it to a file, puts the command that runs it on the
// clipboard and opens a terminal. The application does not run the script itself; the user pastes
// the command. Each failure before the clipboard step stops with an alert and leaves the clipboard
// as it was.
void PublishCommands::writeAndCopyRunScript(const QMRPublishingServiceItemPtr &item)
{
    auto document = m_context.currentDocument ? m_context.currentDocument() : nullptr;
    // A document that has not been saved has no local file address, and the template values below
    // need one.
    if (!document || !document->fileURL().isLocalFile()) {
        showErrorAlert(velto::platform::localizedString("Before to run the script, please save the document first!"));
        return;
    }
    const QString filePath = document->fileURL().toLocalFile();
    const QFileInfo info(filePath);
    QString title = document->documentTitleRemoveMark();
    if (title.isEmpty())
        title = QStringLiteral("untitled");
    // For "/home/me/notes/a.md" the folder is "/home/me/notes" and the name "a.md".
    const QHash<QString, QString> values{
        {QStringLiteral("filePath"), filePath},
        {QStringLiteral("fileDir"), info.absolutePath()},
        {QStringLiteral("fileName"), info.fileName()},
        {QStringLiteral("title"), title},
    };
    const PublishScript::Filled filled = PublishScript::fillTemplate(item->exString1(), values);
    // A refused placeholder stops here, before a file is written.
    if (!filled.ok()) {
        showErrorAlert(PublishScript::refusalMessage(filled.refusedPlaceholder));
        return;
    }
    QString scriptPath;
    const auto written = PublishScript::writeScriptFile(applicationShellExecuteLogsDir(),
                                                        PublishScript::scriptFileName(item->serviceKey()), filled.script,
                                                        &scriptPath);
    if (!written) {
        showErrorAlert(velto::platform::localizedString("The publish script could not be written: %1").arg(written.error()));
        return;
    }
    // Quoting keeps a path with spaces as one shell word, and the newline ends the command line.
    QApplication::clipboard()->setText(QStringLiteral("sh %1\n").arg(PublishScript::singleQuotedWord(scriptPath)));

    if (!m_prfs.isNotShowTheDocPublishScriptAlert()) {
        // The alert blocks until it is answered, so the terminal does not cover the paste
        // instructions before they are read.
        if (runScriptAlertDontShowAgain())
            m_prfs.setIsNotShowTheDocPublishScriptAlert(true);
    }
    // The window may close during the 100 ms delay, so the call is guarded.
    QPointer<PublishCommands> self = this;
    velto::platform::Dispatch::mainAfter(100, [self] {
        if (self)
            self->launchTerminal();
    });
}

bool PublishCommands::runScriptAlertDontShowAgain()
{
    QMessageBox box(m_context.window ? m_context.window() : nullptr);
    box.setIcon(QMessageBox::Information);
    box.setText(velto::platform::localizedString("Publish Script is Copyed to Pasteboard."));
    box.setInformativeText(velto::platform::localizedString(
        "Publish Script is copied to the clipboard. When the terminal is opened, please press Ctrl+Shift+V to paste "
        "it into the terminal to run the Publish Script..."));
    box.addButton(velto::platform::localizedString("OK"), QMessageBox::AcceptRole);
    QPushButton *dontShow =
        box.addButton(velto::platform::localizedString("OK, don't show this message again."), QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == dontShow;
}

void PublishCommands::launchTerminal()
{
    // A terminal command from the preferences is passed along; it is an empty string when none is
    // set.
    const auto opened = velto::platform::Desktop::openTerminal(
        applicationShellExecuteLogsDir(), m_prfs.store().value(QStringLiteral("terminalCommand")).toString());
    if (!opened)
        showErrorAlert(velto::platform::localizedString("No terminal program was found."));
}

// Returns at once with the alert still open, so the box lives on the heap and deletes itself when
// closed.
void PublishCommands::showErrorAlert(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Critical, velto::platform::localizedString("Error:"), message, QMessageBox::Ok,
                                m_context.window ? m_context.window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// True says that the program was started, not that a mail was sent. The arguments go over as a
// list without a shell, so spaces and quotes in them need no escaping.
bool PublishCommands::startMailProgram(const QStringList &arguments)
{
    return QProcess::startDetached(QStringLiteral("xdg-email"), arguments);
}

// Sends the document to the mail address held in the service key. With exNum1 equal to 1 the
// images are embedded in HTML that the user pastes into the mail; otherwise the text becomes the
// mail body and the images are attached.
void PublishCommands::publishDocumentToWizNote(const QMRPublishingServiceItemPtr &item)
{
    if (!item || item->serviceType() != Item::WizNote)
        return;
    auto document = m_context.currentDocument ? m_context.currentDocument() : nullptr;
    if (!document)
        return;
    const QString recipient = item->serviceKey();
    static const QRegularExpression space(QStringLiteral("\\s"));
    // The address is passed as a plain argument, so one that starts with "-" would be read as an
    // option of the mail program.
    if (recipient.isEmpty() || recipient.contains(space) || !recipient.contains(QLatin1Char('@')) ||
        recipient.startsWith(QLatin1Char('-'))) {
        showErrorAlert(velto::platform::localizedString("The mail address of the WizNote service is not valid: %1").arg(recipient));
        return;
    }
    const QString text = document->documentPureString();
    const QUrl base = document->previewMarkdownBaseURL();
    const bool pasteMode = item->exNum1() == 1;
    const QString baseFolder = base.toLocalFile();

    // The lazy groups stop at the first closing bracket, so two images on one line give two
    // matches. "![a](b.png)" captures "b.png".
    static const QRegularExpression image(QStringLiteral("\\!\\[.*?\\]\\((.*?)\\)"), QRegularExpression::CaseInsensitiveOption);
    QStringList attachments;
    QStringList matchTexts;
    QString html;
    qsizetype htmlFrom = 0;
    QMimeDatabase mimes;
    for (const QRegularExpressionMatch &match : image.globalMatch(text)) {
        const QString source = match.captured(1);
        if (source.isEmpty() || source.startsWith(QStringLiteral("http://")) || source.startsWith(QStringLiteral("https://")))
            continue;
        // Markdown links may be percent-encoded while file names are not: "my%20pic.png" becomes
        // "my pic.png".
        const QString decoded = QUrl::fromPercentEncoding(source.toUtf8());
        // Cleaning resolves ".." steps before the folder check: "/home/me/notes" with "../x.png"
        // gives "/home/me/x.png", which lies outside the folder.
        const QString path = QDir::cleanPath(baseFolder + QLatin1Char('/') + decoded);
        // Only image files of the document's own folders go out with the mail.
        if (!base.isLocalFile() || !QFileInfo(path).isFile() || !QMRBasePublishingWindowController::isPathInsideFolder(path, baseFolder) ||
            !PublishLocalImages::isImageFile(path))
            continue;
        if (pasteMode) {
            QFile file(path);
            // An unreadable image is skipped without moving htmlFrom, so its Markdown stays in the
            // next piece of escaped text.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            // htmlFrom marks the end of the text already copied. In "a ![x](p.png) b" the match
            // spans 2 to 13: "a " is copied, the image follows, htmlFrom becomes 13 and the last
            // piece is " b".
            html += text.mid(htmlFrom, match.capturedStart() - htmlFrom).toHtmlEscaped();
            // The type is taken from the file's bytes, not from its name.
            html += QStringLiteral("<img src=\"data:%1;base64,%2\">")
                        .arg(mimes.mimeTypeForData(bytes).name(), QString::fromLatin1(bytes.toBase64()));
            htmlFrom = match.capturedEnd();
        } else {
            attachments.append(path);
            matchTexts.append(match.captured(0));
        }
    }
    const QString subject = QStringLiteral("%1.md").arg(document->documentTitleRemoveMark());
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject};
    if (pasteMode) {
        html += text.mid(htmlFrom).toHtmlEscaped();
        // Line breaks are added after escaping, or the tags themselves would be escaped. The
        // Base64 data holds no newlines, so it is not cut.
        html.replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
        arguments << recipient;
        m_lastMailArguments = arguments;
        startMailProgram(arguments);
        // The clipboard takes ownership of the data object. Both forms are offered, so a target
        // that does not accept HTML still gets the Markdown text.
        auto *mime = new QMimeData;
        mime->setHtml(html);
        mime->setText(text);
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setMimeData(mime);
        return;
    }
    QString body = text;
    // Image references become numbered marks in the body. The number counts from 1 in the order of
    // the attachments, so the reader can tell which file belongs where.
    for (qsizetype k = 0; k < matchTexts.size(); ++k)
        body.replace(matchTexts.at(k), QStringLiteral("\n\n[Markdown Image %1]\n\n").arg(k + 1), Qt::CaseInsensitive);
    arguments << QStringLiteral("--body") << body;
    for (const QString &path : std::as_const(attachments))
        arguments << QStringLiteral("--attach") << path;
    // The recipient comes last, after all the options and their values.
    arguments << recipient;
    m_lastMailArguments = arguments;
    if (!startMailProgram(arguments))
        showErrorAlert(velto::platform::localizedString("The mail program (xdg-email) could not be started."));
}
