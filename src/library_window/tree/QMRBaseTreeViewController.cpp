/*
 * Builds the common sidebar widget and keeps its appearance in step with the dark mode flag. The
 * tree model feeds the outline view, and the row delegate reaches back through two callbacks for a
 * row's node and its icon. Icons come from iconForNode(), which a subclass can override, while the
 * buttons' images come from a list of button and image name pairs. Both depend on m_isDarkTheme,
 * so updateUIWithDarkMode() sets that flag before anything is redrawn.
 */
#include "library_window/tree/QMRBaseTreeViewController.h"

#include "foundation/platform/ApplicationImages.h"
#include "foundation/platform/QMRSFSymbolHelper.h"
#include "foundation/views/BandedScrollBarStyle.h"
#include "library_window/tree/QMRBaseTreeModel.h"
#include "library_window/tree/QMRTreeOutlineView.h"
#include "library_window/tree/QMRTreeRowDelegate.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

QMRBaseTreeViewController::QMRBaseTreeViewController(velto::platform::NotificationCenter &center, QWidget *parent)
    : QWidget(parent)
    , m_center(center)
{
    // Everything made here has this widget as its Qt parent or joins its layout, so the raw
    // pointers need no delete.
    m_treeModel = new QMRBaseTreeModel(this);
    m_outlineView = new QMRTreeOutlineView(center, this);
    m_outlineView->setModel(m_treeModel);
    // Repainted in every frame of a scroll: drawn on this thread alone (see the style).
    velto::foundation::BandedScrollBarStyle::install(m_outlineView->verticalScrollBar());
    // The callbacks run when the delegate asks, not now, so iconForNode() reaches a subclass's
    // override although the subclass is not yet constructed at this point.
    m_delegate = new QMRTreeRowDelegate([this](const QModelIndex &index) { return m_treeModel->nodeAt(index); },
                                        [this](const QMRBaseTreeItem &node) { return iconForNode(node); }, this);
    m_outlineView->setItemDelegate(m_delegate);

    m_lbMsg = new QLabel(this);
    m_lbMsg->setObjectName(QStringLiteral("lbMsg"));
    m_lbMsg->setVisible(false);
    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setText(QStringLiteral("+"));
    // A menu set on the button opens on the press itself, without a separate click action.
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    m_searchButton = new QToolButton(this);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_switchButton = new QToolButton(this);
    m_switchButton->setObjectName(QStringLiteral("switchCatsAndTagsButton"));
    setButtonImage(m_searchButton, QStringLiteral("sidebar_search"));
    setButtonImage(m_switchButton, QStringLiteral("sidebar_tags"));

    auto *buttons = m_buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 4, 8, 4);
    buttons->addWidget(m_addButton);
    // The stretch takes the spare width, which keeps "+" at the left edge and the other two
    // buttons at the right.
    buttons->addStretch(1);
    buttons->addWidget(m_switchButton);
    buttons->addWidget(m_searchButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_lbMsg);
    // Only the outline view has a stretch factor, so it takes the height the label and buttons
    // leave.
    layout->addWidget(m_outlineView, 1);
    layout->addLayout(buttons);
    setMinimumWidth(180);
}

QMRBaseTreeViewController::~QMRBaseTreeViewController() = default;

QWidget *QMRBaseTreeViewController::outlineView()
{
    return m_outlineView;
}

void QMRBaseTreeViewController::setMessageText(const QString &text)
{
    m_lbMsg->setText(text);
    // A hidden label takes no room in the layout, so clearing the message gives its height back to
    // the tree.
    m_lbMsg->setVisible(!text.isEmpty());
}

bool QMRBaseTreeViewController::checkCatTypeIsDBCatItem(qint64 catType)
{
    switch (catType) {
    case QMRBaseTreeItem::CatTypeGroup:
    case QMRBaseTreeItem::CatTypeTrash:
    case QMRBaseTreeItem::CatTypeInbox:
    case QMRBaseTreeItem::CatTypeRecent:
    case QMRBaseTreeItem::CatTypeUncategorised:
        return false;
    // An unknown kind counts as a database category, so a new built-in kind has to be added to the
    // cases above.
    default:
        return true;
    }
}

QImage QMRBaseTreeViewController::createIconByIconType(qint64 iconType, bool isLib, const QString &sfSymbolName) const
{
    // This overload always passes folder type 0; the one below takes the folder type from the
    // caller and passes no symbol name.
    return QMRSFSymbolHelper::shared().createIconByIconType(iconType, 0, isLib, sfSymbolName, m_isDarkTheme);
}

QImage QMRBaseTreeViewController::createIconByIconType(qint64 iconType, qint64 folderType, bool isLib) const
{
    return QMRSFSymbolHelper::shared().createIconByIconType(iconType, folderType, isLib, QString(), m_isDarkTheme);
}

QString QMRBaseTreeViewController::getAttributeStringWithCatTreeItem(const QMRBaseTreeItem &node, bool isShowItemCount)
{
    return QMRTreeRowDelegate::rowTitle(node, isShowItemCount);
}

QImage QMRBaseTreeViewController::iconForNode(const QMRBaseTreeItem &node) const
{
    // The default looks at the node's kind alone and passes false for the library flag.
    return createIconByIconType(node.catType, false, QString());
}

void QMRBaseTreeViewController::updateUIWithDarkMode(bool isDark)
{
    m_isDarkTheme = isDark;
    m_outlineView->setIsDarkTheme(isDark);
    m_delegate->setIsDarkTheme(isDark);
    // The repaint is only scheduled here, and by the time it runs the view, the delegate and
    // iconForNode() all have the new setting.
    m_outlineView->viewport()->update();
    updateButtonImages();
}

void QMRBaseTreeViewController::setButtonImage(QToolButton *button, const QString &imageName)
{
    if (!button)
        return;
    // The pair is kept so that the image can be drawn again later. If a button is registered
    // twice, both entries stay and the later one wins, as updates run in list order.
    m_buttonImages.append({button, imageName});
    updateButtonImages();
}

void QMRBaseTreeViewController::updateButtonImages()
{
    for (const auto &[button, name] : std::as_const(m_buttonImages)) {
        // The list holds guarded pointers, so a button that has been destroyed is passed over.
        if (!button)
            continue;
        // The dark variant is found by name: "sidebar_search" becomes "sidebar_search_dark". The
        // image is requested at the widget's current pixel ratio.
        const QImage image = velto::foundation::ApplicationImages::imageNamed(
            m_isDarkTheme ? name + QLatin1String("_dark") : name, velto::foundation::ApplicationImages::kDefaultPointSize,
            devicePixelRatioF());
        button->setIcon(QIcon(QPixmap::fromImage(image)));
    }
}
