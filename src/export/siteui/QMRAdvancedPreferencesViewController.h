#pragma once

#include "export/site/QMRLibraryExtensionItem.h"
#include "library/QMRCatTreeItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ScopedObserver.h"
#include "platform/TimerDriver.h"
#include "window/preferences/QMRBasePreferencesViewController.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QMRDBManager;
class QMRDynamicControllListView;
class QMRNewExtensionWindowController;
class QMRNewSiteMenuWindowController;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class SitePublishScriptSection;

inline const QString kQMRSiteMenuTableViewDataType = QStringLiteral("kQMRSiteMenuTableViewDataType");

// The "Site Extension" pane of the preferences window: for one static site at a time (chosen at
// the top) the definitions of its site and document variables with import and export, the
// values of its site variables, its main menu (reordered by dragging), the image-upload service
// of its images and its publish script.
//
// Values are saved on every keystroke; the menu and the upload service on every change; the
// publish script shortly after typing stops.
class QMRAdvancedPreferencesViewController : public QMRBasePreferencesViewController
{
    Q_OBJECT

public:
    using Node = QMRCatTreeItem::Ptr;
    using MenuEntry = std::shared_ptr<QVariantMap>;

    // What the pane reads of the application; the defaults use the library tree, the library's
    // database and desktop dialogs; tests replace them.
    struct Hooks {
        std::function<void(std::function<void(const QList<Node> &topCategories)>)> fetchTopCategories;
        std::function<std::shared_ptr<QMRDBManager>()> dbManager;
        std::function<bool(const QString &message, const QString &info)> confirm;
        std::function<void(const QString &message, const QString &info)> alert;
        std::function<void(std::function<void(const QString &path)>)> chooseImportFile;
        std::function<void(const QString &proposedName, std::function<void(const QString &path)>)> chooseExportFile;
    };

    static constexpr qint64 kMaxImportBytes = 1024 * 1024;

    QMRAdvancedPreferencesViewController(MyPreferences &prfs,
                                         velto::platform::NotificationCenter &center =
                                             velto::platform::NotificationCenter::defaultCenter(),
                                         velto::platform::TimerDriver &driver = velto::platform::TimerDriver::mainLoop(),
                                         QWidget *parent = nullptr);
    ~QMRAdvancedPreferencesViewController() override;

    Hooks &hooks() { return m_hooks; }

    QString viewIdentifier() const override;
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    void viewWillAppear() override;
    void setCurrentCat(const std::shared_ptr<void> &catTreeItem) override;
    void setCurrentSite(const Node &node);
    Node currentCat() const { return m_currentCat.lock(); }

    void translateUI();
    // Refills the site chooser and reloads everything for the current site.
    void setupData();
    void siteChosen(int index);
    void updateListUI();
    void setupExtensionControlls();
    void saveExtensionControllValues();
    void setupSiteMenuContent();
    void saveSiteMenuContent();
    void setupSiteUploadImagesToData();
    void siteUploadImagesChangeAction(int index);

    // Definitions (kind 0 site variables, 1 document variables).
    void addNewExtensionAction(int kind);
    void editExtensionAction(int kind);
    void deleteExtensionAction(int kind);
    void importExtensionAction(int kind);
    void exportExtensionAction(int kind);
    // Imports the definitions of a JSON file; the number added, nothing when the file was refused.
    std::optional<int> importExtensionsFromFile(int kind, const QString &path);
    bool exportExtensionsToFile(int kind, const QString &path);

    void addNewSiteMenuAction();
    void editNewSiteMenuAction();
    void deleteNewSiteMenuAction();
    // Moves the dragged menu rows to stand above `row`, in their order.
    void moveSiteMenuRows(const QList<int> &rows, int row);
    template<class T>
    static QList<T> movedRows(const QList<T> &list, QList<int> rows, int row);
    void openSiteAction();

    const QMRLibraryExtensionItem::List &siteExtensionContentArray() const { return m_siteExtensionContentArray; }
    const QMRLibraryExtensionItem::List &documentExtensionContentArray() const { return m_documentExtensionContentArray; }
    const QList<MenuEntry> &siteMenuContentArray() const { return m_siteMenuContentArray; }
    const QHash<QString, QPlainTextEdit *> &extensionControllDic() const { return m_extensionControllDic; }

    QComboBox *puSiteList() const { return m_puSiteList; }
    QComboBox *puUploadImages() const { return m_puUploadImages; }
    QTabWidget *tabView() const { return m_tabView; }
    QTableView *tableView(int which) const; // 0 site variables, 1 document variables, 2 menu
    QMRDynamicControllListView *extensionControllView() const { return m_extensionControllView; }
    QPushButton *tranOpenSite() const { return m_tranOpenSite; }
    SitePublishScriptSection *publishScript() const { return m_publishScript; }
    QMRNewExtensionWindowController *extensionWC();
    QMRNewSiteMenuWindowController *siteMenuWC();

private:
    std::shared_ptr<QMRDBManager> db() const;
    QWidget *definitionsTab(int kind);
    void reloadTable(int which);
    QList<int> selectedRows(int which) const;
    void extensionDialogClicked(const velto::platform::Notification &notification);
    void siteMenuDialogClicked(const velto::platform::Notification &notification);
    void installDefaultHooks();

    velto::platform::NotificationCenter &m_center;
    Hooks m_hooks;
    std::weak_ptr<QMRCatTreeItem> m_currentCat;
    QList<Node> m_sites;
    QMRLibraryExtensionItem::List m_siteExtensionContentArray;
    QMRLibraryExtensionItem::List m_documentExtensionContentArray;
    QList<MenuEntry> m_siteMenuContentArray;
    QHash<QString, QPlainTextEdit *> m_extensionControllDic;
    QList<QString> m_uploadServiceHashes;
    std::vector<velto::platform::ScopedObserver> m_observers;
    bool m_isAwaked = false;

    QLabel *m_tranSettingSite;
    QComboBox *m_puSiteList;
    QTabWidget *m_tabView;
    QTableView *m_tables[3] = {};
    QStandardItemModel *m_models[3] = {};
    QScrollArea *m_svSiteSettings;
    QMRDynamicControllListView *m_extensionControllView;
    QLabel *m_tranUploadImages;
    QComboBox *m_puUploadImages;
    QLabel *m_siteImageUploadNote;
    QPushButton *m_tranOpenSite;
    SitePublishScriptSection *m_publishScript;
    QList<QPushButton *> m_addButtons, m_editButtons, m_removeButtons, m_importButtons, m_exportButtons;
    QPointer<QMRNewExtensionWindowController> m_extensionWC;
    QPointer<QMRNewSiteMenuWindowController> m_siteMenuWC;
};

template<class T>
QList<T> QMRAdvancedPreferencesViewController::movedRows(const QList<T> &list, QList<int> rows, int row)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<T> moving, remaining;
    int above = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (rows.contains(i)) {
            moving << list.at(i);
            if (i < row)
                ++above;
        } else {
            remaining << list.at(i);
        }
    }
    const int at = std::clamp(row - above, 0, int(remaining.size()));
    for (int i = 0; i < moving.size(); ++i)
        remaining.insert(at + i, moving.at(i));
    return remaining;
}
