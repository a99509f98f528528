#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class AppDocumentWindow;
class AppWindowSystem;
class QMRDBArticle;

// Follows a link clicked in a document's editor or preview (or an outline entry): an existing
// document file opens in the window's kind of window, any other existing file is shown in the
// file manager, and a library link ("zovazezi://<id>[#fragment]") in a library window opens that
// document in a new tab. Answers whether the link was dealt with; false leaves it to the caller.
//
// Threading: main thread only.
class QMRInnerLinkHandler
{
public:
    static inline const QString kLibraryLinkScheme = QStringLiteral("zovazezi://");
    static constexpr qint64 kMinLibraryDocumentId = 10000;

    struct Environment
    {
        AppWindowSystem *windows = nullptr;
        // The library document of an identifier (null when missing).
        std::function<std::shared_ptr<QMRDBArticle>(qint64 uuid)> findArticle;
        std::function<void(qint64 uuid, const QString &fragment)> addLinkFragment;
        std::function<void(const QString &path)> revealInFileManager;
        // The information alert on the window.
        std::function<void(AppDocumentWindow *window, const QString &message)> showInfoAlert;
    };

    explicit QMRInnerLinkHandler(Environment environment);
    // Over the main library, the shared back-link helper, the file manager and QMRCommon's alert.
    static Environment defaultEnvironment(AppWindowSystem &windows);

    bool openInnerClickURL(const QUrl &url, AppDocumentWindow *windowController);

    // The identifier a library link's text names: the digits at the start after the scheme, as a
    // 64-bit number; 0 without digits or when the digits overflow.
    static qint64 libraryLinkIdentifier(const QString &linkText);

private:
    Environment m_env;
};
