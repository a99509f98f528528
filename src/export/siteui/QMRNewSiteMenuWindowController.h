#pragma once

#include "library/QMRCatTreeItem.h"
#include "platform/NotificationCenter.h"

#include <QDialog>
#include <QVariantMap>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;

inline const QString kQMRNewSiteMenuWindowControllerButtonClicked =
    QStringLiteral("kQMRNewSiteMenuWindowControllerButtonClicked");

// Adds or edits one entry of a site's main menu. OK checks the name and URL, applies the entry
// (in place when editing) and posts the notice with tag 12 (and "item" for a new entry); Cancel
// posts tag 11. The dialog never closes itself: its owner ends it on the notice.
class QMRNewSiteMenuWindowController : public QDialog
{
    Q_OBJECT

public:
    static constexpr quint64 kTagCancel = 11;
    static constexpr quint64 kTagOK = 12;

    explicit QMRNewSiteMenuWindowController(velto::platform::NotificationCenter &center =
                                                velto::platform::NotificationCenter::defaultCenter(),
                                            QWidget *parent = nullptr);

    void translateUI();
    void setCat(const QMRCatTreeItem::Ptr &cat) { m_cat = cat; }
    // The entry to edit; changed in place on OK.
    void setMenuItem(const std::shared_ptr<QVariantMap> &item);
    std::shared_ptr<QVariantMap> menuItem() const { return m_menuItem; }
    void setupData();
    void clearExtensionData();
    void btnOKAction();
    void btnCancelAction();
    bool isEdit() const { return m_isEdit; }

    // How errors are shown (a modal alert by default).
    std::function<void(const QString &message)> alertWithMessage;

    QLineEdit *tbName() const { return m_tbName; }
    QLineEdit *tbURL() const { return m_tbURL; }
    QLineEdit *tbClassName() const { return m_tbClassName; }
    QCheckBox *checkboxOpenInNewWindow() const { return m_checkboxOpenInNewWindow; }

    // Whether a stored "target" means a new window: true or a non-zero number ("_self" is not).
    static bool targetIsNewWindow(const QVariant &target);

private:
    void alert(const QString &message);

    velto::platform::NotificationCenter &m_center;
    std::weak_ptr<QMRCatTreeItem> m_cat;
    std::shared_ptr<QVariantMap> m_menuItem;
    bool m_isEdit = false;
    QLineEdit *m_tbName, *m_tbURL, *m_tbClassName;
    QCheckBox *m_checkboxOpenInNewWindow;
    QLabel *m_tranName, *m_tranURL, *m_tranCSSName, *m_tranCSSNote;
    class QPushButton *m_btnOK, *m_btnCancel;
};
