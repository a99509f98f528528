#pragma once

#include "publishing/servicesb/SignedInPublishSheet.h"

#include "platform/OAuth1Signer.h"

class QComboBox;
class QDateTimeEdit;
class TumblrApiClient;

inline const QString kQMRPublishingToTumblrWindowControllerButtonClicked =
    QStringLiteral("kQMRPublishingToTumblrWindowControllerButtonClicked");

// Publishes the document as a text post on one Tumblr blog (type 20), or edits the post an earlier
// publish made: title, tags, slug, state and date; the local images go to the chosen image-upload
// service first.
//
// The blog's token pair is read from the keychain when the service is set and kept by this sheet;
// every call is signed with it, so two windows publishing to blogs of two accounts never mix their
// tokens. A keychain value that does not split into a token and its secret sends nothing.
//
// Posts kQMRPublishingToTumblrWindowControllerButtonClicked: "tag" 11 on Cancel, 12 after the post.
// Main thread only.
class QMRPublishToTumblrWindowController : public SignedInPublishSheet
{
    Q_OBJECT

public:
    explicit QMRPublishToTumblrWindowController(QWidget *parent = nullptr);
    ~QMRPublishToTumblrWindowController() override;

    static void registerSheet();
    // The post state of a pop-up tag: 1 published, 2 draft, 3 queue, 4 private, else published.
    static QString stateForTag(int tag);

    // The client the calls go through; the application's when none is set.
    void setClient(TumblrApiClient *client) { m_client = client; }
    void setServiceItem(const QMRPublishingServiceItemPtr &item) override;
    void setDoc(QMRZNDocument *document) override;

    void okButtonAction();
    void cancelButtonAction();

    // The parameters of the post (with "id" when editing `postId`).
    velto::platform::OAuth1Parameters postParameters(const QString &postId) const;
    bool hasTokenPair() const { return !m_token.isEmpty(); }

    QLineEdit *tbCustomURL = nullptr;
    QLineEdit *tbTokenTags = nullptr;
    QComboBox *puStatus = nullptr;
    QComboBox *puDocumetnsImgUploadTo = nullptr;
    QDateTimeEdit *dpPublishDate = nullptr;

private:
    TumblrApiClient &client() const;
    void setupDocumentData();
    void setupUpdatePublishUI();
    void doPublishTheDocumentToTumblrNow();
    void finishPostBlogAction(const QJsonObject &response, const std::optional<QString> &error);

    TumblrApiClient *m_client = nullptr;
    QString m_token;
    QString m_tokenSecret;
};
