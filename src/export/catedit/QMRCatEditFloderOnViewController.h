#pragma once

#include "library_window/popovers/QMRCatEditBaseViewController.h"
#include "platform/NotificationCenter.h"

class QLabel;
class QLineEdit;

// The settings popover of a sub-category inside a static site: its name and the file name of
// its list page. A file name that another category or document of the same site already uses
// is pointed out after every keystroke; the popover still saves it (the check only informs).
// Both fields are stored when the popover closes.
class QMRCatEditFloderOnViewController : public QMRCatEditBaseViewController
{
    Q_OBJECT

public:
    explicit QMRCatEditFloderOnViewController(DbProvider dbManager = {},
                                              velto::platform::NotificationCenter &center =
                                                  velto::platform::NotificationCenter::defaultCenter(),
                                              QWidget *parent = nullptr);

    void translateUI();
    void setCatData(const Node &node) override;
    // Fills the fields from a fresh copy of the category's record.
    void setupData();
    void checkDocNameIsExist();
    // Saves the typed name and file name when either changed; true when saved.
    bool viewWillClose() override;

    // Shows the popover below the rectangle of the anchor widget.
    void showBelow(QWidget *anchor, const QRect &rect);

    QLineEdit *tbName() const { return m_tbName; }
    QLineEdit *tbDocName() const { return m_tbDocName; }
    QLabel *lbMsg() const { return m_lbMsg; }

private:
    velto::platform::NotificationCenter &m_center;
    QLineEdit *m_tbName = nullptr;
    QLineEdit *m_tbDocName = nullptr;
    QLabel *m_lbMsg = nullptr;
    QLabel *m_tranName = nullptr;
    QLabel *m_tranHtmlFileName = nullptr;
};
