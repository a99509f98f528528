#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>

class QMRAuthFolderItem;
class QMRToolbarItemData;

// The application's store of shared facts: built-in tables and catalogues that every subsystem
// reads, the per-user folders, theme folders and built-in texts. The tables and folders are class
// operations; each group of operations lives in a source file of its own (QMRDataShortcuts.cpp,
// QMRDataToolbar.cpp, QMRDataFolders.cpp, QMRDataAuthFolders.cpp, ...). The one instance
// (`shared()`) holds the authorised folders.
class QMRData
{
public:
    // Tests and tools make instances of their own; the application uses shared().
    QMRData();
    ~QMRData();
    QMRData(const QMRData &) = delete;
    QMRData &operator=(const QMRData &) = delete;

    static QMRData &shared();

    // --- Command shortcut table (QMRDataShortcuts.cpp) ---

    // The shortcut schemes, one column of the table each.
    static constexpr const char *kShortcutSchemeVelto3 = "velto3";
    static constexpr const char *kShortcutSchemeVelto = "velto";
    static constexpr const char *kShortcutSchemeBear = "bear";

    // Every row of the table, in table order, as maps with the keys "tag" (unsigned number, the
    // command's menu tag), "key" (the command's name), "velto3", "velto" and "bear" (shortcut
    // strings; "" where that scheme has no shortcut). Built anew on each call.
    static QVariantList applicationShortcutData();

    // Menu tag → shortcut string of one scheme, for every row whose string in that scheme is not
    // empty. `config` names the scheme (a column key above); an empty or unknown name means the
    // "velto3" scheme, which is the one the application shows.
    static QMap<int, QString> applicationShortcutDicDataWithConfig(const QString &config = {});

    // --- Toolbar item catalogue (QMRDataToolbar.cpp) ---

    using ToolbarItem = std::shared_ptr<QMRToolbarItemData>;

    // Every descriptor of the catalogue under its identifier. Built on the first call and kept for
    // the life of the process, so every window shares the same descriptor objects (and therefore
    // their editing state). Main thread only.
    static const QMap<QString, ToolbarItem> &allToolbarData();

    // The descriptors of `identifiers`, in the given order; unknown identifiers are skipped and a
    // repeated identifier yields its descriptor again.
    static QList<ToolbarItem> toolbarDataWithIIDArr(const QStringList &identifiers);

    // The descriptor of `identifier`, or null when the catalogue has none.
    static ToolbarItem toolbarDataWithIID(const QString &identifier);

    // --- Application folders, theme folders and built-in texts (QMRDataFolders.cpp) ---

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

    // A text file's contents; the encoding from a byte-order mark, else UTF-8. Nothing when it is no regular file
    // (a pipe or device: never waited for), is over 256 MB, unreadable or no text in that encoding (cut short too).
    static std::optional<QString> readTextDetectingEncoding(const QString &path);

    QString tranVeltoStringToVeltoProString(const QString &text) const;
    QString fetchTitleWithContent(const QString &content) const;
    QString fetchWelcomeContent() const;

    // --- Authorised folders (QMRDataAuthFolders.cpp) ---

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
