/*
 * Edits the name and sort order of an ordinary category and can turn it into a site.
 * viewWillClose() does the saving, also after an order is picked or the site button pressed: it
 * loads a fresh copy of the record and writes only when something differs. Turning into a site
 * then stores the new type and posts a notice, on which CatEditPopovers puts the site pane in this
 * one's place.
 */
#include "export/catedit/QMRCatEditSiteOffViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library_window/QMRLibraryWindowController.h"
#include "platform/Localization.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using velto::platform::localizedString;

QMRCatEditSiteOffViewController::QMRCatEditSiteOffViewController(DbProvider dbManager,
                                                                 velto::platform::NotificationCenter &center,
                                                                 QWidget *parent)
    : QMRCatEditBaseViewController(std::move(dbManager), parent)
    , m_center(center)
    , m_tbName(new QLineEdit(this))
    , m_puOrderType(new QComboBox(this))
    , m_tranSetToSiteBtn(new QPushButton(this))
    , m_tranName(new QLabel(this))
    , m_tranSortBy(new QLabel(this))
{
    m_tbName->setObjectName(QStringLiteral("tbName"));
    m_puOrderType->setObjectName(QStringLiteral("puOrderType"));
    m_tbName->setMinimumWidth(220);
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_tranName, 0, 0);
    layout->addWidget(m_tbName, 0, 1);
    layout->addWidget(m_tranSortBy, 1, 0);
    layout->addWidget(m_puOrderType, 1, 1);
    layout->addWidget(m_tranSetToSiteBtn, 2, 0, 1, 2);
    closePopoverOnReturn(m_tbName);
    translateUI();
    setupOrderPopUp(m_puOrderType);
    // activated comes only from a choice by the user, so filling the list or calling
    // setCurrentIndex() does not save anything.
    connect(m_puOrderType, &QComboBox::activated, this, &QMRCatEditSiteOffViewController::puOrderTypeChange);
    connect(m_tranSetToSiteBtn, &QPushButton::clicked, this, &QMRCatEditSiteOffViewController::setToSiteCategory);
}

void QMRCatEditSiteOffViewController::translateUI()
{
    m_tranName->setText(localizedString("CatEdit/tranName"));
    m_tranSortBy->setText(localizedString("CatEdit/tranSortBy"));
    m_tranSetToSiteBtn->setText(localizedString("CatEdit/tranSetToSiteBtn"));
}

void QMRCatEditSiteOffViewController::setupOrderPopUp(QComboBox *popUp)
{
    const QSignalBlocker blocker(popUp);
    popUp->clear();
    const auto titles = dicListOrderTypeTagNameMaps();
    // Each entry carries its order as item data, since its index says nothing about it: with
    // sorted orders 3, 1, 2 and no title for 1, the entries are 3 at index 0 and 2 at index 1.
    for (const qint64 order : listOrderTypesSorted()) {
        if (titles.contains(order))
            popUp->addItem(titles.value(order), order);
    }
}

void QMRCatEditSiteOffViewController::selectOrder(QComboBox *popUp, qint64 sortType)
{
    const int index = popUp->findData(sortType);
    if (index >= 0)
        popUp->setCurrentIndex(index);
}

void QMRCatEditSiteOffViewController::setCatData(const Node &node)
{
    if (!node || node == catData())
        return;
    QMRCatEditBaseViewController::setCatData(node);
    setupData();
}

void QMRCatEditSiteOffViewController::setupData()
{
    // Rebuilding the list resets the selection to the first entry, so selectOrder() has to come
    // after it.
    setupOrderPopUp(m_puOrderType);
    const auto db = dbManager();
    const auto record = catData() && db ? db->itemDBCatWithUUID(catData()->uuid) : nullptr;
    if (!record)
        return;
    m_tbName->setText(record->name);
    selectOrder(m_puOrderType, qint64(record->sortType));
}

bool QMRCatEditSiteOffViewController::viewWillClose()
{
    const auto db = dbManager();
    const auto stored = catData() && db ? db->itemDBCatWithUUID(catData()->uuid) : nullptr;
    if (!stored)
        return false;
    QMRDBCat record = *stored;
    const bool nameSame = m_tbName->text() == record.name;
    record.name = m_tbName->text();
    // With nothing selected, currentData() is invalid and order becomes 0; the index checks keep
    // that out of the record, so a stored sortType of 2 stays 2 and counts as unchanged.
    const quint64 order = m_puOrderType->currentData().toULongLong();
    const bool orderSame = m_puOrderType->currentIndex() < 0 || order == record.sortType;
    if (m_puOrderType->currentIndex() >= 0)
        record.sortType = order;
    catData()->name = record.name;
    if (nameSame && orderSame)
        return false;
    db->saveItemDBCat(record);
    m_center.post(kQMRLibraryCategoryItemDidChangedNotification, nullptr,
                  {{QStringLiteral("uuid"), QVariant::fromValue<qint64>(record.uuid)}});
    return true;
}

void QMRCatEditSiteOffViewController::puOrderTypeChange()
{
    // Saves first, so observers of the sort notice find the new order stored. That notice goes out
    // even when the same entry was picked again and nothing was saved.
    viewWillClose();
    if (!catData())
        return;
    m_center.post(kQMRCatSortDidChangedNotification, nullptr,
                  {{QStringLiteral("sortType"), m_puOrderType->currentData()},
                   {QStringLiteral("uuid"), QVariant::fromValue<qint64>(catData()->uuid)}});
}

// Stores a new category type for the node of the given pane. The node and the record change before
// the notice goes out, because the pane shown in answer reads them; the notice is posted even when
// no record was found.
void QMRCatEditSiteOffViewController::changeCatType(QMRCatEditBaseViewController &pane, qint32 catType,
                                                    const QString &notice, velto::platform::NotificationCenter &center)
{
    const auto db = pane.dbManager();
    const auto stored = pane.catData() && db ? db->itemDBCatWithUUID(pane.catData()->uuid) : nullptr;
    if (stored) {
        QMRDBCat record = *stored;
        record.catType = catType;
        pane.catData()->catType = catType;
        db->saveItemDBCat(record);
    }
    center.post(notice, nullptr, {});
}

void QMRCatEditSiteOffViewController::setToSiteCategory()
{
    // The typed name and order are kept: the site pane shown next reads the stored record.
    viewWillClose();
    // This loads the record again, so it builds on what viewWillClose() has just saved and does
    // not put the old name back.
    changeCatType(*this, QMRDBCat::CatTypeSite, QMRCatEditSiteChangeCatTypeOnNotification, m_center);
}
