#pragma once

#include "preferences/themes/ThemeGridModel.h"
#include "window/preferences/QMRBasePreferencesViewController.h"

#include "platform/ScopedObserver.h"

#include <QStringList>

#include <functional>
#include <optional>

class QListView;
class QMenu;
class QMREditThemeWindowController;
class QPushButton;
class QTabWidget;
class QToolButton;

// The Themes pane: the editor theme of the light appearance (tab 0) and of the dark appearance
// (tab 1), each chosen in a grid of previews (built-in themes first, then the user's), and the
// user's own themes: new (a copy of the current theme), edit (in the theme editing window),
// rename, import (theme files or plain CSS) and delete. New, renamed and imported themes go to
// the user folder of the tab's appearance; built-in themes are never changed.
//
// Names are checked before any file is written: a name with "/", "\", a NUL, "..", or a leading
// "." is refused. A theme whose file is broken (it loaded the fallback) is neither edited nor
// copied. Every write, move and recycle is checked, and a failure is named.
class QMRThemePreferencesViewController : public QMRBasePreferencesViewController
{
    Q_OBJECT

public:
    enum ImportTag { ImportLight = 7, ImportDark = 8 };

    explicit QMRThemePreferencesViewController(QWidget *parent = nullptr);
    ~QMRThemePreferencesViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("ThemesPreferences"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    void viewWillAppear() override;

    // The editing window (the application's one by default).
    void setEditThemeWC(QMREditThemeWindowController *controller) { m_editThemeWC = controller; }
    QMREditThemeWindowController *editThemeWC() const;
    void setNotificationCenter(velto::platform::NotificationCenter *center) { m_center = center; }

    // Dialog hooks (tests answer them); unset, the pane shows window-modal dialogs.
    // The name sheet: the text typed, or nothing for Cancel.
    std::function<std::optional<QString>(const QString &title)> askThemeName;
    // A question with OK and Cancel: true for OK.
    std::function<bool(const QString &title, const QString &message)> askConfirm;
    std::function<QStringList(bool isDark)> chooseImportFiles;
    // The overwrite question of an import: true for Yes.
    std::function<bool()> askOverwrite;
    QString lastAlertMessage() const { return m_lastAlert; }

    void reloadThemesData();
    void newThemeWithIsDark(bool isDark);
    void editThemeWithIsDark(bool isDark);
    bool checkThemeEditingIsOpening();
    void renameThemeAction(bool isDark);
    void deleteThemeAction(bool isDark);
    void importThemeAction(int tag);
    void doInputThemesWithTag(int tag, const QStringList &paths, bool isOverwrite);
    static bool checkIsSystemStyleByName(const QString &name);
    // The text of why a theme name cannot be used, or empty when it can.
    static QString themeNameProblem(const QString &name);
    const QMRMarkdownHighlightStyle *fetchSelectedStyleIsDark(bool isDark) const;
    // Menu validation: rename and delete are off while the tab's current theme is built in.
    void validateMenu(QMenu *menu, bool isDark);
    void selectThemeAtRow(bool isDark, int row);

    QTabWidget *tabView() const { return m_tabView; }
    QListView *collectionView(bool isDark) const { return isDark ? m_darkCollectionView : m_lightCollectionView; }
    ThemeGridModel *model(bool isDark) const { return isDark ? m_darkModel : m_lightModel; }
    QMenu *commandMenu(bool isDark) const { return isDark ? m_darkMenu : m_lightMenu; }
    // How many grid reads have been applied (tests wait for it).
    int gridReadCount() const { return m_gridReadCount; }

private:
    void viewDidLoad();
    QWidget *buildTab(bool isDark);
    QMenu *buildMenu(bool isDark);
    void applyGrid(bool isDark, std::vector<ThemeGridModel::StylePtr> styles, int generation);
    // Selects the theme of the appearance's setting in its grid (no row when the grid lacks it).
    void selectCurrentTheme(bool isDark);
    void showError(const QString &message);
    bool confirm(const QString &title, const QString &message);
    std::optional<QString> askName(const QString &title);
    // Refuses (with the reason named) a theme whose file fell back to the built-in one.
    bool refuseBrokenTheme(const QMRMarkdownHighlightStyle &style);
    // Whether the visible editing window has the theme open (then it shows the notice).
    bool refuseThemeOpenInEditor(const QString &name);
    // The user file of the grid's selected theme (empty for none, a built-in theme, or one open
    // in the visible editor, which then shows its notice); `name` gets the theme's name.
    QUrl selectedUserThemeFile(bool isDark, QString *name);
    QString userFolder(bool isDark) const;

    bool m_loaded = false;
    QMREditThemeWindowController *m_editThemeWC = nullptr;
    velto::platform::NotificationCenter *m_center = nullptr;
    QTabWidget *m_tabView = nullptr;
    QListView *m_lightCollectionView = nullptr;
    QListView *m_darkCollectionView = nullptr;
    ThemeGridModel *m_lightModel = nullptr;
    ThemeGridModel *m_darkModel = nullptr;
    QMenu *m_lightMenu = nullptr;
    QMenu *m_darkMenu = nullptr;
    int m_generation[2] = {0, 0};
    int m_gridReadCount = 0;
    QString m_lastAlert;
    velto::platform::ScopedObserver m_savedObserver;
    velto::platform::ScopedObserver m_settingsObserver;
};
