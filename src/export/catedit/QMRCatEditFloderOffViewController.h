#pragma once

#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/NotificationCenter.h"

class QLabel;
class QLineEdit;

// The settings popover of a sub-category outside a static site: its name.
class QMRCatEditFloderOffViewController : public QMRCatEditBaseViewController
{
    Q_OBJECT

public:
    explicit QMRCatEditFloderOffViewController(DbProvider dbManager = {},
                                               velto::platform::NotificationCenter &center =
                                                   velto::platform::NotificationCenter::defaultCenter(),
                                               QWidget *parent = nullptr);

    void translateUI();
    void setCatData(const Node &node) override;
    void setupData();
    // Saves a changed name; true when saved.
    bool viewWillClose() override;

    QLineEdit *tbName() const { return m_tbName; }

private:
    velto::platform::NotificationCenter &m_center;
    QLineEdit *m_tbName = nullptr;
    QLabel *m_tranName = nullptr;
};
