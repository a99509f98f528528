/*
 * Hosts a single web view inside a plain wrapper widget and loads local pages into it by file
 * name. The constructor creates the wrapper before calling windowDidLoad(), because webViewVC()
 * puts the view and its layout there on first use. The first page's name comes from a localisation
 * key, and each load goes through the folder check in helpDocumentLoadHelpDocByFileName().
 */
#include "app/resources/QMRHelpWindowController.h"

#include "app/resources/QMRWebViewVC.h"
#include "foundation/data/QMRData.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

using velto::platform::localizedString;

QMRHelpWindowController::QMRHelpWindowController(const QString &helpFolder, QWidget *parent, QMRWebViewPool *pool)
    : QWidget(parent, Qt::Window),
      m_helpFolder(helpFolder.isEmpty() ? QMRData::resourceFolderPath() + QStringLiteral("/help") : helpFolder),
      m_pool(pool)
{
    resize(900, 700);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_wrapView = new QWidget(this);
    layout->addWidget(m_wrapView);
    windowDidLoad();
}

QString QMRHelpWindowController::usageFileName()
{
    return localizedString("helpFileNameWithExt");
}

QString QMRHelpWindowController::markdownSyntaxFileName()
{
    return localizedString("helpFileNameMarkdownSyntax");
}

QMRWebViewVC *QMRHelpWindowController::webViewVC()
{
    // Later calls return the same view, so the wrapper gets its layout only once.
    if (!m_webViewVC) {
        m_webViewVC = new QMRWebViewVC(kWebViewKey, m_wrapView, m_pool);
        auto *layout = new QVBoxLayout(m_wrapView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_webViewVC);
    }
    return m_webViewVC;
}

void QMRHelpWindowController::windowDidLoad()
{
    setWindowTitle(localizedString("Usage Documentation"));
    webViewVC();
    helpDocumentLoadHelpDocByFileName(usageFileName());
}

void QMRHelpWindowController::helpDocumentLoadHelpDocByFileName(const QString &fileName)
{
    // Only names of files inside the help folder.
    const QString folder = QDir::cleanPath(m_helpFolder);
    // cleanPath() resolves ".." before the prefix test: with the folder "/r/help",
    // "../help2/a.html" becomes "/r/help2/a.html", which the slash at the end of the prefix keeps
    // out.
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + fileName);
    if (fileName.isEmpty() || !path.startsWith(folder + QLatin1Char('/')))
        return;
    webViewVC()->loadHTMLFileWithURL(QUrl::fromLocalFile(path), QUrl::fromLocalFile(folder + QLatin1Char('/')));
}
