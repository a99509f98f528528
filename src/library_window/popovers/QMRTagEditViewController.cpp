/*
 * Renames one tag through a text field and stores the result when the popover is about to close.
 * Opening fills the field from the tag record in the database; viewWillClose compares the typed
 * text with that record and with the other tags, then either puts the old name back or saves and
 * announces the new one. The node from catData() and the database record both carry the name, so
 * the closing step keeps them equal.
 */
#include "library_window/popovers/QMRTagEditViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "library/QMRDBManager.h"
#include "platform/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

using velto::platform::localizedString;

QMRTagEditViewController::QMRTagEditViewController(std::function<std::shared_ptr<QMRDBManager>()> dbManager,
                                                   velto::platform::NotificationCenter &center, QWidget *parent)
    : QMRCatEditBaseViewController(std::move(dbManager), parent)
    , m_center(center)
    , m_tbName(new QLineEdit(this))
    , m_tranName(new QLabel(localizedString(QStringLiteral("CatEdit/tranName")), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_tranName);
    layout->addWidget(m_tbName, 1);
    m_tbName->setObjectName(QStringLiteral("tbName"));
    closePopoverOnReturn(m_tbName);
    showRefusal = [this](const QString &message) { QMessageBox::warning(this, QString(), message); };
}

void QMRTagEditViewController::setCatData(const Node &node)
{
    if (!node || node == catData())
        return;
    QMRCatEditBaseViewController::setCatData(node);
    setupData();
}

void QMRTagEditViewController::setupData()
{
    const auto db = dbManager();
    const Node &node = catData();
    if (!node || !db)
        return;
    m_tbName->setText(db->itemDBTagWithUUID(node->uuid)->name);
}

bool QMRTagEditViewController::viewWillClose()
{
    const auto db = dbManager();
    const Node &node = catData();
    if (!node || !db)
        return false;
    const auto record = db->itemDBTagWithUUID(node->uuid);
    const QString typed = m_tbName->text();
    // Trimming serves the blank test alone; a name is compared and stored with its spaces, so " a
    // " is saved as typed.
    if (typed.trimmed().isEmpty() || typed == record->name) {
        node->name = record->name;
        m_tbName->setText(record->name);
        return false;
    }
    for (const auto &other : db->getAllDbTags()) {
        if (other->uuid != record->uuid && other->name.compare(typed, Qt::CaseInsensitive) == 0) {
            // Node and field already hold the old name when the message shows, as the default box
            // blocks here until it is dismissed.
            node->name = record->name;
            m_tbName->setText(record->name);
            if (showRefusal)
                showRefusal(localizedString(QStringLiteral("A tag named \"%1\" already exists.")).arg(typed));
            return false;
        }
    }
    record->name = typed;
    node->name = record->name;
    db->saveItemDBTag(*record);
    m_center.post(kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr,
                  {{QStringLiteral("selected"), true}});
    return true;
}

void QMRTagEditViewController::showBelow(QWidget *anchor, const QRect &rect)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // Needed although setCatData fills the field too: it returns early for an unchanged node and
    // would leave text from the last opening there.
    setupData();
    adjustSize();
    move(anchor->mapToGlobal(rect.bottomLeft()));
    show();
    m_tbName->setFocus();
    m_tbName->selectAll();
}
