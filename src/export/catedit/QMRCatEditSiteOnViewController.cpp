/*
 * Shows the stored settings of a static site and writes the edits back to the category's database
 * record. setCatData() switches the category and setupData() fills the controls from its record;
 * saveCatData() goes the other way. Building, rebuilding, changing the order, opening the advanced
 * settings and returning to an ordinary category each save first, so that they start from a record
 * holding the edits. Builds and previews are handed as named commands to a hook in SiteUiServices,
 * and start and end notices switch the build buttons.
 */
#include "export/catedit/QMRCatEditSiteOnViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "export/catedit/QMRCatEditSiteOffViewController.h"
#include "export/site/SiteOutputServices.h"
#include "export/siteui/SiteCommands.h"
#include "export/siteui/SiteUiServices.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/QMRLibraryWindowController.h"
#include "platform/Files.h"
#include "platform/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

using velto::platform::localizedString;

namespace {

// The theme cpCurrentThemeToNewAction() copies when the selected name has no folder among the
// user's or the bundled themes.
const QString kDefaultTheme = QStringLiteral("site-medium-like");

// Lists the theme names in a folder, sorted by name; each direct subfolder counts as one theme,
// and its contents are not checked.
QStringList themeFolders(const QString &folder)
{
    // QDir takes an empty path as the current directory, so without this test an unset folder
    // would list whatever lies there.
    if (folder.isEmpty())
        return {};
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Qt treats dot folders as hidden on Unix and leaves them out already; on Windows the name
    // alone does not hide them, so they are removed here.
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &name) { return name.startsWith(u'.'); }),
                names.end());
    return names;
}

// Finds the folder of one theme below the folder a hook returns. The result is empty when the hook
// is unset, the name is empty or no such directory exists, which lets callers try one place after
// another.
QString themeFolder(const std::function<QString()> &hook, const QString &name)
{
    const QString folder = hook ? hook() : QString();
    // An empty name must stop here: filePath() would return the themes folder itself, which passes
    // the isDir() test, and the copy would then take all the themes at once.
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(name);
    return QFileInfo(path).isDir() ? path : QString();
}

} // namespace

QMRCatEditSiteOnViewController::QMRCatEditSiteOnViewController(DbProvider dbManager,
                                                               velto::platform::NotificationCenter &center,
                                                               QWidget *parent)
    : QMRCatEditBaseViewController(std::move(dbManager), parent)
    , m_center(center)
    , m_tbName(new QLineEdit(this))
    , m_tbSiteName(new QLineEdit(this))
    , m_tbSiteURL(new QLineEdit(this))
    , m_tbSiteDes(new QLineEdit(this))
    , m_tbSiteOther(new QLineEdit(this))
    , m_tbSiteListTextNum(new QLineEdit(this))
    , m_tbSitePageSize(new QLineEdit(this))
    , m_tbBuildPath(new QLineEdit(this))
    , m_puOrderType(new QComboBox(this))
    , m_puSkinList(new QComboBox(this))
    , m_puDateformat(new QComboBox(this))
    , m_checkboxIsEnableMathJax(new QCheckBox(this))
    , m_btnBuildSite(new QPushButton(this))
    , m_btnClearAndRebuildSite(new QPushButton(this))
    , m_btnPreviewSite(new QPushButton(this))
    , m_tranSetToLibBtn(new QPushButton(this))
    , m_tranBtnChange(new QPushButton(this))
    , m_tranBtnShowInFinder(new QPushButton(this))
    , m_tranBtnReload(new QPushButton(this))
    , m_btnHowToUseTheTheme(new QPushButton(this))
    , m_tranAdvSetting(new QPushButton(this))
    , m_btnShareCodeHelp(new QPushButton(QStringLiteral("?"), this))
    , m_tranBtnEdit(new QToolButton(this))
{
    auto *layout = new QGridLayout(this);
    // Adds one labelled line to the grid: the label in column 0, the field in column 1 and up to
    // two buttons after it.
    auto row = [&](const char *key, QWidget *field, QWidget *extra = nullptr, QWidget *extra2 = nullptr) {
        // The row is read once, before anything is added, because rowCount() grows with the first
        // widget and the field would otherwise land below its label.
        const int at = layout->rowCount();
        auto *label = new QLabel(this);
        // The key is kept beside the label so that translateUI() can set the text again after a
        // language change.
        m_labels.append({label, QString::fromLatin1(key)});
        layout->addWidget(label, at, 0);
        layout->addWidget(field, at, 1);
        if (extra)
            layout->addWidget(extra, at, 2);
        if (extra2)
            layout->addWidget(extra2, at, 3);
    };
    row("CatEdit/tranName", m_tbName);
    row("CatEdit/tranSortBy", m_puOrderType);
    row("CatEdit/tranlbBuildPath", m_tbBuildPath, m_tranBtnChange, m_tranBtnShowInFinder);
    row("CatEdit/tranlbTheme", m_puSkinList, m_tranBtnReload, m_tranBtnEdit);
    row("CatEdit/tranDateFormat", m_puDateformat);
    row("CatEdit/tranlbSiteName", m_tbSiteName);
    row("CatEdit/tranlbSiteURL", m_tbSiteURL);
    row("CatEdit/tranSiteDes", m_tbSiteDes);
    row("CatEdit/tranOtherCode", m_tbSiteOther, m_btnShareCodeHelp);
    row("CatEdit/tranSiteListTextNum", m_tbSiteListTextNum);
    row("CatEdit/tranSitePageSize", m_tbSitePageSize);
    const int buttons = layout->rowCount();
    layout->addWidget(m_checkboxIsEnableMathJax, buttons, 1);
    layout->addWidget(m_btnHowToUseTheTheme, buttons, 2, 1, 2);
    auto *actions = new QHBoxLayout;
    for (QPushButton *button : {m_btnBuildSite, m_btnClearAndRebuildSite, m_btnPreviewSite, m_tranAdvSetting,
                                m_tranSetToLibBtn})
        actions->addWidget(button);
    layout->addLayout(actions, buttons + 1, 0, 1, 4);
    m_tbName->setMinimumWidth(260);
    // The path is for display only: setupData() shows the full path, and saveCatData() does not
    // write this field back.
    m_tbBuildPath->setReadOnly(true);
    // No build reads the flag: the box only shows it.
    m_checkboxIsEnableMathJax->setEnabled(false);
    // A click opens the menu at once; the button has no action of its own.
    m_tranBtnEdit->setPopupMode(QToolButton::InstantPopup);
    for (QLineEdit *field : {m_tbName, m_tbSiteName, m_tbSiteURL, m_tbSiteDes, m_tbSiteOther, m_tbSiteListTextNum,
                             m_tbSitePageSize})
        closePopoverOnReturn(field);
    translateUI();

    connect(m_btnBuildSite, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::buildSite);
    connect(m_btnClearAndRebuildSite, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::clearAndRebuildSite);
    connect(m_btnPreviewSite, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::previewSite);
    connect(m_tranBtnShowInFinder, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::showBuildPathInFinder);
    connect(m_tranBtnChange, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::changeBuildPath);
    connect(m_tranAdvSetting, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::openAdvacedSettingsAction);
    connect(m_tranSetToLibBtn, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::setToLibCategory);
    connect(m_tranBtnReload, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::reloadSkinList);
    connect(m_btnHowToUseTheTheme, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::howToUseTheThemeAction);
    connect(m_btnShareCodeHelp, &QPushButton::clicked, this, &QMRCatEditSiteOnViewController::commentAndShareCodeHelpBtn);
    // activated is emitted for a user's choice only, so selecting the stored order in setupData()
    // does not trigger a save.
    connect(m_puOrderType, &QComboBox::activated, this, &QMRCatEditSiteOnViewController::puOrderTypeChange);

    // Any site's build turns the build buttons off until it ends.
    m_observers.emplace_back(m_center, m_center.addObserver(kQMRTreeViewControllerBuildSiteWillStartNotification,
                                                            nullptr, [this](const auto &) { setBuildButtonsEnabled(false); }));
    m_observers.emplace_back(m_center, m_center.addObserver(kQMRTreeViewControllerBuildSiteEndNotification, nullptr,
                                                            [this](const auto &) { setBuildButtonsEnabled(true); }));
    // With no category set yet, this fills the pop-ups and the theme menu and leaves the text
    // fields empty; setCatData() runs it again with a record.
    setupData();
}

// Sets the texts of the labels, buttons and check box. The theme menu's entries are translated in
// setupData(), which rebuilds the menu, so a language change needs both calls to reach every text.
void QMRCatEditSiteOnViewController::translateUI()
{
    for (const auto &[label, key] : m_labels)
        label->setText(localizedString(key));
    m_tranSetToLibBtn->setText(localizedString("CatEdit/tranSetToLibBtn"));
    m_btnBuildSite->setText(localizedString("CatEdit/tranBtnBuildSite"));
    m_btnClearAndRebuildSite->setText(localizedString("CatEdit/tranBtnClearRebuild"));
    m_btnPreviewSite->setText(localizedString("CatEdit/tranBtnPerviewSite"));
    m_tranBtnChange->setText(localizedString("CatEdit/tranBtnChange"));
    m_tranBtnShowInFinder->setText(localizedString("CatEdit/tranBtnShowInFinder"));
    m_tranBtnReload->setText(localizedString("CatEdit/tranBtnReload"));
    m_tranBtnEdit->setText(localizedString("CatEdit/tranBtnEdit"));
    m_tbSiteURL->setPlaceholderText(localizedString("CatEdit/tranlbSiteURLHoder"));
    m_checkboxIsEnableMathJax->setText(localizedString("CatEdit/tranEnableLaTeX"));
    m_btnHowToUseTheTheme->setText(localizedString("How to use the Theme..."));
    m_tranAdvSetting->setText(localizedString("CatEdit/tranAdvSetting"));
}

// Ignores a null node and the node already shown. Setting the same node again therefore does not
// reload the record over text still being typed.
void QMRCatEditSiteOnViewController::setCatData(const Node &node)
{
    if (!node || node == catData())
        return;
    // The base class must hold the new node first, because setupData() reads it through catData().
    QMRCatEditBaseViewController::setCatData(node);
    setupData();
}

// Rebuilds the list from disk. Filling an emptied combo box selects its first item, so callers
// have to restore the selection by name afterwards.
void QMRCatEditSiteOnViewController::setupSkinList()
{
    const QSignalBlocker blocker(m_puSkinList);
    m_puSkinList->clear();
    const auto &ui = SiteUiServices::shared();
    for (const QString &name : themeFolders(ui.folder(ui.bundledThemesFolder)))
        m_puSkinList->addItem(name);
    const QStringList own = themeFolders(ui.folder(ui.userThemesFolder));
    if (!own.isEmpty()) {
        // The separator takes an index of its own: with two bundled themes and one of the user's,
        // the items are 0 and 1, the separator 2 and the user's theme 3. Its text is empty, which
        // saveCatData() checks for.
        m_puSkinList->insertSeparator(m_puSkinList->count());
        for (const QString &name : own)
            m_puSkinList->addItem(name);
    }
}

// Rebuilds the menu and pop-ups, then loads the record. It can run repeatedly; when no record is
// found, the text fields keep what they show.
void QMRCatEditSiteOnViewController::setupData()
{
    // A tool button does not own its menu, so the previous one is deleted here; otherwise each
    // call would leave another menu as a child of this pane.
    delete m_editSkinMenu;
    m_editSkinMenu = new QMenu(this);
    m_editSkinMenu->addAction(localizedString("Open custom Theme folder..."), this,
                              &QMRCatEditSiteOnViewController::showCustomThemeFolderAction);
    m_editSkinMenu->addAction(localizedString("Copy current Theme to new Theme..."), this,
                              [this] { cpCurrentThemeToNewAction(); });
    m_tranBtnEdit->setMenu(m_editSkinMenu);
    QMRCatEditSiteOffViewController::setupOrderPopUp(m_puOrderType);
    setupSkinList();
    {
        const QSignalBlocker blocker(m_puDateformat);
        m_puDateformat->clear();
        for (const auto &format : dateFormatArray())
            m_puDateformat->addItem(format.first);
    }
    const auto db = dbManager();
    const auto record = catData() && db ? db->itemDBCatWithUUID(catData()->uuid) : nullptr;
    if (record) {
        m_tbName->setText(record->name);
        QMRCatEditSiteOffViewController::selectOrder(m_puOrderType, qint64(record->sortType));
        if (!record->siteSkinName.isEmpty()) {
            // The selection goes by name, as indexes shift when themes come and go. A stored theme
            // that is not in the list leaves the first item selected.
            const int index = m_puSkinList->findText(record->siteSkinName);
            if (index >= 0)
                m_puSkinList->setCurrentIndex(index);
        }
        if (!record->siteDateFormat.isEmpty()) {
            // The record holds the format's value while the pop-up lists titles, so the value is
            // translated here and back again in saveCatData().
            const int index = m_puDateformat->findText(dateFormatTitleByValue(record->siteDateFormat));
            if (index >= 0)
                m_puDateformat->setCurrentIndex(index);
        }
        m_tbSiteName->setText(record->siteName);
        m_tbSiteURL->setText(record->siteURL);
        m_tbSiteDes->setText(record->siteDes);
        m_tbSiteOther->setText(record->siteOther);
        m_tbSiteListTextNum->setText(QString::number(record->siteListTextNum));
        m_tbSitePageSize->setText(QString::number(record->sitePageSize));
        m_tbBuildPath->setText(record->siteBuildPath.isEmpty() ? QString() : fullBuildPath(record->siteBuildPath));
        m_checkboxIsEnableMathJax->setChecked(record->isEnableLaTeX);
    }
    SiteOutputServices *services = SiteOutputServices::shared();
    // A build that began before this pane existed sent its start notice too early for the
    // observers, so the state is asked for here. Without a category or output services the buttons
    // are on.
    setBuildButtonsEnabled(!(catData() && services && services->siteIsBuilding(catData()->uuid)));
}

void QMRCatEditSiteOnViewController::setBuildButtonsEnabled(bool enabled)
{
    for (QPushButton *button : {m_btnBuildSite, m_btnClearAndRebuildSite, m_btnPreviewSite})
        button->setEnabled(enabled);
}

// Applies the fields to a copy of the record and saves the copy only if a column differs. Returns
// false, with nothing written, when there is no category, database or record.
bool QMRCatEditSiteOnViewController::saveCatData()
{
    const auto db = dbManager();
    const auto stored = catData() && db ? db->itemDBCatWithUUID(catData()->uuid) : nullptr;
    if (!stored)
        return false;
    // The copy leaves the stored record untouched as the basis for the comparison below.
    QMRDBCat record = *stored;
    const bool nameChanged = record.name != m_tbName->text();
    record.name = m_tbName->text();
    // With nothing selected, currentData() would convert to 0 and overwrite the stored order.
    if (m_puOrderType->currentIndex() >= 0)
        record.sortType = m_puOrderType->currentData().toULongLong();
    if (m_puSkinList->currentIndex() >= 0 && !m_puSkinList->currentText().isEmpty())
        record.siteSkinName = m_puSkinList->currentText();
    if (m_puDateformat->currentIndex() >= 0)
        record.siteDateFormat = dateFormatValueByTitle(m_puDateformat->currentText());
    record.siteName = m_tbSiteName->text();
    record.siteURL = m_tbSiteURL->text();
    record.siteDes = m_tbSiteDes->text();
    record.siteOther = m_tbSiteOther->text();
    // toInt() gives 0 for empty or non-numeric text, and the stored length then stays: with 200
    // stored, "abc" keeps 200 and "150" replaces it.
    if (const int excerpt = m_tbSiteListTextNum->text().toInt(); excerpt != 0)
        record.siteListTextNum = excerpt;
    record.sitePageSize = m_tbSitePageSize->text().toInt();

    bool changed = false;
    // Comparing through the field list covers every column it names, so a further setting assigned
    // above needs no test of its own here.
    for (const QMRDBField &field : QMRDBCat::fieldList()) {
        if (field.get(*stored) != field.get(record)) {
            changed = true;
            break;
        }
    }
    if (changed)
        db->saveItemDBCat(record);
    // The node in memory is brought in line with the record before the notice goes out, so
    // observers that read either one find the new name.
    catData()->name = record.name;
    if (nameChanged)
        m_center.post(kQMRLibraryCategoryItemDidChangedNotification, nullptr,
                      {{QStringLiteral("uuid"), QVariant::fromValue<qint64>(record.uuid)}});
    return changed;
}

// Hands the command to the hook together with the library window and the category; without a hook
// or a category nothing happens.
void QMRCatEditSiteOnViewController::runSiteCommand(const QString &command)
{
    const auto &ui = SiteUiServices::shared();
    if (ui.runSiteCommand && catData())
        ui.runSiteCommand(winCtl(), command, catData());
}

void QMRCatEditSiteOnViewController::buildSite()
{
    saveCatData();
    runSiteCommand(QStringLiteral("Build Site"));
}

void QMRCatEditSiteOnViewController::clearAndRebuildSite()
{
    saveCatData();
    runSiteCommand(QStringLiteral("Clear & Rebuild Site"));
}

// Does not save first, unlike the build commands: pending edits stay in the fields until the next
// save.
void QMRCatEditSiteOnViewController::previewSite()
{
    runSiteCommand(QStringLiteral("Preview Site..."));
}

void QMRCatEditSiteOnViewController::showBuildPathInFinder()
{
    runSiteCommand(QStringLiteral("Open Build Path in Finder..."));
}

// The path is not edited in this pane; the library preferences are opened instead, and the field
// shows a new path only when setupData() next runs.
void QMRCatEditSiteOnViewController::changeBuildPath()
{
    if (const auto &open = SiteUiServices::shared().openLibraryAndBackupPreferences)
        open();
}

void QMRCatEditSiteOnViewController::openAdvacedSettingsAction()
{
    saveCatData();
    if (const auto &open = SiteUiServices::shared().openExtensionPreferences; open && catData())
        open(catData());
}

// Saves before posting, so that an observer reading the record finds the new order. The notice is
// sent even if nothing was saved, as when the same order is picked again.
void QMRCatEditSiteOnViewController::puOrderTypeChange()
{
    saveCatData();
    if (!catData())
        return;
    m_center.post(kQMRCatSortDidChangedNotification, nullptr,
                  {{QStringLiteral("sortType"), m_puOrderType->currentData()},
                   {QStringLiteral("uuid"), QVariant::fromValue<qint64>(catData()->uuid)}});
}

void QMRCatEditSiteOnViewController::setToLibCategory()
{
    // The edits must be in the record before the type changes, since changeCatType() also saves
    // the record and its notice announces the switch to the other mode.
    saveCatData();
    QMRCatEditSiteOffViewController::changeCatType(*this, QMRDBCat::CatTypeGeneral,
                                                   QMRCatEditSiteChangeCatTypeOffNotification, m_center);
}

// Reads the themes again and reselects the previous one by name; if it is gone, the first item
// stays selected.
void QMRCatEditSiteOnViewController::reloadSkinList()
{
    const QString selected = m_puSkinList->currentText();
    setupSkinList();
    const int index = m_puSkinList->findText(selected);
    if (index >= 0)
        m_puSkinList->setCurrentIndex(index);
}

void QMRCatEditSiteOnViewController::showCustomThemeFolderAction()
{
    const auto &ui = SiteUiServices::shared();
    const QString folder = ui.folder(ui.userThemesFolder);
    if (!folder.isEmpty())
        ui.openUrlOrDesktop(QUrl::fromLocalFile(folder));
}

QString QMRCatEditSiteOnViewController::cpCurrentThemeToNewAction()
{
    const auto &ui = SiteUiServices::shared();
    const QString userFolder = ui.folder(ui.userThemesFolder);
    if (userFolder.isEmpty())
        return {};
    QString name = m_puSkinList->currentIndex() >= 0 ? m_puSkinList->currentText() : QString();
    // The user's folder is searched first, so a user theme wins over a bundled one of the same
    // name.
    QString source = themeFolder(ui.userThemesFolder, name);
    if (source.isEmpty())
        source = themeFolder(ui.bundledThemesFolder, name);
    if (source.isEmpty()) {
        // The name changes along with the source, so the copy is named after the theme actually
        // copied.
        name = kDefaultTheme;
        source = themeFolder(ui.bundledThemesFolder, name);
    }
    if (source.isEmpty())
        return {};
    QString target = QDir(userFolder).filePath(QStringLiteral("%1 copy").arg(name));
    // Counts up until the name is free, files included: if "site-medium-like copy" and
    // "site-medium-like copy1" exist, the target becomes "site-medium-like copy2".
    for (qint64 number = 1; QFileInfo::exists(target); ++number)
        target = QDir(userFolder).filePath(QStringLiteral("%1 copy%2").arg(name).arg(number));
    // The user's folder may not exist before the first copy; for an existing folder mkpath() does
    // nothing.
    QDir().mkpath(userFolder);
    if (!velto::platform::Files::copy(source, target))
        return {};
    ui.revealOrDesktop(target);
    // The pop-up is not refreshed here; the new theme appears in it when setupSkinList() next
    // runs.
    return target;
}

void QMRCatEditSiteOnViewController::howToUseTheThemeAction()
{
    const auto &ui = SiteUiServices::shared();
    if (ui.helpPageURL)
        ui.openUrlOrDesktop(ui.helpPageURL(QStringLiteral("how-to-use-the-site-theme.html")));
}

void QMRCatEditSiteOnViewController::commentAndShareCodeHelpBtn()
{
    const auto &ui = SiteUiServices::shared();
    if (ui.helpPageURL)
        ui.openUrlOrDesktop(ui.helpPageURL(QStringLiteral("velto-comment-and-share-help.html")));
}
