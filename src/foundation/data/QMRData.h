#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QMRAuthFolderItem;

// The application's store of shared facts: per-user folders, theme folders, built-in lists and
// texts as class operations; the one instance (`shared()`) holds the authorised folders.
class QMRData
{
public:
    // Tests and tools make instances of their own; the application uses shared().
    QMRData();
    ~QMRData();
    QMRData(const QMRData &) = delete;
    QMRData &operator=(const QMRData &) = delete;

    static QMRData &shared();

    // ------------------------------------------------------------------------------------------
    // Application folders, theme folders and built-in texts
    // ------------------------------------------------------------------------------------------

    // The roots the folder operations build on. An empty root means "ask the platform":
    // application support ~/.local/share/Velto, caches ~/.cache/Velto, the XDG documents folder,
    // and the installed or build-tree resource folder (see resourceFolderPath()).
    struct FolderRoots
    {
        QString applicationSupport;
        QString caches;
        QString documents;
        QString resources;
    };
    // Replaces the roots and forgets every folder answer kept so far (start-up and tests).
    static void setFolderRoots(const FolderRoots &roots);
    // The application's own resource folder (holds assets/themes/...).
    static QString resourceFolderPath();

    // Folder URLs; an empty URL when the folder could not be determined or created.
    static QUrl applicationSupportDirURL();
    static QUrl applicationCacheDirURL();
    static QUrl applicationDocumentsDirURL();
    static QUrl applicationThemesDarkAppAssetURL();
    static QUrl applicationThemesLightAppAssetURL();
    static QUrl applicationThemesBaseCSSFileAssetURL();
    static QUrl applicationThemesDarkUserCustomURL();
    static QUrl applicationThemesLightUserCustomURL();

    static void createURLIfNotExist(const QUrl &folderURL);
    static void moveFileOrDirToTrashWithURL(const QUrl &url);

    static QStringList applicationThemesFetchThemeNamesByURL(const QUrl &folderURL);
    static QUrl checkThemeNameIsExisting(const QString &themeName);
    static QString fetchThemeUniqueNameWithName(const QString &themeName);

    static QStringList defaultFontNameLists();
    static QStringList defaultThemeLightLists();
    static QStringList defaultThemeDarkLists();

    QString tranVeltoStringToVeltoProString(const QString &text) const;
    QString fetchTitleWithContent(const QString &content) const;
    QString fetchWelcomeContent() const;

    // ------------------------------------------------------------------------------------------
    // Authorised folders
    // ------------------------------------------------------------------------------------------

    using AuthFolderList = QList<std::shared_ptr<QMRAuthFolderItem>>;

    AuthFolderList &allAuthFolders() { return m_allAuthFolders; }
    AuthFolderList &globalAuthFolders() { return m_globalAuthFolders; }

    bool authAddAuthFoldersWithURL(const QUrl &folderURL);
    bool authCheckURLIsInAuthFolders(const QUrl &url);
    void postAuthFolderDidChangedNotification();

private:
    void loadAuthFoldersIfNeeded();
    void loadGlobalAuthFoldersIfNeeded();
    void saveAuthFolders() const;

    AuthFolderList m_allAuthFolders;
    AuthFolderList m_globalAuthFolders;
};

// Posted (no sender, no user information) whenever the authorised-folder list changes.
inline const QString kQMRAuthFolderDidChangedNotification = QStringLiteral("kQMRAuthFolderDidChangedNotification");
