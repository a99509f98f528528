#pragma once

#include "foundation/web/QMRPlatformBaseHelper.h"
#include "platform/ScopedObserver.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QObject;
class QWidget;

// The desktop side of the application-wide platform object: the interface colours of the current
// editor theme (tab bar, document list, outline panel, tab border, editor background, text and
// level-1 headings), the translation of shortcut texts into menu shortcuts, ready-made menu items
// (font sets, PDF font sizes, separators, the search field's menu) and the value kinds of the
// application state archive.
//
// Installed at launch with QMRPlatformBaseHelper::setShared; setupInitData() runs once before any
// window shows. The colours change only through updateStyleInfo(): at set-up, when the appearance
// or either theme name changes, and when an edited theme is saved.
//
// Threading: main thread only.
class QMRmacOSHelper : public QMRPlatformBaseHelper
{
public:
    // What the colours are taken from: one editor theme, read by name.
    struct ThemeColors
    {
        // Whether the theme has a level-1 heading style (a theme without one changes nothing).
        bool hasH1Style = false;
        QColor bgColor;
        QColor color;
        QColor h1Color;
        QColor macOSAppTabBgColor;
        QColor macOSApp2ColBgColor;
        QColor macOSAppOutlineViewBgColor;
        QColor macOSAppTabBorderColor;
    };
    using ThemeReader = std::function<std::optional<ThemeColors>(const QString &themeName)>;

    // The recent-searches template's tags.
    static constexpr int kSearchRecentsTitleMenuItemTag = 1000;
    static constexpr int kSearchRecentsMenuItemTag = 1001;
    static constexpr int kSearchClearRecentsMenuItemTag = 1002;
    static constexpr int kSearchNoRecentsMenuItemTag = 1003;

    // `reader` defaults to the highlighting layer's theme style.
    explicit QMRmacOSHelper(MyPreferences &prfs, ThemeReader reader = {});
    ~QMRmacOSHelper() override;

    // The installed instance, or null while none is.
    static QMRmacOSHelper *sharedIfInstalled();

    void setupInitData() override;
    void preferencesDidChangeNotification(const QString &changedKey) override;
    void editingThemeDidSaveNotification() { updateStyleInfo(); }
    void updateStyleInfo();
    // How many times the theme was read (diagnostics and tests).
    int styleReadCount() const { return m_styleReadCount; }

    // ---- colours ----
    QColor macOSAppTabBgColor() const;
    QColor macOSApp2ColBgColor() const;
    QColor macOSAppOutlineViewBgColor() const;
    QColor macOSAppTabBorderColor() const;
    QColor editorBGColor() const { return m_editorBGColor; }
    QColor editorTextColor() const { return m_editorTextColor; }
    QColor editorH1Color() const { return m_editorH1Color; }
    // The application's named colours ("theme-macOSAppTabBgColor", ...) in the current appearance.
    QColor namedColor(const QString &name) const;

    bool isAppStateDataFileExist() const { return m_isAppStateDataFileExist; }
    void setIsAppStateDataFileExist(bool exists) { m_isAppStateDataFileExist = exists; }

    // ---- theme editing ----
    void setEditingThemeHandler(std::function<void(const QString &name)> handler) { m_editingTheme = std::move(handler); }
    void editingThemeWithName(const QString &name);
    // The application's one theme editing window, made on first use by the preferences subsystem,
    // which registers the provider (and the default editing handler) at start-up.
    static void setEditThemeWCProvider(std::function<QWidget *()> provider);
    static void setDefaultEditingThemeHandler(std::function<void(const QString &name)> handler);
    QWidget *editThemeWC() const;

    // ---- shortcuts and menu items ----
    // Sets the item's shortcut from a text such as "cmd+sft+7" (see applyShortcutString).
    void setupShortcutByString(const QString &text, QAction *item) { applyShortcutString(text, item); }
    // A text of fewer than two "+" parts leaves the item unchanged; otherwise the item's shortcut
    // is replaced (with none when the text names no key). Shift with a digit also answers to the
    // character a US keyboard gives for it, which is what the key event reports.
    static void applyShortcutString(const QString &text, QAction *item);
    QList<QAction *> editorDefaultMutilFontsMenuItems(QObject *parent) const;
    QList<QAction *> editorUserMutilFontsMenuItems(QObject *parent) const;
    static QList<QAction *> exportPDFFontSizeMenuItems(QObject *parent);
    // The search field's menu: "Recent Searches", the placeholder of one recent search, a
    // separator, "Clear Recent Searches" and "Enter Key to Add Recent Search".
    static QMenu *buildSearchMenuTemplate(QObject *parent);
    // Fills `menu` from the template for the given recent searches: one item per search in place
    // of the placeholder, the title and the clear item only with searches, the hint without.
    static void fillSearchMenu(QMenu *menu, const QStringList &recents, const std::function<void(const QString &)> &pick,
                               const std::function<void()> &clear);
    static QAction *separatorMenuItemWithIndentationLevel(int level, QObject *parent);
    // A title indented by `level` steps.
    static QString indentedTitle(const QString &title, int level);
    // The value kinds the application state archive holds.
    static QStringList secureCodingClassAppStateData();

private:
    QList<QAction *> fontSetItems(const QVariantList &fontSets, QObject *parent) const;

    ThemeReader m_reader;
    QColor m_macOSAppTabBgColor;
    QColor m_macOSApp2ColBgColor;
    QColor m_macOSAppOutlineViewBgColor;
    QColor m_macOSAppTabBorderColor;
    QColor m_editorBGColor;
    QColor m_editorTextColor;
    QColor m_editorH1Color;
    bool m_isAppStateDataFileExist = false;
    bool m_prfsIsDarkTheme = false;
    QString m_prfsEditorThemeName;
    QString m_prfsDarkEditorThemeName;
    int m_styleReadCount = 0;
    std::function<void(const QString &)> m_editingTheme;
    velto::platform::ScopedObserver m_themeSavedObserver;
};
