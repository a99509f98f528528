#pragma once

#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "publishing/sheets/PublishLocalImages.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

class BannerImageWell;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

inline const QString kQMRPublishingToSSPAIWindowControllerButtonClicked =
    QStringLiteral("kQMRPublishingToSSPAIWindowControllerButtonClicked");

// Publishes the document as an SSPAI article (type 21), new or an update of the article an
// earlier publication made. The banner and the local images go to Qiniu with an upload token the
// SSPAI editor API hands out; the article is then sent to the editor API and the publication
// record keeps its path and the uploaded images.
//
// Upload tokens are kept per service (its `serviceValue`) for 600 seconds. Upload keys are made
// from the time and strictly increase within the process, so two uploads never share one. Local
// images that got no URL are named and the user is asked before the article goes out.
//
// Posts kQMRPublishingToSSPAIWindowControllerButtonClicked with "tag" 11 on Cancel and after a
// successful publication. Main thread only.
class QMRPublishingToSSPAIWindowController : public QMRBasePublishingWindowController
{
    Q_OBJECT

public:
    static constexpr qint64 kUploadTokenLifetimeSeconds = 600;

    explicit QMRPublishingToSSPAIWindowController(QWidget *parent = nullptr);
    ~QMRPublishingToSSPAIWindowController() override;

    static void registerSheet();
    // Forgets every cached upload token.
    static void forgetUploadTokens();
    // The JSON of the bytes; a null document for no bytes or bytes that are no JSON.
    static QJsonDocument responseDataWithNSData(const QByteArray &data);
    // The article HTML with SSPAI's figure classes.
    static QString htmlWithFigureClasses(const QString &html);
    // The CDN address of the banner preview; empty for no key.
    static QUrl bannerPreviewURL(const QString &key);

    void setClock(const velto::platform::Clock *clock) { m_clock = clock; }
    void setServiceItem(const QMRPublishingServiceItemPtr &item) override;
    void setDoc(QMRZNDocument *document) override;

    void okButtonAction();
    void cancelButtonAction();
    void chooseImageForBanner();
    bool loadBannerFile(const QString &path);
    void removeBannerImage();

    // "%folder/%N.%ext", N from the clock (seconds × 10000, rounded up), above every earlier N.
    QString uploadKey(const QString &folder, const QString &extension) const;
    // The article object of the form for the banner key and the path.
    QJsonObject article(const QString &bannerKey, const QString &path) const;

    QString publishHTML() const { return m_images.publishHTML; }
    QVariantMap documentAllPublishedMedia() const { return m_images.documentAllPublishedMedia; }
    QString bannerStringVal() const;
    bool isSignedWriter() const { return m_isSignedWriter; }
    bool isBusy() const;

    QLabel *lbPublishTo = nullptr;
    QLabel *lbPublishURL = nullptr;
    QLineEdit *tbTitle = nullptr;
    QLineEdit *tbTokenTags = nullptr;
    QComboBox *puStatus = nullptr;
    QCheckBox *checkboxIsUpdate = nullptr;
    QCheckBox *checkboxIsOpenBlogURL = nullptr;
    QCheckBox *tranAllowComment = nullptr;
    QCheckBox *tranShowTOC = nullptr;
    BannerImageWell *imageViewBanner = nullptr;
    QPushButton *chooseBannerButton = nullptr;
    QPushButton *removeBannerButton = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *publishProgressIndicator = nullptr;

protected:
    virtual void alertWithMessage(const QString &message);
    virtual bool confirmPublishAnyway(const QStringList &references);
    virtual void openBlogURL(const QUrl &url);
    virtual QString chooseBannerFile();

private:
    struct UploadToken
    {
        QString token;
        QDateTime date;
        QString urlPrefix;
        QString filePath;
    };
    using ApiDone = std::function<void(const QJsonDocument &, const std::optional<velto::platform::HttpError> &)>;

    static QHash<QString, UploadToken> &uploadTokens();
    void editorCall(const QByteArray &method, const QString &path, const std::optional<QJsonObject> &params, ApiDone done);
    void qiniuUpload(const QString &key, const velto::platform::HttpFormPart &file,
                     std::function<void(const QString &storedKey, const QString &error)> done);
    void setupDocumentData();
    void checkIsSignedWriterWithCompletion(std::function<void(bool)> completion);
    void setupStatusMenu();
    void setupUpdatePublishUI();
    void fetchPublishedDocumentInfo();
    void fetchImageUploadTokenWithCompletion(std::function<void(const std::optional<QString> &error)> completion);
    void uploadBannerWithCompletion(std::function<void(const std::optional<QString> &error, const QString &key)> completion);
    void doPublishTheDocumentMedia(const QString &bannerKey);
    void doPublishDocumentWithBannerURL(const QString &bannerKey);
    void publishDocumentSuccess();
    void disableCancelAndOKButton();
    void enableCancelAndOKButton();
    UploadToken currentUploadToken() const;

    const velto::platform::Clock *m_clock = &velto::platform::Clock::system();
    QString m_servicePassword;
    bool m_isSignedWriter = false;
    QMRPublishUpdateDataPtr m_publishedUpdateData;
    PublishLocalImages m_images;
};
