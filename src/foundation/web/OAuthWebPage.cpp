/*
 * Leaves navigation to the decider given at construction and answers the engine's other requests
 * itself with a refusal.
 */
#include "foundation/web/OAuthWebPage.h"

#include <QWebEngineCertificateError>

OAuthWebPage::OAuthWebPage(QWebEngineProfile *profile, Decider decide, QObject *parent)
    : QWebEnginePage(profile, parent), m_decide(std::move(decide))
{
    connect(this, &QWebEnginePage::certificateError, this,
            [](QWebEngineCertificateError error) { error.rejectCertificate(); });
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
}

bool OAuthWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // With no decider set nothing loads; calling an empty std::function would throw.
    return m_decide ? m_decide(url, type, isMainFrame) : false;
}

QWebEnginePage *OAuthWebPage::createWindow(WebWindowType)
{
    // Null tells the engine that no page takes the new window, so its address is not loaded.
    return nullptr;
}

QStringList OAuthWebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}
