#pragma once

#include "export/site/QMRLibraryExtensionItem.h"
#include "library/QMRCatTreeItem.h"
#include "platform/NotificationCenter.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMRDBManager;
class QPushButton;

inline const QString kQMRNewExtensionWindowControllerButtonClicked =
    QStringLiteral("kQMRNewExtensionWindowControllerButtonClicked");

// Adds or edits one template-variable definition of a site (kind 0 site variables, 1 document
// variables). OK needs a title and a variable name not yet used in the effective list of that
// kind; it then saves and posts the notice with tag 12 (and "item" for a new definition). Cancel
// posts tag 11. The dialog never closes itself.
class QMRNewExtensionWindowController : public QDialog
{
    Q_OBJECT

public:
    static constexpr quint64 kTagCancel = 11;
    static constexpr quint64 kTagOK = 12;

    explicit QMRNewExtensionWindowController(std::function<std::shared_ptr<QMRDBManager>()> dbManager,
                                             velto::platform::NotificationCenter &center =
                                                 velto::platform::NotificationCenter::defaultCenter(),
                                             QWidget *parent = nullptr);

    void translateUI();
    void setCat(const QMRCatTreeItem::Ptr &cat) { m_cat = cat; }
    void setExtenstionType(quint64 type) { m_extenstionType = type; }
    quint64 extenstionType() const { return m_extenstionType; }
    void setExtensionItem(const QMRLibraryExtensionItem::Ptr &item);
    void setupData();
    void clearExtensionData();
    QMRLibraryExtensionItem::List extensionItems() const;
    bool checkVariableNameIsExsit(const QString &name) const;
    void btnOKAction();
    void btnCancelAction();
    bool isEditExtension() const { return m_isEditExtension; }

    std::function<void(const QString &message)> alertWithMessage;

    QLineEdit *tbTitle() const { return m_tbTitle; }
    QLineEdit *tbVariableName() const { return m_tbVariableName; }
    QLineEdit *tbInputFieldHeight() const { return m_tbInputFieldHeight; }
    QLineEdit *tbExampleText() const { return m_tbExampleText; }

private:
    void alert(const QString &message);

    std::function<std::shared_ptr<QMRDBManager>()> m_dbManager;
    velto::platform::NotificationCenter &m_center;
    std::weak_ptr<QMRCatTreeItem> m_cat;
    quint64 m_extenstionType = 0;
    QMRLibraryExtensionItem::Ptr m_extensionItem;
    bool m_isEditExtension = false;
    QLineEdit *m_tbTitle, *m_tbVariableName, *m_tbInputFieldHeight, *m_tbExampleText;
    QLabel *m_tranTitle, *m_tranVarName, *m_tranInputHeight, *m_tranExampleText;
    QPushButton *m_btnOK, *m_btnCancel;
};
