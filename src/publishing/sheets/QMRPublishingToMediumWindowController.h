#pragma once

#include "publishing/sheets/PublishLocalImages.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QJsonObject>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

inline const QString kQMRPublishingToMediumWindowControllerButtonClicked =
    QStringLiteral("kQMRPublishingToMediumWindowControllerButtonClicked");

// Publishes the document as a new Medium post (type 18): its local images go to Medium's image
// store one request each, their references are rewritten, and the post is created with title,
// tags, canonical URL, status and licence. Medium posts are never updated and no publication
// record is kept. Upload errors do not stop the post; they are shown after it.
//
// Posts kQMRPublishingToMediumWindowControllerButtonClicked: "tag" 11 on Cancel, 12 after the post.
// Main thread only.
class QMRPublishingToMediumWindowController : public QMRBasePublishingWindowController
{
    Q_OBJECT

public:
    explicit QMRPublishingToMediumWindowController(QWidget *parent = nullptr);
    ~QMRPublishingToMediumWindowController() override;

    static void registerSheet();
    // The licence values offered (sent to Medium as they stand).
    static QStringList licenses();

    void setServiceItem(const QMRPublishingServiceItemPtr &item) override;
    void setDoc(QMRZNDocument *document) override;

    void okButtonAction();
    void cancelButtonAction();

    // The post body of the form and the HTML being published.
    QJsonObject postObject() const;
    QString publishHTML() const { return m_images.publishHTML; }
    QVariantMap documentAllPublishedMedia() const { return m_images.documentAllPublishedMedia; }

    QLabel *lbPublishTo = nullptr;
    QLabel *lbPublishURL = nullptr;
    QLineEdit *tbTitle = nullptr;
    QLineEdit *tbCanonicalUrl = nullptr;
    QComboBox *puStatus = nullptr;
    QComboBox *puLicense = nullptr;
    QLineEdit *tbTokenTags = nullptr;
    QCheckBox *checkboxIsOpenBlogURL = nullptr;
    QCheckBox *checkboxIsUpdate = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QProgressBar *publishProgressIndicator = nullptr;

protected:
    virtual void alertWithMessage(const QString &message);
    virtual void openBlogURL(const QUrl &url);

private:
    void setupDocumentData();
    void uploadImage(const QString &path, const QString &reference, PublishLocalImages::UploadDone done);
    void doPublishTheDocument(const QString &errorText);
    void enableButtons(bool enabled);
    void postResult(int tag);

    QString m_token;
    QString m_accessToken;
    PublishLocalImages m_images;
};
