#pragma once

#include "library/QMRBaseTreeItem.h"
#include "library_window/tree/QMRTreeOutlineView.h"
#include "platform/NotificationCenter.h"
#include "window/WindowPanes.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QToolButton;
class QMRBaseTreeModel;
class QMRTreeOutlineView;
class QMRTreeRowDelegate;

// What both sidebars share: the outline view over a tree model of their nodes, the row painter,
// the message label and the buttons under the tree ("+" with its menu, search, switch). The
// library sidebar and the external-folders sidebar derive from it and fill its hooks.
class QMRBaseTreeViewController : public QWidget, public WindowTreePane
{
    Q_OBJECT

public:
    explicit QMRBaseTreeViewController(velto::platform::NotificationCenter &center =
                                           velto::platform::NotificationCenter::defaultCenter(),
                                       QWidget *parent = nullptr);
    ~QMRBaseTreeViewController() override;

    velto::platform::NotificationCenter &center() const { return m_center; }
    QMRTreeOutlineView *outline() const { return m_outlineView; }
    QMRBaseTreeModel *treeController() const { return m_treeModel; }
    QMRTreeRowDelegate *rowDelegate() const { return m_delegate; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *searchButton() const { return m_searchButton; }
    QToolButton *switchCatsAndTagsButton() const { return m_switchButton; }
    QLabel *lbMsg() const { return m_lbMsg; }
    bool isDarkTheme() const { return m_isDarkTheme; }
    bool isTreeViewReady() const { return m_isTreeViewReady; }

    // WindowTreePane
    QWidget *view() override { return this; }
    QWidget *outlineView() override;
    void updateUIWithDarkMode(bool isDark) override;
    void revealFileNavigatorWithURL(const QUrl &) override {}
    void setMessageText(const QString &text) override;

    // NO for the root, Trash, Inbox, Recent and Uncategorized; YES for every other kind.
    static bool checkCatTypeIsDBCatItem(qint64 catType);
    QImage createIconByIconType(qint64 iconType, bool isLib, const QString &sfSymbolName) const;
    QImage createIconByIconType(qint64 iconType, qint64 folderType, bool isLib) const;
    static QString getAttributeStringWithCatTreeItem(const QMRBaseTreeItem &node, bool isShowItemCount);

    // Hooks.
    virtual void updateTreeViewConstraint() {}
    virtual void newDocumentMenuAction() {}
    virtual QMRBaseTreeItem::Ptr outlineClickedTreeNode() const { return nullptr; }
    virtual void setupTreeViewDataSelectedStatus() {}
    virtual void reloadTreeViewData() {}
    // The icon of a row (the library flag and symbol chosen by the subclass).
    virtual QImage iconForNode(const QMRBaseTreeItem &node) const;

protected:
    // The row of buttons under the tree.
    class QHBoxLayout *buttonsLayout() const { return m_buttons; }
    void setIsTreeViewReady(bool ready) { m_isTreeViewReady = ready; }
    // Gives a button of the row the named application image, drawn again for the appearance
    // whenever it changes.
    void setButtonImage(QToolButton *button, const QString &imageName);

private:
    void updateButtonImages();

    velto::platform::NotificationCenter &m_center;
    QPointer<QMRTreeOutlineView> m_outlineView;
    QMRBaseTreeModel *m_treeModel = nullptr;
    QMRTreeRowDelegate *m_delegate = nullptr;
    QPointer<QToolButton> m_addButton;
    QPointer<QToolButton> m_searchButton;
    QPointer<QToolButton> m_switchButton;
    QPointer<QLabel> m_lbMsg;
    class QHBoxLayout *m_buttons = nullptr;
    QList<QPair<QPointer<QToolButton>, QString>> m_buttonImages;
    bool m_isDarkTheme = false;
    bool m_isTreeViewReady = false;
};
