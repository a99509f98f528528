/*
 * Edits a category's name in a popup and stores it when the popup closes. showBelow() fills the
 * field from the database record; closing runs viewWillClose(), which saves a changed copy of that
 * record, and then viewDidClose(), which passes the node to the icon chooser if the button asked
 * for it. The name lives in both the record and the tree node, so a save updates both before the
 * tree is told.
 */
#include "library_window/popovers/CategoryNameViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/popovers/PopoverPlacement.h"
#include "platform/Localization.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using velto::platform::localizedString;

CategoryNameViewController::CategoryNameViewController(DbProvider dbManager,
                                                       velto::platform::NotificationCenter &center, QWidget *parent)
    : QMRCatEditBaseViewController(std::move(dbManager), parent)
    , m_center(center)
    , m_tranName(new QLabel(localizedString("CatEdit/tranName"), this))
    , m_tbName(new QLineEdit(this))
    , m_btnChangeIcon(new QPushButton(this))
{
    m_tbName->setObjectName(QStringLiteral("tbName"));
    m_tbName->setMinimumWidth(200);
    m_btnChangeIcon->setObjectName(QStringLiteral("btnEditCatIcon"));
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_tranName, 0, 0);
    layout->addWidget(m_tbName, 0, 1);
    layout->addWidget(m_btnChangeIcon, 1, 1, Qt::AlignRight);
    closePopoverOnReturn(m_tbName);
    setBtnEditCatIcon(m_btnChangeIcon);
}

void CategoryNameViewController::setCatData(const Node &node)
{
    if (!node)
        return;
    QMRCatEditBaseViewController::setCatData(node);
    setupData();
}

void CategoryNameViewController::setupData()
{
    const auto db = dbManager();
    const Node &node = catData();
    const auto record = node && db ? db->itemDBCatWithUUID(node->uuid) : nullptr;
    // The record's name wins over the node's; with neither the field is emptied.
    m_tbName->setText(record ? record->name : node ? node->name : QString());
}

bool CategoryNameViewController::viewWillClose()
{
    const auto db = dbManager();
    const Node &node = catData();
    const auto stored = node && db ? db->itemDBCatWithUUID(node->uuid) : nullptr;
    if (!stored)
        return false;
    QMRDBCat record = *stored;
    const QString typed = m_tbName->text();
    // Trimming only serves the empty test: "   " reverts, while " Work " is saved with its spaces.
    if (typed.trimmed().isEmpty() || typed == record.name) {
        node->name = record.name;
        m_tbName->setText(record.name);
        return false;
    }
    record.name = typed;
    // On a failed save the node keeps its old name and nothing is posted.
    if (!db->saveItemDBCat(record)) {
        m_tbName->setText(stored->name);
        return false;
    }
    node->name = record.name;
    m_center.post(kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                  {{QStringLiteral("selected"), true}});
    return true;
}

void CategoryNameViewController::viewDidClose()
{
    if (!isNeedShowEditIconVC())
        return;
    // Cleared before the callback, so the next plain close does not open the chooser again.
    setIsNeedShowEditIconVC(false);
    if (showEditIconVC && catData())
        showEditIconVC(catData());
}

void CategoryNameViewController::showBelow(QWidget *anchor, const QRect &rect)
{
    setupData();
    showPopoverBelow(this, anchor, rect);
    m_tbName->setFocus();
    m_tbName->selectAll();
}
