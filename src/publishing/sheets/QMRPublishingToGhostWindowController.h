#pragma once

#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "publishing/sheets/PublishLocalImages.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QJsonObject>

class BannerImageWell;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Publishes the document to a Ghost blog (type 24) through the Admin API (v2) as an HTML post, or
// updates the post an earlier publication created. Besides title, tags, excerpt, slug and status
// it offers a feature image (chosen, dropped, or the one the post already has). Every request
// carries a fresh Admin API token.
//
// An update sends the post's "updated_at" as read from the blog (read again when missing), since
// Ghost refuses an update that does not carry it. Local images that got no URL are named and the
// user is asked before the post goes out with their local links.
//
// The sheet ends itself (done(0)) on Cancel and after a successful publication. Main thread only.
class QMRPublishingToGhostWindowController : public QMRBasePublishingWindowController
{
    Q_OBJECT

public:
    explicit QMRPublishingToGhostWindowController(QWidget *parent = nullptr);
    ~QMRPublishingToGhostWindowController() override;

    static void registerSheet();

    void setClock(const velto::platform::Clock *clock) { m_clock = clock; }
    void setServiceItem(const QMRPublishingServiceItemPtr &item) override;
    void setDoc(QMRZNDocument *document) override;

    void okButtonAction();
    void cancelButtonAction();
    void chooseImageForBanner();
    // Shows the image file as the feature image; false when it does not load.
    bool loadBannerFile(const QString &path);
    void removeBannerImage();

    // The "posts" body of the form for the feature image URL.
    QJsonObject postBody(const QString &bannerURL, bool isUpdate) const;

    QString publishHTML() const { return m_images.publishHTML; }
    QVariantMap documentAllPublishedMedia() const { return m_images.documentAllPublishedMedia; }
    QString bannerStringVal() const;
    std::optional<QString> postUUID() const { return m_postUUID; }
    QJsonObject oldPostDic() const { return m_oldPostDic; }
    bool isBusy() const;

    QLabel *lbPublishTo = nullptr;
    QLabel *lbPublishURL = nullptr;
    QLineEdit *tbTitle = nullptr;
    QComboBox *puStatus = nullptr;
    QLineEdit *tbTokenTags = nullptr;
    QLineEdit *tbExcerpt = nullptr;
    QLineEdit *tbSlug = nullptr;
    QCheckBox *checkboxIsOpenBlogURL = nullptr;
    QCheckBox *checkboxIsUpdate = nullptr;
    BannerImageWell *imageViewBanner = nullptr;
    QLabel *tranCanUpdateNote = nullptr;
    QPushButton *chooseBannerButton = nullptr;
    QPushButton *removeBannerButton = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *publishProgressIndicator = nullptr;

protected:
    virtual void alertWithMessage(const QString &message);
    virtual bool confirmPublishAnyway(const QStringList &references);
    virtual void openBlogURL(const QUrl &url);
    // The feature image file the user picks; empty when cancelled.
    virtual QString chooseBannerFile();

private:
    using JsonDone = std::function<void(const QJsonDocument &, const std::optional<velto::platform::HttpError> &)>;

    velto::platform::HttpRequest apiRequest(const QString &path) const;
    void setupDocumentData(bool reset);
    void setupUpdatePublishUI();
    void fetchPublishedDocumentInfo();
    void readPublishedPost(JsonDone done);
    void applyPublishedPost(const QJsonDocument &json);
    void uploadBannerWithCompletion(std::function<void(const std::optional<QString> &error, const QString &url)> completion);
    void uploadFile(const velto::platform::HttpFormPart &part, std::function<void(const QString &url, const QString &error)> done);
    void doPublishTheDocumentMedia(const QString &bannerURL);
    void doPublishDocumentWithBannerURL(const QString &bannerURL);
    void sendPost(const QString &bannerURL, bool isUpdate);
    void publishDocumentSuccess();
    void disableCancelAndOKButton();
    void enableCancelAndOKButton();

    const velto::platform::Clock *m_clock = &velto::platform::Clock::system();
    QString m_servicePassword;
    QJsonObject m_oldPostDic;
    std::optional<QString> m_postUUID;
    QMRPublishUpdateDataPtr m_publishedUpdateData;
    PublishLocalImages m_images;
};
