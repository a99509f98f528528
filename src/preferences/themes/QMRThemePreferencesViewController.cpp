/*
 * Shows the light and dark themes as two tabs of selectable grids and lets the user create, edit,
 * rename, delete and import theme files. Picking a grid item writes the theme name to the
 * preferences, and a preference change made elsewhere comes back through an observer that moves
 * the selection. The file actions share one course: check the name and whether the editing window
 * is open, change the file, update the preference where the current theme changes, then call
 * reloadThemesData. Reloading reads the themes on a background queue and hands them to the grids
 * on the main one, with a generation number per grid to discard stale reads.
 */
#include "preferences/themes/QMRThemePreferencesViewController.h"

#include "editor/controller/QMREditorVC.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "preferences/themeeditor/QMREditThemeWindowController.h"
#include "preferences/themes/QMRThemeCollectionViewItem.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QInputDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using velto::platform::Dispatch;
using velto::platform::Files;
using velto::platform::localizedString;

namespace {

// Includes the dot, as it is appended to a bare theme name; the import code compares suffixes
// without it.
constexpr const char *kThemeExtension = ".veltotheme";
constexpr const char *kLightFallback = "Yosemite";
constexpr const char *kDarkFallback = "Tomorrow";

// Joins folder and name as they are, so "Ocean" becomes "Ocean.veltotheme" in that folder. The
// name has to pass themeNameProblem first, or a separator in it could lead out of the folder.
QString themeFile(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name + QLatin1String(kThemeExtension));
}

} // namespace

QMRThemePreferencesViewController::QMRThemePreferencesViewController(QWidget *parent)
    : QMRBasePreferencesViewController(parent)
{
}

QMRThemePreferencesViewController::~QMRThemePreferencesViewController() = default;

QString QMRThemePreferencesViewController::toolbarItemLabel() const
{
    return localizedString("Themes");
}

QIcon QMRThemePreferencesViewController::toolbarItemImage() const
{
    return QIcon::fromTheme(QStringLiteral("preferences-desktop-color"), QIcon::fromTheme(QStringLiteral("color-management")));
}

// An editor set on this object takes precedence over the application's shared window.
QMREditThemeWindowController *QMRThemePreferencesViewController::editThemeWC() const
{
    return m_editThemeWC ? m_editThemeWC : QMREditThemeWindowController::shared();
}

// The widgets are built on first appearance, not in the constructor, so the tab can be set only
// after viewDidLoad. The tab is chosen again on each appearance to follow the light or dark mode
// then in force.
void QMRThemePreferencesViewController::viewWillAppear()
{
    if (!m_loaded)
        viewDidLoad();
    m_tabView->setCurrentIndex(prfs().isDarkThemes() ? 1 : 0);
}

QString QMRThemePreferencesViewController::userFolder(bool isDark) const
{
    return (isDark ? QMRData::applicationThemesDarkUserCustomURL() : QMRData::applicationThemesLightUserCustomURL())
        .toLocalFile();
}

// Registers the observers first, then builds both tabs, then starts the first read. A notification
// that arrives in between finds no grid, which selectCurrentTheme tolerates.
void QMRThemePreferencesViewController::viewDidLoad()
{
    m_loaded = true;
    // An injected centre is used for the editor's save notification; the preference observer below
    // uses the default centre in either case.
    velto::platform::NotificationCenter &center = m_center ? *m_center : velto::platform::NotificationCenter::defaultCenter();
    QPointer<QMRThemePreferencesViewController> self(this);
    // The reload is queued on the main thread instead of running inside the post. The guarded
    // pointer is tested twice because the page may be destroyed before the notification or while
    // the queued call waits.
    m_savedObserver = velto::platform::ScopedObserver(
        center, center.addObserver(kQMREditingThemeDidSaveNotification, nullptr, [self](const velto::platform::Notification &) {
            if (self)
                Dispatch::mainAsync([self] {
                    if (self)
                        self->reloadThemesData();
                });
        }));
    // A theme chosen elsewhere (a menu) is shown selected in its grid.
    velto::platform::NotificationCenter &settingsCenter = velto::platform::NotificationCenter::defaultCenter();
    m_settingsObserver = velto::platform::ScopedObserver(
        settingsCenter,
        settingsCenter.addObserver(QString(kQMRPreferencesDidChangeNotification), &prfs(),
                                   [this](const velto::platform::Notification &note) {
                                       const QString key = note.userInfo.value(QString(kQMRPreferencesChangedPropertyKey)).toString();
                                       if (key == MyPreferencesKey::editorV4ThemeName)
                                           selectCurrentTheme(false);
                                       else if (key == MyPreferencesKey::editorV4DarkThemeName)
                                           selectCurrentTheme(true);
                                   }));
    auto *layout = new QVBoxLayout(this);
    m_tabView = new QTabWidget(this);
    m_tabView->addTab(buildTab(false), localizedString("preferences/tranLightTheme"));
    m_tabView->addTab(buildTab(true), localizedString("preferences/tranDarkTheme"));
    layout->addWidget(m_tabView);
    reloadThemesData();
}

// Builds one tab and records its grid and model in the light or dark members, which the rest of
// the class looks up by the same flag. Delegate and model are children of the grid and go with it.
QWidget *QMRThemePreferencesViewController::buildTab(bool isDark)
{
    auto *tab = new QWidget;
    auto *column = new QVBoxLayout(tab);
    auto *grid = new QListView(tab);
    grid->setViewMode(QListView::IconMode);
    grid->setResizeMode(QListView::Adjust);
    grid->setMovement(QListView::Static);
    grid->setSpacing(6);
    grid->setUniformItemSizes(true);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setItemDelegate(new QMRThemeCollectionViewItem(grid));
    auto *model = new ThemeGridModel(grid);
    grid->setModel(model);
    // Connected after setModel, because setModel gives the view a new selection model and a
    // connection to the earlier one would be lost. Keyboard moves arrive here as well as clicks,
    // so walking through the grid applies each theme passed.
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, isDark](const QModelIndex &current) {
                if (current.isValid())
                    selectThemeAtRow(isDark, current.row());
            });
    column->addWidget(grid, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // A push button with a menu draws its arrow beside the title, not over it.
    auto *customize = new QPushButton(localizedString("Customize Theme"), tab);
    // The button does not take ownership of the menu, which is a child of this page instead.
    customize->setMenu(buildMenu(isDark));
    row->addWidget(customize);
    column->addLayout(row);
    auto *note = new QLabel(localizedString("Preferences/Themes/tranSwitchThemesNote"), tab);
    note->setWordWrap(true);
    column->addWidget(note);
    (isDark ? m_darkCollectionView : m_lightCollectionView) = grid;
    (isDark ? m_darkModel : m_lightModel) = model;
    return tab;
}

QMenu *QMRThemePreferencesViewController::buildMenu(bool isDark)
{
    auto *menu = new QMenu(isDark ? QStringLiteral("customThemeDark") : QStringLiteral("customTheme"), this);
    const QString kind = isDark ? QStringLiteral("dark") : QStringLiteral("light");
    // The kind is filled in before the lookup, so the localization key is the whole phrase, such
    // as "Edit selected dark theme". The references captured here are used only while buildMenu
    // runs; each action keeps its own handler.
    const auto add = [&](const QString &title, const char *action, std::function<void()> run) {
        QAction *item = menu->addAction(localizedString(title.arg(kind)));
        // validateMenu recognises items by this tag and not by their translated title. Edit and
        // New carry the same tag, and neither is disabled there.
        item->setProperty("qmrAction", QByteArray(action));
        connect(item, &QAction::triggered, this, std::move(run));
    };
    add(QStringLiteral("Edit selected %1 theme"), "newThemeAction", [this, isDark] { editThemeWithIsDark(isDark); });
    add(QStringLiteral("Rename selected %1 theme"), "renameThemeAction", [this, isDark] { renameThemeAction(isDark); });
    add(QStringLiteral("New %1 theme by selected theme"), "newThemeAction", [this, isDark] { newThemeWithIsDark(isDark); });
    add(QStringLiteral("Import %1 theme..."), "importThemeAction",
        [this, isDark] { importThemeAction(isDark ? ImportDark : ImportLight); });
    menu->addSeparator();
    add(QStringLiteral("Delete selected %1 theme"), "deleteThemeAction", [this, isDark] { deleteThemeAction(isDark); });
    connect(menu, &QMenu::aboutToShow, this, [this, menu, isDark] { validateMenu(menu, isDark); });
    (isDark ? m_darkMenu : m_lightMenu) = menu;
    return menu;
}

void QMRThemePreferencesViewController::validateMenu(QMenu *menu, bool isDark)
{
    Q_UNUSED(isDark)
    const bool darkTab = m_tabView && m_tabView->currentIndex() == 1;
    const QString current = darkTab ? prfs().editorV4DarkThemeName() : prfs().editorV4ThemeName();
    // A built-in theme blocks Rename and Delete only. Edit stays enabled because it offers to make
    // a copy instead.
    const bool builtIn = checkIsSystemStyleByName(current);
    for (QAction *item : menu->actions()) {
        const QByteArray action = item->property("qmrAction").toByteArray();
        item->setEnabled(!(builtIn && (action == "renameThemeAction" || action == "deleteThemeAction")));
    }
}

// Refreshes both grids without blocking the interface. The names are gathered here, built-in
// themes before the user's own, and that order becomes the row order; the theme files are then
// read on a background queue.
void QMRThemePreferencesViewController::reloadThemesData()
{
    for (const bool isDark : {false, true}) {
        QStringList names = isDark ? QMRData::defaultThemeDarkLists() : QMRData::defaultThemeLightLists();
        names += QMRData::applicationThemesFetchThemeNamesByURL(QUrl::fromLocalFile(userFolder(isDark)));
        // Each read carries the number current when it began. If a save triggers read 5 while read
        // 4 is still loading, applyGrid drops 4 whichever finishes first, so older contents cannot
        // replace newer ones.
        const int generation = ++m_generation[isDark ? 1 : 0];
        QPointer<QMRThemePreferencesViewController> self(this);
        Dispatch::globalAsync([self, names, isDark, generation] {
            std::vector<ThemeGridModel::StylePtr> styles;
            for (const QString &name : names) {
                auto style = std::make_shared<QMRMarkdownHighlightStyle>();
                style->readStyleDataWithName(name);
                styles.push_back(std::move(style));
            }
            // The models feed live views, so the finished styles are handed over on the main
            // thread. The page may have been closed during the read, hence the check.
            Dispatch::mainAsync([self, styles = std::move(styles), isDark, generation]() mutable {
                if (self)
                    self->applyGrid(isDark, std::move(styles), generation);
            });
        });
    }
}

void QMRThemePreferencesViewController::applyGrid(bool isDark, std::vector<ThemeGridModel::StylePtr> styles,
                                                  int generation)
{
    // Only the newest read of a grid is shown.
    if (generation != m_generation[isDark ? 1 : 0])
        return;
    {
        // Replacing the rows can move the current item, and an unblocked signal would reach
        // selectThemeAtRow and write that row's theme to the preferences.
        const QSignalBlocker blocker(collectionView(isDark)->selectionModel());
        model(isDark)->setStyles(std::move(styles));
    }
    selectCurrentTheme(isDark);
    // Counts reads that reached a grid; discarded ones are left out. One reload normally adds two,
    // light and dark.
    ++m_gridReadCount;
}

// Makes the grid follow the preference, the reverse of selectThemeAtRow. Signals are blocked so
// that showing the choice is not taken for a new choice by the user.
void QMRThemePreferencesViewController::selectCurrentTheme(bool isDark)
{
    ThemeGridModel *gridModel = model(isDark);
    QListView *grid = collectionView(isDark);
    if (!gridModel || !grid)
        return;
    const QSignalBlocker blocker(grid->selectionModel());
    const QString current = isDark ? prfs().editorV4DarkThemeName() : prfs().editorV4ThemeName();
    for (int row = 0; row < gridModel->rowCount(); ++row) {
        if (gridModel->styleAt(row)->styleName() == current) {
            grid->selectionModel()->setCurrentIndex(gridModel->index(row), QItemSelectionModel::ClearAndSelect);
            grid->viewport()->update(); // the blocked selection signals do not repaint the grid
            return;
        }
    }
    // Reached when no row bears the chosen name, for example while a newly created theme is still
    // being read. With nothing selected, fetchSelectedStyleIsDark returns null and Rename and
    // Delete do nothing.
    grid->selectionModel()->clearSelection();
    grid->viewport()->update();
}

// Applies a row picked in the grid. The theme name is stored before the mode is switched, so when
// the mode changes the new name is already in place. Picking from the dark grid in light mode
// therefore also turns dark mode on, and the reverse.
void QMRThemePreferencesViewController::selectThemeAtRow(bool isDark, int row)
{
    const QMRMarkdownHighlightStyle *style = model(isDark)->styleAt(row);
    if (!style)
        return;
    MyPreferences &p = prfs();
    const QString name = style->styleName();
    if (isDark) {
        if (name == p.editorV4DarkThemeName())
            return;
        p.setEditorV4DarkThemeName(name);
        if (!p.isDarkThemes())
            p.setIsDarkThemes(true);
    } else {
        if (name == p.editorV4ThemeName())
            return;
        p.setEditorV4ThemeName(name);
        if (p.isDarkThemes())
            p.setIsDarkThemes(false);
    }
}

// The pointer is borrowed from the model, and a later applyGrid replaces the model's styles. Copy
// what is needed before opening a dialog or returning to the event loop.
const QMRMarkdownHighlightStyle *QMRThemePreferencesViewController::fetchSelectedStyleIsDark(bool isDark) const
{
    const QModelIndexList selected = collectionView(isDark)->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? nullptr : model(isDark)->styleAt(selected.first().row());
}

// Looks in both lists whatever the kind, so a light built-in name also counts as built-in on the
// dark side.
bool QMRThemePreferencesViewController::checkIsSystemStyleByName(const QString &name)
{
    return !name.isNull() && (QMRData::defaultThemeLightLists().contains(name) || QMRData::defaultThemeDarkLists().contains(name));
}

// Returns an empty string for a usable name, otherwise the message to show. "a/b", ".hidden" and
// "x..y" are refused, while "Solar 2.0" passes. An empty name passes too: New substitutes a
// default for it and Rename stops.
QString QMRThemePreferencesViewController::themeNameProblem(const QString &name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)) ||
        name.contains(QLatin1String("..")) || name.startsWith(QLatin1Char('.')))
        return localizedString("The theme name \"%1\" cannot be used: it may not contain \"/\", \"\\\" or \"..\" nor begin with \".\".")
            .arg(QString(name).replace(QChar(0), QLatin1Char('?')));
    // A null character in the name is shown as "?" in the message above.
    return {};
}

void QMRThemePreferencesViewController::showError(const QString &message)
{
    m_lastAlert = message;
    if (askConfirm || askThemeName)
        return; // driven by a test
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, window());
}

// True only for OK; Cancel and closing the box both count as refusal. The message is recorded
// before the question is asked, whichever way it is answered.
bool QMRThemePreferencesViewController::confirm(const QString &title, const QString &message)
{
    m_lastAlert = message;
    if (askConfirm)
        return askConfirm(title, message);
    QMessageBox box(QMessageBox::Information, title, title, QMessageBox::Ok | QMessageBox::Cancel, window());
    box.setInformativeText(message);
    box.setWindowModality(Qt::WindowModal);
    return box.exec() == QMessageBox::Ok;
}

// No value means the dialog was cancelled, which differs from an accepted empty text: New Theme
// turns the latter into "<name> copy" but abandons the action on a cancel.
std::optional<QString> QMRThemePreferencesViewController::askName(const QString &title)
{
    if (askThemeName)
        return askThemeName(title);
    QInputDialog dialog(window());
    dialog.setWindowTitle(title);
    dialog.setLabelText(localizedString("FillTheThemeNameMessage"));
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

// Returns true whenever the editing window is visible, whatever the user answers, and callers must
// then stop. OK merely brings that window to the front.
bool QMRThemePreferencesViewController::checkThemeEditingIsOpening()
{
    QMREditThemeWindowController *editor = editThemeWC();
    if (!editor || !editor->isVisible())
        return false;
    if (confirm(localizedString("Notice:"), localizedString("TheThemeUIStateOpening"))) {
        editor->raise();
        editor->activateWindow();
    }
    return true;
}

bool QMRThemePreferencesViewController::refuseBrokenTheme(const QMRMarkdownHighlightStyle &style)
{
    if (style.lastLoadError().isEmpty())
        return false;
    showError(style.lastLoadError());
    return true;
}

// Narrower than checkThemeEditingIsOpening: it stops Rename and Delete only for the theme being
// edited, whose file the editor would otherwise save back to under the old name.
bool QMRThemePreferencesViewController::refuseThemeOpenInEditor(const QString &name)
{
    QMREditThemeWindowController *editor = editThemeWC();
    if (!editor || !editor->isVisible() || editor->editThemeName() != name)
        return false;
    checkThemeEditingIsOpening();
    return true;
}

// Copies the current theme of this kind under a new name, makes the copy current and opens it in
// the editor. The base is loaded and checked before the name is asked for, so a broken theme is
// reported before the user types anything.
void QMRThemePreferencesViewController::newThemeWithIsDark(bool isDark)
{
    if (checkThemeEditingIsOpening())
        return;
    MyPreferences &p = prfs();
    const QString baseName = isDark ? p.editorV4DarkThemeName() : p.editorV4ThemeName();
    QMRMarkdownHighlightStyle style;
    style.readStyleDataWithName(baseName);
    if (refuseBrokenTheme(style))
        return;
    const std::optional<QString> typed = askName(localizedString("New Theme"));
    if (!typed)
        return;
    QString name = typed->trimmed();
    if (name.isEmpty())
        name = QStringLiteral("%1 copy").arg(baseName);
    if (const QString problem = themeNameProblem(name); !problem.isEmpty()) {
        showError(problem);
        return;
    }
    // The returned name may differ from the typed one, so the file, the preference and the editor
    // must all use this value.
    name = QMRData::fetchThemeUniqueNameWithName(name);
    const QString folder = userFolder(isDark);
    QDir().mkpath(folder);
    const velto::platform::Outcome written = Files::writeAtomically(themeFile(folder, name), style.themeToStringContent().toUtf8());
    if (!written) {
        showError(localizedString("The theme \"%1\" could not be written: %2").arg(name, written.error()));
        return;
    }
    // Set only after the file is written; a failed write returns above and leaves the former theme
    // chosen.
    if (isDark)
        p.setEditorV4DarkThemeName(name);
    else
        p.setEditorV4ThemeName(name);
    reloadThemesData();
    QString error;
    // The editor loads the theme by name from its file, so it need not wait for the grid reload
    // just started.
    if (!editThemeWC()->editingThemeWithName(name, &error))
        showError(error);
}

void QMRThemePreferencesViewController::editThemeWithIsDark(bool isDark)
{
    if (checkThemeEditingIsOpening())
        return;
    const QString name = isDark ? prfs().editorV4DarkThemeName() : prfs().editorV4ThemeName();
    if (checkIsSystemStyleByName(name)) {
        // Built-in themes are not edited in place. OK continues with newThemeWithIsDark, which
        // copies the same theme and opens the copy.
        if (confirm(localizedString("Info:"), localizedString("CanotEditBuiltInThemeNote")))
            newThemeWithIsDark(isDark);
        return;
    }
    QString error;
    if (!editThemeWC()->editingThemeWithName(name, &error))
        showError(error);
}

// Common first step of Rename and Delete. An empty URL means stop: nothing is selected, the theme
// has no user file, or it is open in the editor. The name is filled in only when a file is
// returned.
QUrl QMRThemePreferencesViewController::selectedUserThemeFile(bool isDark, QString *name)
{
    const QMRMarkdownHighlightStyle *style = fetchSelectedStyleIsDark(isDark);
    const QUrl file = style ? style->fetchCurrentCustomThemeFileURL() : QUrl();
    // The order matters: with no selection the URL is empty, so the null style is not
    // dereferenced.
    if (file.isEmpty() || refuseThemeOpenInEditor(style->styleName()))
        return {};
    *name = style->styleName();
    return file;
}

void QMRThemePreferencesViewController::renameThemeAction(bool isDark)
{
    QString oldName;
    const QUrl file = selectedUserThemeFile(isDark, &oldName);
    if (file.isEmpty())
        return;
    const std::optional<QString> typed = askName(localizedString("Rename Theme"));
    if (!typed)
        return;
    QString name = typed->trimmed();
    if (name.isEmpty() || name == oldName)
        return;
    if (const QString problem = themeNameProblem(name); !problem.isEmpty()) {
        showError(problem);
        return;
    }
    name = QMRData::fetchThemeUniqueNameWithName(name);
    // The target folder comes from the old file, so the theme stays in the folder it was in.
    const QString target = themeFile(QFileInfo(file.toLocalFile()).absolutePath(), name);
    const velto::platform::Outcome moved = Files::move(file.toLocalFile(), target);
    if (!moved) {
        showError(localizedString("The theme \"%1\" could not be renamed: %2").arg(oldName, moved.error()));
        return;
    }
    // Updated after the move succeeds, so the preference does not keep naming a file that is gone.
    if (isDark)
        prfs().setEditorV4DarkThemeName(name);
    else
        prfs().setEditorV4ThemeName(name);
    reloadThemesData();
}

void QMRThemePreferencesViewController::deleteThemeAction(bool isDark)
{
    QString name;
    const QUrl file = selectedUserThemeFile(isDark, &name);
    if (file.isEmpty())
        return;
    if (!confirm(localizedString("Delete Theme"),
                 localizedString("Are you sure to delete the theme \"%@\"? This operation cannot be undo.")
                     .replace(QLatin1String("%@"), name)))
        return;
    // The preference is touched only once the file is in the Trash; on failure the theme stays
    // both present and chosen.
    const velto::platform::Outcome recycled = Files::moveToTrash(file.toLocalFile());
    if (!recycled) {
        showError(localizedString("The theme \"%1\" could not be moved to the Trash: %2").arg(name, recycled.error()));
        return;
    }
    // The deleted name can no longer be loaded, so the choice falls back to a fixed theme of the
    // same kind.
    if (isDark)
        prfs().setEditorV4DarkThemeName(QString::fromLatin1(kDarkFallback));
    else
        prfs().setEditorV4ThemeName(QString::fromLatin1(kLightFallback));
    reloadThemesData();
}

void QMRThemePreferencesViewController::importThemeAction(int tag)
{
    const bool isDark = tag == ImportDark;
    QStringList paths;
    if (chooseImportFiles) {
        paths = chooseImportFiles(isDark);
    } else {
        QFileDialog panel(window(), localizedString("ImportThemeNotes"));
        panel.setFileMode(QFileDialog::ExistingFiles);
        panel.setNameFilter(QStringLiteral("*.veltotheme *.css"));
        panel.setLabelText(QFileDialog::Accept, localizedString("Import"));
        panel.setWindowModality(Qt::WindowModal);
        if (panel.exec() == QDialog::Accepted)
            paths = panel.selectedFiles();
    }
    if (paths.isEmpty())
        return;
    // Stays false when no name clashes. The loop stops at the first clash, so the user is asked
    // once and the answer covers the whole batch: of five files with two clashes, one question is
    // shown.
    bool overwrite = false;
    for (const QString &path : std::as_const(paths)) {
        if (!QMRData::checkThemeNameIsExisting(QFileInfo(path).completeBaseName()).isEmpty()) {
            if (askOverwrite) {
                overwrite = askOverwrite();
            } else {
                QMessageBox box(QMessageBox::Information, localizedString("Info:"), localizedString("Info:"),
                                QMessageBox::Yes | QMessageBox::No, window());
                box.setInformativeText(localizedString("IsOverwriteExistingThemeByImportedThemes"));
                box.setWindowModality(Qt::WindowModal);
                overwrite = box.exec() == QMessageBox::Yes;
            }
            break;
        }
    }
    doInputThemesWithTag(tag, paths, overwrite);
}

// Imports each file on its own: a failure is noted and the loop moves on, so one bad file does not
// stop the rest. Theme files are copied byte for byte, while style sheets are wrapped in a theme
// built from the current one.
void QMRThemePreferencesViewController::doInputThemesWithTag(int tag, const QStringList &paths, bool isOverwrite)
{
    const bool isDark = tag != ImportLight;
    QMRMarkdownHighlightStyle base;
    base.readStyleDataWithName(isDark ? prfs().editorV4DarkThemeName() : prfs().editorV4ThemeName());
    const QString folder = userFolder(isDark);
    QDir().mkpath(folder);
    QStringList failures;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString extension = info.suffix().toLower();
        // Folders, vanished files and other suffixes are skipped without a message. The suffix was
        // lowered, so "Theme.CSS" is accepted.
        if (!info.isFile() || (extension != QLatin1String("veltotheme") && extension != QLatin1String("css")))
            continue;
        QString name = info.completeBaseName();
        if (const QString problem = themeNameProblem(name); !problem.isEmpty()) {
            failures << problem;
            continue;
        }
        if (!isOverwrite)
            name = QMRData::fetchThemeUniqueNameWithName(name);
        const QString target = themeFile(folder, name);
        // The theme being replaced goes to the Trash, where it can be recovered. If that fails,
        // this file is skipped and the existing theme stays as it was.
        if (isOverwrite && QFileInfo::exists(target)) {
            const velto::platform::Outcome recycled = Files::moveToTrash(target);
            if (!recycled) {
                failures << localizedString("\"%1\" could not be moved to the Trash: %2").arg(target, recycled.error());
                continue;
            }
        }
        velto::platform::Outcome written = velto::platform::Outcome::success();
        if (extension == QLatin1String("veltotheme")) {
            written = Files::copy(path, target);
        } else {
            // A style sheet becomes a copy of the current theme with that preview CSS.
            base.setIsAutoGenCSS(false);
            base.setCssCustomContent(QMRData::readTextDetectingEncoding(path).value_or(QString()));
            // The base is reused across the batch, and each style sheet replaces the CSS set by
            // the one before it.
            written = Files::writeAtomically(target, base.themeToStringContent().toUtf8());
        }
        if (!written)
            failures << localizedString("\"%1\" could not be imported: %2").arg(info.fileName(), written.error());
    }
    // Runs even after failures, as some files may have been imported. The failures are then shown
    // together, one per line.
    reloadThemesData();
    if (!failures.isEmpty())
        showError(failures.join(QLatin1Char('\n')));
}
