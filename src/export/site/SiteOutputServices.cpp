/*
 * Works out the folder that built sites go to and limits what may be opened from it. Each request
 * reads the bookmark afresh, so a changed setting or a vanished folder takes effect at the next
 * call. Opening compares canonical paths with that root before the URL reaches m_openUrl. The
 * building flags are separate state, held only in memory.
 */
#include "export/site/SiteOutputServices.h"

#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Desktop.h"

#include <QDir>
#include <QFileInfo>

namespace {

SiteOutputServices *g_shared = nullptr;

QUrl folderURL(const QString &path)
{
    // cleanPath() drops a trailing slash except on "/" itself, so the test avoids "//".
    QString clean = QDir::cleanPath(path);
    if (!clean.endsWith(QLatin1Char('/')))
        clean += QLatin1Char('/');
    return QUrl::fromLocalFile(clean);
}

} // namespace

SiteOutputServices::SiteOutputServices(MyPreferences &preferences, DefaultFolder defaultFolder, OpenUrl openUrl)
    : m_preferences(preferences)
    , m_defaultFolder(std::move(defaultFolder))
    , m_openUrl(std::move(openUrl))
{
    // Calling an empty std::function throws, so openSiteOutputURLInFinderWithURL() relies on this
    // default.
    if (!m_openUrl)
        m_openUrl = [](const QUrl &url) { return bool(velto::platform::Desktop::openUrl(url)); };
}

SiteOutputServices *SiteOutputServices::shared()
{
    return g_shared;
}

// The pointer is not owned: clear it before the object is destroyed.
void SiteOutputServices::setShared(SiteOutputServices *services)
{
    g_shared = services;
}

QUrl SiteOutputServices::libraryModeBuildSiteURL() const
{
    const QByteArray bookmark = m_preferences.bookmarkForMainLibraryBuildSiteURL();
    if (!bookmark.isEmpty()) {
        // Nothing grants access on this platform: the chosen folder is used while it exists
        // and can be written.
        const QUrl chosen = QMRLibraryHelper::urlWithBookmarkData(bookmark);
        const QFileInfo info(chosen.toLocalFile());
        if (chosen.isLocalFile() && info.isDir() && info.isWritable())
            return folderURL(info.absoluteFilePath());
    }
    const QUrl fallback = m_defaultFolder ? m_defaultFolder() : QUrl();
    if (!fallback.isLocalFile())
        return QUrl();
    // Creates the folder on disk, although the method is const.
    QDir().mkpath(fallback.toLocalFile());
    return folderURL(fallback.toLocalFile());
}

bool SiteOutputServices::openSiteOutputURLInFinderWithURL(const QUrl &url) const
{
    const QString root = QFileInfo(libraryModeBuildSiteURL().toLocalFile()).canonicalFilePath();
    const QString target = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // canonicalFilePath() is empty for a missing path and follows links. The added slash keeps
    // root "/out" from accepting "/out-old".
    if (!url.isLocalFile() || root.isEmpty() || target.isEmpty() ||
        (target != root && !target.startsWith(root + QLatin1Char('/'))))
        return false;
    return m_openUrl(QUrl::fromLocalFile(target));
}

void SiteOutputServices::setSiteIsBuilding(bool isBuilding, std::optional<qint64> catUUID)
{
    if (!catUUID)
        return;
    // A flag, not a counter: one false undoes several true.
    m_dicSiteBuildingState.insert(*catUUID, isBuilding ? 1 : 0);
}

bool SiteOutputServices::siteIsBuilding(std::optional<qint64> catUUID) const
{
    return catUUID && m_dicSiteBuildingState.value(*catUUID, 0) > 0;
}
