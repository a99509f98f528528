/*
 * Tries a clicked link first as an existing local file and then as a library link, and stops at
 * the first kind that fits. Effects on the library, the file manager and the alert go through the
 * callbacks in Environment, which defaultEnvironment binds to the shared objects and a caller can
 * replace. An empty callback is skipped without changing the answer, except findArticle: without
 * it every document counts as missing.
 */
#include "app/resources/QMRInnerLinkHandler.h"

#include "app/AppWindows.h"
#include "app/resources/QMRAppResources.h"
#include "foundation/helpers/QMRCommon.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryBackLinkHelper.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Desktop.h"
#include "platform/Localization.h"

#include <QFileInfo>

QMRInnerLinkHandler::QMRInnerLinkHandler(Environment environment)
    : m_env(std::move(environment))
{
}

QMRInnerLinkHandler::Environment QMRInnerLinkHandler::defaultEnvironment(AppWindowSystem &windows)
{
    Environment env;
    env.windows = &windows;
    env.findArticle = [](qint64 uuid) -> std::shared_ptr<QMRDBArticle> {
        std::shared_ptr<QMRDBManager> manager = QMRLibraryHelper::shared().mainLibraryDBManager();
        return manager ? manager->itemDBArticleWithUUID(uuid) : nullptr;
    };
    env.addLinkFragment = [](qint64 uuid, const QString &fragment) {
        QMRLibraryBackLinkHelper::shared().addLinkFragmentWithArticleUUID(uuid, fragment);
    };
    env.revealInFileManager = [](const QString &path) { velto::platform::Desktop::revealInFileManager(path); };
    env.showInfoAlert = [](AppDocumentWindow *, const QString &message) {
        QMRCommon::showAlertWithMessage(message, QMRCommon::AlertInfo, nullptr);
    };
    return env;
}

qint64 QMRInnerLinkHandler::libraryLinkIdentifier(const QString &linkText)
{
    const QString rest = linkText.startsWith(kLibraryLinkScheme) ? linkText.mid(kLibraryLinkScheme.size()) : linkText;
    qsizetype digits = 0;
    // isDigit() also accepts decimal digits of other scripts; the range check limits the run to
    // ASCII 0 to 9.
    while (digits < rest.size() && rest.at(digits).isDigit() && rest.at(digits).unicode() < 128)
        ++digits;
    if (digits == 0)
        return 0;
    bool ok = false;
    const qint64 value = rest.left(digits).toLongLong(&ok);
    return ok ? value : 0; // an identifier that overflows is no identifier
}

bool QMRInnerLinkHandler::openInnerClickURL(const QUrl &url, AppDocumentWindow *windowController)
{
    if (url.isEmpty() || !windowController)
        return false;

    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        if (QMRAppResources::checkIsSupportedDocumentWithPath(path)) {
            if (windowController->isLibraryWindow()) {
                // A library window does not take the file into its own tabs, so the window system
                // picks the place.
                if (m_env.windows)
                    m_env.windows->openDocumentWithDisplay(QUrl::fromLocalFile(path), [](AppDocumentWindow *, bool) {});
            } else {
                windowController->addNewOrReplaceExternalTabByURL(QUrl::fromLocalFile(path), false, true);
            }
            return true;
        }
        if (m_env.revealInFileManager)
            m_env.revealInFileManager(path);
        return true;
    }

    const QString text = url.toString();
    if (!text.startsWith(kLibraryLinkScheme) || !windowController->isLibraryWindow())
        return false;
    const qint64 uuid = libraryLinkIdentifier(text);
    // Also catches the 0 that stands for a failed parse.
    if (uuid < kMinLibraryDocumentId)
        return false;
    if (!m_env.findArticle || !m_env.findArticle(uuid)) {
        if (m_env.showInfoAlert)
            m_env.showInfoAlert(windowController, velto::platform::localizedString("libraryDocNotfoundMsg"));
        // Counts as dealt with because the user has been told; false would make the caller try the
        // link again.
        return true;
    }
    // A link that ends in '#' records an empty fragment; one without '#' records nothing.
    const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
    if (hash >= 0 && m_env.addLinkFragment)
        m_env.addLinkFragment(uuid, text.mid(hash + 1));
    windowController->addNewOrReplaceLibraryTabByUUID(uuid, false, true);
    return true;
}
