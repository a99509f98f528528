#pragma once

#include "image_upload/records/QMRImagesUploadServiceItem.h"
#include "image_upload/windows/ImagesUploadRecord.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include "platform/ScopedObserver.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTimer;
class QWebEnginePage;

// The sheet that uploads a document's local images to one of the image-upload services, records
// per document and service where each went (ImagesUploadRecord), and then copies the document as
// Markdown, HTML or rich text with the remote addresses, or rewrites the document itself ("Replace
// Only"), optionally moving the uploaded local files to the Trash ("Replace and Delete").
//
// Only pictures leave the machine: a listed image is a file inside the document's media base
// folder (links resolved) that reads as an image. An upload pass belongs to the document and the
// service it started with: its results land in that document's record even when the sheet was
// closed or given another document meanwhile. Rewrites change image destinations only, in one
// undoable edit, after the old text was kept as a version; "Replace and Delete" trashes files only
// after the rewritten text was saved.
//
// One sheet per document window, kept; it posts kQMRLocalImagesUploadWindowControllerButtonClicked
// with "tag" 11 when it should close. Main thread only.
class QMRLocalImagesUploadWindowController : public QMRBasePublishingWindowController
{
    Q_OBJECT

public:
    static inline const QString kQMRLocalImagesUploadWindowControllerButtonClicked =
        QStringLiteral("kQMRLocalImagesUploadWindowControllerButtonClicked");

    // The list's columns.
    enum Column { ColumnLocal = 0, ColumnRemote = 1, ColumnCount = 2 };
    // The answers of the "Replace Document..." question.
    enum ReplaceChoice { ReplaceOnly = 0, ReplaceAndDelete = 1, ReplaceCancel = 2 };

    struct Row
    {
        QString localURL;
        QString displayImagePath;
        QString remoteURL;
    };

    explicit QMRLocalImagesUploadWindowController(QWidget *parent = nullptr);
    ~QMRLocalImagesUploadWindowController() override;

    void setDoc(QMRZNDocument *document) override;
    void setupData();

    const QList<Row> &mediaContentArray() const { return m_mediaContentArray; }
    const QHash<QString, QString> &documentAllPublishedMedia() const { return m_documentAllPublishedMedia; }
    const QVariantMap &uploadedImagesData() const { return m_uploadedImagesData; }
    QList<QMRImagesUploadServiceItemPtr> uploadServices() const { return m_uploadServices; }

    QString uploadedImagesDataMetaDataPath();
    // Empty when no service is chosen.
    QString currentSelectedImagesUploadServiceHash() const;
    QList<Row> currentNotUploadedImages() const;
    // The pass with its checks; the completion gets whether it succeeded.
    void uploadsImagesWithCompletion(std::function<void(bool ok)> completion);
    bool isUploading() const { return m_passesRunning > 0; }

    void uploadsImagesAction();
    void copyMarkdownAction();
    void copyHTMLAction();
    void replaceDocImagesToRemoteAction();
    void newMarkdownDocumentAction();
    void addNewImageUploadServiceAction();
    void cancelButtonAction();
    void puUploadServicesItemChangedAction();
    void removeUploadedImageAction(int row);
    void openUploadedImageAction(int row);
    void copyUploadedImageAction(int row);

    // Rewrites the document's image links to the remote URLs; with `deleteLocal`, trashes the
    // uploaded files once the text is saved. The completion gets whether the save succeeded.
    void replaceLocalImageURLToRemoteAndDeleteLocal(bool deleteLocal, std::function<void(bool saved)> completion = {});

    // The copy with local image references replaced by the encoded remote URLs (matching
    // ignores case and percent-encoding); Markdown image destinations or HTML `src` values only.
    static QString replaceLocalURLToRemoteURLWithMutableString(const QString &text, bool isMarkdown,
                                                               const QHash<QString, QString> &published);
    // The remote URL as written into copies and opened: its path percent-encoded, valid escapes
    // and the query kept.
    static QString encodedStringWithURLString(const QString &url);
    // Whether the file is a picture (its bytes read as an image, or an SVG document).
    static bool isImageFile(const QString &path);
    // The text the rich-text copy took from a page (what it puts on the clipboard).
    static QString richTextFromPageResult(const QString &result, const QHash<QString, QString> &published);

    QComboBox *puUploadServices = nullptr;
    QTableView *tableViewMediaList = nullptr;
    QProgressBar *uploadProgressIndicator = nullptr;
    QLabel *lbCopyed = nullptr;
    QLabel *tranImgServices = nullptr;
    QLabel *tranImageUploadNote = nullptr;
    QPushButton *tranNewService = nullptr;
    QPushButton *tranUpload = nullptr;
    QPushButton *tranCopyMD = nullptr;
    QPushButton *tranCopyHTML = nullptr;
    QPushButton *tranReplace = nullptr;
    QPushButton *tranRichText = nullptr;
    QPushButton *tranClose = nullptr;

    // Rich-text copy polling (tests shorten it).
    static inline int kRichTextPollMs = 400;
    static inline int kRichTextMaxAttempts = 30;

Q_SIGNALS:
    // After an upload pass, with its result.
    void passFinished(bool ok);
    // After the rich-text copy ended; `copied` is false when nothing came out.
    void richTextCopyFinished(bool copied);
    // After a rewrite's save ended.
    void replaceFinished(bool saved);

protected:
    // The "Info:" alert when no service exists; true when the user chose OK.
    virtual bool askToAddService();
    // The one "Error:" alert of a pass or of a rewrite.
    virtual void showErrorAlert(const QString &message);
    virtual ReplaceChoice askReplaceDocument();

private:
    struct Pass;
    void translateUI();
    void setupUploadImageServices(const QString &wanted);
    void setupUploadedImagesData();
    void updateMediaUI();
    void updateUploadedImagesDataFromUI();
    void setupUploadBtnDisable();
    void setupUploadBtnEnable();
    void showCopyedMsg(const QString &text);
    void finishPass(const std::shared_ptr<Pass> &pass);
    void doFetchEvernoteEnmlHtml();
    void endRichTextCopy(bool copied);
    void releaseRichPage();
    QString ownMediaFolder();

    QString m_mediaPath;
    QList<QMRImagesUploadServiceItemPtr> m_uploadServices;
    QList<Row> m_mediaContentArray;
    QHash<QString, QString> m_documentAllPublishedMedia;
    QVariantMap m_uploadedImagesData;
    QStandardItemModel *m_model = nullptr;
    int m_passesRunning = 0;
    QWebEnginePage *m_richPage = nullptr;
    class QWebEngineProfile *m_richProfile = nullptr;
    QTimer *m_richTimer = nullptr;
    int m_richAttempts = 0;
    QHash<QString, QString> m_richPublished;
    velto::platform::ScopedObserver m_servicesObserver;
};
