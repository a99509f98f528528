#pragma once

#include "publishing/servicesb/SignedInPublishSheet.h"
#include "publishing/signin/SignInCredentials.h"

#include <QJsonObject>

class QComboBox;
class QDateTimeEdit;
class QMRCache;

inline const QString kQMRPublishingToBloggerWindowControllerButtonClicked =
    QStringLiteral("kQMRPublishingToBloggerWindowControllerButtonClicked");

// Publishes the document as a post on one Blogger blog (type 17), or updates the post an earlier
// publish made. The Google refresh token in the keychain is turned into an access token, kept in
// the cache for 30 minutes under the service's account; the local images go to the chosen
// image-upload service; the post is a JSON body of the Blogger v3 API.
//
// Without a refresh token (or without the build's Google client) nothing is sent and the user is
// told to sign in again (or that the build lacks it).
//
// Posts kQMRPublishingToBloggerWindowControllerButtonClicked: "tag" 11 on Cancel, 12 after the
// post (also when the answer carried no id). Main thread only.
class QMRPublishingToBloggerWindowController : public SignedInPublishSheet
{
    Q_OBJECT

public:
    static constexpr qint64 kAccessTokenSeconds = 1800;

    explicit QMRPublishingToBloggerWindowController(QWidget *parent = nullptr);
    ~QMRPublishingToBloggerWindowController() override;

    static void registerSheet();

    // Tests give their own cache (on a hand-set clock) and client identity.
    void setCache(QMRCache *cache) { m_cache = cache; }
    void setCredentials(const SignInCredentials &credentials) { m_credentials = credentials; }
    void setDoc(QMRZNDocument *document) override;

    void okButtonAction();
    void cancelButtonAction();

    // The JSON body of the post.
    QJsonObject postObject() const;

    QLineEdit *tbTokenTags = nullptr;
    QComboBox *puStatus = nullptr;
    QComboBox *puDocumetnsImgUploadTo = nullptr;
    QDateTimeEdit *dpPublishDate = nullptr;

private:
    QMRCache &cache() const;
    void setupDocumentData();
    void setupUpdatePublishUI();
    void fetchAccessToken();
    void doPublishTheDocument();
    void doPublishThePostWithMedias();

    QMRCache *m_cache = nullptr;
    SignInCredentials m_credentials = SignInCredentials::current();
    QString m_accessToken;
};
