#pragma once

#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/NotificationCenter.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The settings popover of a category until the site subsystem registers its panes: the
// category's name and a "Change Icon" button. The name is stored when the popover closes; an
// empty name (or white space only) reverts. One instance serves every category of a sidebar.
class CategoryNameViewController : public QMRCatEditBaseViewController
{
    Q_OBJECT

public:
    CategoryNameViewController(DbProvider dbManager,
                               velto::platform::NotificationCenter &center =
                                   velto::platform::NotificationCenter::defaultCenter(),
                               QWidget *parent = nullptr);

    void setCatData(const Node &node) override;
    void setupData();
    // Stores the typed name; true when a new name was saved.
    bool viewWillClose() override;
    // Opens the icon chooser when "Change Icon" closed the popover.
    void viewDidClose() override;

    // Shows the popover below the rectangle of the anchor widget (a frameless popup: a click
    // outside or Return closes it, which stores the name).
    void showBelow(QWidget *anchor, const QRect &rect);

    QLineEdit *tbName() const { return m_tbName; }
    QPushButton *btnChangeIcon() const { return m_btnChangeIcon; }
    // Opens the icon chooser for the node (the sidebar sets it).
    std::function<void(const Node &node)> showEditIconVC;

private:
    velto::platform::NotificationCenter &m_center;
    QLabel *m_tranName = nullptr;
    QLineEdit *m_tbName = nullptr;
    QPushButton *m_btnChangeIcon = nullptr;
};
