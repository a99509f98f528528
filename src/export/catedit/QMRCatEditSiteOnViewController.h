#pragma once

#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

// The settings popover of a static site: name, document order, theme, date format, site name,
// address, description, other code, excerpt length and page size; it builds, rebuilds and
// previews the site and turns it back into an ordinary category. Its build buttons are off while
// any site is being built.
class QMRCatEditSiteOnViewController : public QMRCatEditBaseViewController
{
    Q_OBJECT

public:
    explicit QMRCatEditSiteOnViewController(DbProvider dbManager = {},
                                            velto::platform::NotificationCenter &center =
                                                velto::platform::NotificationCenter::defaultCenter(),
                                            QWidget *parent = nullptr);

    void translateUI();
    void setCatData(const Node &node) override;
    void setupData();
    // Writes the fields into the record and saves it when a column changed; posts the
    // category-changed notice when the name changed. True when saved.
    bool saveCatData();
    bool viewWillClose() override { return saveCatData(); }

    void buildSite();
    void clearAndRebuildSite();
    void previewSite();
    void showBuildPathInFinder();
    void changeBuildPath();
    void openAdvacedSettingsAction();
    void puOrderTypeChange();
    // Saves the pending edits, then makes the category an ordinary one.
    void setToLibCategory();
    void reloadSkinList();
    void showCustomThemeFolderAction();
    // Copies the selected theme (else "site-medium-like") to "<name> copy", "<name> copy1", …
    // in the user's themes folder and shows it; the new folder, empty on failure.
    QString cpCurrentThemeToNewAction();
    void howToUseTheThemeAction();
    void commentAndShareCodeHelpBtn();

    // The themes: the bundled ones, a separator, the user's (folders not starting with ".").
    void setupSkinList();
    void setBuildButtonsEnabled(bool enabled);

    QLineEdit *tbName() const { return m_tbName; }
    QComboBox *puOrderType() const { return m_puOrderType; }
    QComboBox *puSkinList() const { return m_puSkinList; }
    QComboBox *puDateformat() const { return m_puDateformat; }
    QLineEdit *tbSiteName() const { return m_tbSiteName; }
    QLineEdit *tbSiteURL() const { return m_tbSiteURL; }
    QLineEdit *tbSiteDes() const { return m_tbSiteDes; }
    QLineEdit *tbSiteOther() const { return m_tbSiteOther; }
    QLineEdit *tbSiteListTextNum() const { return m_tbSiteListTextNum; }
    QLineEdit *tbSitePageSize() const { return m_tbSitePageSize; }
    QLineEdit *tbBuildPath() const { return m_tbBuildPath; }
    QCheckBox *checkboxIsEnableMathJax() const { return m_checkboxIsEnableMathJax; }
    QPushButton *btnBuildSite() const { return m_btnBuildSite; }
    QPushButton *btnClearAndRebuildSite() const { return m_btnClearAndRebuildSite; }
    QPushButton *btnPreviewSite() const { return m_btnPreviewSite; }
    QPushButton *tranSetToLibBtn() const { return m_tranSetToLibBtn; }
    QToolButton *tranBtnEdit() const { return m_tranBtnEdit; }

private:
    void runSiteCommand(const QString &command);
    QLabel *addRow(const QString &objectName, QWidget *field);

    velto::platform::NotificationCenter &m_center;
    std::vector<velto::platform::ScopedObserver> m_observers;
    QLineEdit *m_tbName, *m_tbSiteName, *m_tbSiteURL, *m_tbSiteDes, *m_tbSiteOther, *m_tbSiteListTextNum,
        *m_tbSitePageSize, *m_tbBuildPath;
    QComboBox *m_puOrderType, *m_puSkinList, *m_puDateformat;
    QCheckBox *m_checkboxIsEnableMathJax;
    QPushButton *m_btnBuildSite, *m_btnClearAndRebuildSite, *m_btnPreviewSite, *m_tranSetToLibBtn, *m_tranBtnChange,
        *m_tranBtnShowInFinder, *m_tranBtnReload, *m_btnHowToUseTheTheme, *m_tranAdvSetting, *m_btnShareCodeHelp;
    QToolButton *m_tranBtnEdit;
    QMenu *m_editSkinMenu = nullptr;
    QList<QPair<QLabel *, QString>> m_labels;
};
