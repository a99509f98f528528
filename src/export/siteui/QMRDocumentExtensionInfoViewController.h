/*
 * Declares a widget that edits the site variables of one document. One object plays both roles,
 * the widget on screen and the section its host talks to, so view() hands out the object itself.
 * setupDataWithDocUUID() brings in a document, and hasTopCat() tells the host whether a site
 * category is set at that moment. The text editors are kept in a map under string keys.
 */
#pragma once

#include "library/QMRCatTreeItem.h"
#include "platform/NotificationCenter.h"
#include "window/QMRDocumentInfoViewController.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMRDBManager;
class QMRDynamicControllListView;
class QPlainTextEdit;
class QScrollArea;

// The Website Extension section of the info panel: for a library document filed in a static
// site, one field per document variable of that site; every keystroke stores the values in the
// document's record, keeping values of variables no longer defined.
class QMRDocumentExtensionInfoViewController : public QWidget, public DocumentExtensionInfoSection
{
    Q_OBJECT

public:
    explicit QMRDocumentExtensionInfoViewController(std::function<std::shared_ptr<QMRDBManager>()> dbManager = {},
                                                    velto::platform::NotificationCenter &center =
                                                        velto::platform::NotificationCenter::defaultCenter(),
                                                    QWidget *parent = nullptr);
    ~QMRDocumentExtensionInfoViewController() override;

    QWidget *view() override { return this; }
    void setupDataWithDocUUID(qint64 uuid) override;
    bool hasTopCat() const override { return m_topCat != nullptr; }
    double viewContentHeight() const override;
    // Taken from the full object: the section base does not share QWidget's address, so a section
    // pointer turned into const void* would not compare equal to this one.
    const void *notificationSender() const override { return this; }

    const QMRCatTreeItem::Ptr &topCat() const { return m_topCat; }
    void setupUIData();
    void setupExtensionControlls();
    void saveExtensionControllValues();

    const QHash<QString, QPlainTextEdit *> &extensionControllDic() const { return m_extensionControllDic; }
    QMRDynamicControllListView *extensionControllView() const { return m_extensionControllView; }
    QLabel *lableExtensionFor() const { return m_lableExtensionFor; }

private:
    void clearControlls();

    std::function<std::shared_ptr<QMRDBManager>()> m_dbProvider;
    std::shared_ptr<QMRDBManager> m_dbManager;
    velto::platform::NotificationCenter &m_center;
    qint64 m_docUUID = 0;
    QMRCatTreeItem::Ptr m_topCat;
    // Plain pointers without ownership: when an editor is deleted its entry has to go too, or a
    // later read of the map follows a dangling pointer.
    QHash<QString, QPlainTextEdit *> m_extensionControllDic;
    QLabel *m_lbGroupTitle;
    QLabel *m_lableExtensionFor;
    QScrollArea *m_svExtension;
    QMRDynamicControllListView *m_extensionControllView;
};
