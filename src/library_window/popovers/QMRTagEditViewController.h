#pragma once

#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/NotificationCenter.h"

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMRDBManager;

// The content of the tag rename popover: one field with the tag's name, stored when the popover
// closes (viewWillClose). One instance serves every tag; each opening sets the node anew.
// A name that is empty or only white space reverts; a name another tag already has (in any letter
// case) is refused with a message, because documents are filed by tag name and would drift
// between the two tags.
class QMRTagEditViewController : public QMRCatEditBaseViewController
{
    Q_OBJECT

public:
    QMRTagEditViewController(std::function<std::shared_ptr<QMRDBManager>()> dbManager,
                             velto::platform::NotificationCenter &center =
                                 velto::platform::NotificationCenter::defaultCenter(),
                             QWidget *parent = nullptr);

    void setCatData(const Node &node) override;
    void setupData();
    // Stores the typed name; true when a new name was saved.
    bool viewWillClose() override;

    // Shows the popover below the rectangle of the anchor widget (a frameless popup: a click
    // outside or Return closes it, which stores the name).
    void showBelow(QWidget *anchor, const QRect &rect);

    QLineEdit *tbName() const { return m_tbName; }
    QLabel *tranName() const { return m_tranName; }
    // Shows why a name was refused (a message box by default).
    std::function<void(const QString &message)> showRefusal;

private:
    velto::platform::NotificationCenter &m_center;
    QLineEdit *m_tbName = nullptr;
    QLabel *m_tranName = nullptr;
};
