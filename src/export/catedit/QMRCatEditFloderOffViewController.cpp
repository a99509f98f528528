/*
 * Edits the name of a sub-category outside a site. setCatData() fills the field from the stored
 * record, and viewWillClose() writes a changed name back and posts a notice. Both look the record
 * up anew through dbManager(); without a node, database or record nothing is filled or saved.
 */
#include "export/catedit/QMRCatEditFloderOffViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "platform/Localization.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

QMRCatEditFloderOffViewController::QMRCatEditFloderOffViewController(DbProvider dbManager,
                                                                     velto::platform::NotificationCenter &center,
                                                                     QWidget *parent)
    : QMRCatEditBaseViewController(std::move(dbManager), parent)
    , m_center(center)
    , m_tbName(new QLineEdit(this))
    , m_tranName(new QLabel(this))
{
    // CatEditPopovers::showPane() finds the field by this object name to focus it and select its
    // text.
    m_tbName->setObjectName(QStringLiteral("tbName"));
    m_tbName->setMinimumWidth(220);
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_tranName, 0, 0);
    layout->addWidget(m_tbName, 0, 1);
    closePopoverOnReturn(m_tbName);
    translateUI();
}

void QMRCatEditFloderOffViewController::translateUI()
{
    m_tranName->setText(velto::platform::localizedString("CatEdit/tranName"));
}

void QMRCatEditFloderOffViewController::setCatData(const Node &node)
{
    if (!node || node == catData())
        return;
    // The base call comes first because setupData() looks up the record of catData().
    QMRCatEditBaseViewController::setCatData(node);
    setupData();
}

void QMRCatEditFloderOffViewController::setupData()
{
    const auto db = dbManager();
    const auto record = catData() && db ? db->itemDBCatWithUUID(catData()->uuid) : nullptr;
    if (record)
        m_tbName->setText(record->name);
}

bool QMRCatEditFloderOffViewController::viewWillClose()
{
    const auto db = dbManager();
    const auto stored = catData() && db ? db->itemDBCatWithUUID(catData()->uuid) : nullptr;
    if (!stored)
        return false;
    QMRDBCat record = *stored;
    const bool changed = m_tbName->text() != record.name;
    record.name = m_tbName->text();
    // The node in the tree is brought in line with the field even when the record needs no saving.
    catData()->name = record.name;
    if (!changed)
        return false;
    db->saveItemDBCat(record);
    // Posted after the save, so an observer that reads the record by this uuid finds the new name.
    m_center.post(kQMRLibraryCategoryItemDidChangedNotification, nullptr,
                  {{QStringLiteral("uuid"), QVariant::fromValue<qint64>(record.uuid)}});
    return true;
}
