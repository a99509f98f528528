#pragma once

#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/NotificationCenter.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

inline const QString QMRCatEditSiteChangeCatTypeOnNotification =
    QStringLiteral("QMRCatEditSiteChangeCatTypeOnNotification");
inline const QString QMRCatEditSiteChangeCatTypeOffNotification =
    QStringLiteral("QMRCatEditSiteChangeCatTypeOffNotification");

// The settings popover of an ordinary top-level category: its name and document order, and the
// button that turns it into a static site.
class QMRCatEditSiteOffViewController : public QMRCatEditBaseViewController
{
    Q_OBJECT

public:
    explicit QMRCatEditSiteOffViewController(DbProvider dbManager = {},
                                             velto::platform::NotificationCenter &center =
                                                 velto::platform::NotificationCenter::defaultCenter(),
                                             QWidget *parent = nullptr);

    void translateUI();
    void setCatData(const Node &node) override;
    void setupData();
    // Saves the name and order when either changed; true when saved.
    bool viewWillClose() override;
    void puOrderTypeChange();
    // Saves the pending edits, then makes the category a site.
    void setToSiteCategory();

    QLineEdit *tbName() const { return m_tbName; }
    QComboBox *puOrderType() const { return m_puOrderType; }
    QPushButton *tranSetToSiteBtn() const { return m_tranSetToSiteBtn; }

    // Fills an order pop-up: one item per titled order, the order number as item data.
    static void setupOrderPopUp(QComboBox *popUp);
    static void selectOrder(QComboBox *popUp, qint64 sortType);
    // Sets a category's type in its record and node, saves it and posts the mode notice.
    static void changeCatType(QMRCatEditBaseViewController &pane, qint32 catType, const QString &notice,
                              velto::platform::NotificationCenter &center);

private:
    velto::platform::NotificationCenter &m_center;
    QLineEdit *m_tbName = nullptr;
    QComboBox *m_puOrderType = nullptr;
    QPushButton *m_tranSetToSiteBtn = nullptr;
    QLabel *m_tranName = nullptr;
    QLabel *m_tranSortBy = nullptr;
};
