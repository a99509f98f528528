#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class MyPreferences;

// The application's services for built sites: the root of every site's output folder, opening an
// output folder in the file manager, and the flags telling which sites are being built.
//
// The root is the folder chosen in the settings (`bookmarkForMainLibraryBuildSiteURL`) when it
// still names an existing, writable folder; else the default "Site" folder of the application's
// themes folder. Main thread only.
class SiteOutputServices
{
public:
    using DefaultFolder = std::function<QUrl()>;
    using OpenUrl = std::function<bool(const QUrl &url)>;

    // `defaultFolder` gives (and makes when missing) the default output folder; `openUrl` opens
    // a folder in the file manager (the desktop's by default).
    SiteOutputServices(MyPreferences &preferences, DefaultFolder defaultFolder, OpenUrl openUrl = {});

    // The services the application registered (none before start-up wiring).
    static SiteOutputServices *shared();
    static void setShared(SiteOutputServices *services);

    // The output root, as a folder URL ending with "/".
    QUrl libraryModeBuildSiteURL() const;
    // Opens a folder inside the output root; false when it lies elsewhere or cannot be opened.
    bool openSiteOutputURLInFinderWithURL(const QUrl &url) const;

    // Building flags by site category; a missing identifier is ignored (and never building).
    void setSiteIsBuilding(bool isBuilding, std::optional<qint64> catUUID);
    bool siteIsBuilding(std::optional<qint64> catUUID) const;

private:
    MyPreferences &m_preferences;
    DefaultFolder m_defaultFolder;
    OpenUrl m_openUrl;
    QHash<qint64, int> m_dicSiteBuildingState;
};
