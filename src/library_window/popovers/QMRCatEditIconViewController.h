#pragma once

#include "library_window/LibraryWindowAlert.h"
#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/NotificationCenter.h"

#include <QMap>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QProgressBar;
class QPushButton;
class QModelIndex;
class QMRDBCat;

// The category icon chooser: symbol groups on the left, the group's symbols (or the matches of the
// search) in a grid, the category's current icon and name, "Reset" and "Apply to Sub Categories".
// Choosing a symbol stores its name in the category's record (`siteFavicon`) at once, and the
// sidebar redraws on kQMRTreeViewControllerReloadOutlineViewNotification.
//
// The symbols are the application's icon set (SymbolIconSet, grouped by SymbolCategories); the
// lists are read once, on a background queue, when the chooser is made. One chooser serves every
// category: each opening sets the node anew.
//
// `siteFavicon` of a static-site top category also holds the key of the site's image-upload
// service. On such a category, choosing and Reset ask before replacing a value that is not a
// symbol (uploading the site's images stops with it), and applying to sub-categories never
// replaces it nor copies it down.
//
// Threading: main thread (the lists are read on a background queue and handed back).
class QMRCatEditIconViewController : public QMRCatEditBaseViewController
{
    Q_OBJECT

public:
    static constexpr qreal kIconPointSize = 18;
    static constexpr int kIconCellSize = 34;

    explicit QMRCatEditIconViewController(DbProvider dbManager = {},
                                          velto::platform::NotificationCenter &center =
                                              velto::platform::NotificationCenter::defaultCenter(),
                                          QWidget *parent = nullptr);
    ~QMRCatEditIconViewController() override;

    void setCatData(const Node &node) override;
    // Shows the chooser below the rectangle of the anchor widget (a frameless popup that closes
    // on an outside click).
    void showBelow(QWidget *anchor, const QRect &rect);

    // --- Data ---
    const QStringList &catsDataArr() const { return m_catsDataArr; }
    const QMap<QString, QStringList> &dicSFData() const { return m_dicSFData; }
    bool isListLoaded() const { return m_isListLoaded; }
    bool isSearching() const { return m_isSearching; }
    const QStringList &searchResultArr() const { return m_searchResultArr; }
    // What the grid shows: the matches while searching, else the selected group's symbols (the
    // first group's when none is selected).
    QStringList currentIconList() const;
    // Whether the name is a symbol of the icon set.
    bool isSymbolName(const QString &name) const;

    // --- Actions ---
    void setupData();
    void setupCatIcon();
    void setupIconListSelectedItem();
    void setupIconsTitle();
    void catListSelectionDidChange();
    void searchBoxDidChangedNotification();
    // The symbol at that position of the grid was chosen.
    void iconListDidSelectItemAt(int row);
    void btnResetAction();
    void btnApplyToSubCatsAction();
    void saveSubCategoriesWithCatTreeItem(const Node &item, const QString &name);

    // --- Views ---
    QListWidget *catList() const { return m_catList; }
    QListView *iconList() const { return m_iconList; }
    QLabel *imgViewCurrentIcon() const { return m_imgViewCurrentIcon; }
    QLabel *tranCurrentIcon() const { return m_tranCurrentIcon; }
    QLabel *lbTitle() const { return m_lbTitle; }
    QLineEdit *tbSearchIcon() const { return m_tbSearchIcon; }
    QPushButton *btnReset() const { return m_btnReset; }
    QPushButton *btnApplyToSubCats() const { return m_btnApplyToSubCats; }
    // The grid position selected now (-1 for none).
    int selectedIconRow() const;

    // The question before a site's upload-service key is replaced (tests answer it here).
    LibraryAlert alert;

private:
    void listsDidLoad(const QStringList &cats, const QMap<QString, QStringList> &lists);
    void reloadIconList();
    void selectIconRow(int row);
    QString selectedCatKey() const;
    // Runs `write` at once, or after the user agreed when it would replace a site's key.
    void confirmReplacingSiteFavicon(const QMRDBCat &record, const QString &newValue, std::function<void()> write,
                                     std::function<void()> refused = {});
    void postReloadOutline();
    bool isDark() const;

    velto::platform::NotificationCenter &m_center;
    QStringList m_catsDataArr;
    QMap<QString, QStringList> m_dicSFData;
    bool m_isListLoaded = false;
    bool m_isSearching = false;
    QStringList m_searchResultArr;
    // Set while the selections are changed by the chooser itself, so they are no choices.
    bool m_isUpdatingSelection = false;

    class IconListModel;
    IconListModel *m_iconModel = nullptr;
    QListWidget *m_catList = nullptr;
    QListView *m_iconList = nullptr;
    QLabel *m_imgViewCurrentIcon = nullptr;
    QLabel *m_tranCurrentIcon = nullptr;
    QLabel *m_lbTitle = nullptr;
    QLineEdit *m_tbSearchIcon = nullptr;
    QProgressBar *m_loaddingPI = nullptr;
    QPushButton *m_btnReset = nullptr;
    QPushButton *m_btnApplyToSubCats = nullptr;
    QLabel *m_tranIconCategries = nullptr;
};
