#pragma once

#include "publishing/services/QMRPublishingServiceItem.h"

#include <QDialog>
#include <QUrl>

class QComboBox;
class QLabel;
class QLineEdit;
class QMRPublishingServiceManager;
class QPushButton;

inline const QString kQMRNewPublishingWordpressWindowControllerButtonClicked =
    QStringLiteral("kQMRNewPublishingWordpressWindowControllerButtonClicked");

// The dialog that adds or edits a blog reached over XML-RPC (WordPress, type 10, or MetaWeblog,
// type 12). It checks the address and the credentials by asking the blog for the user's blogs,
// fills the blog's name and address from the first blog of the answer, and posts
// kQMRNewPublishingWordpressWindowControllerButtonClicked: "tag" 11 on Cancel; "tag" 12 with
// "serviceItem" and "password" for a new service; "tag" 12 alone after updating an edited one.
//
// Before the password goes to a plain-http address that is not this machine, the user is asked
// once; a stored service counts as accepted. Main thread only.
class QMRNewPublishingWordpressWindowController : public QDialog
{
    Q_OBJECT

public:
    explicit QMRNewPublishingWordpressWindowController(QWidget *parent = nullptr);

    void setBlogType(quint64 type);
    quint64 blogType() const { return m_blogType; }
    void setServiceItem(const QMRPublishingServiceItemPtr &item);
    void setServiceManager(QMRPublishingServiceManager *manager) { m_manager = manager; }
    void clearServiceData();

    void validateBlogAction();
    void okCreateBlogService();
    void cancelCreateBlogService();

    QComboBox *puBlogType = nullptr;
    QLineEdit *tbBlogURL = nullptr;
    QLineEdit *tbAccount = nullptr;
    QLineEdit *tbPassword = nullptr;
    QLineEdit *tbPublishURL = nullptr;
    QLabel *lbPublishURL = nullptr;
    QLineEdit *tbBlogName = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnValidate = nullptr;

protected:
    virtual void alertWithMessage(const QString &message);
    // Asks whether the password may go over plain http to `endpoint`.
    virtual bool confirmInsecureEndpoint(const QUrl &endpoint);

private:
    void check(bool isOK);
    void updatePublishURLRow();

    quint64 m_blogType = 1;
    QMRPublishingServiceItemPtr m_serviceItem;
    QMRPublishingServiceManager *m_manager = nullptr;
    bool m_isEdit = false;
    QUrl m_acceptedInsecureEndpoint;
};
