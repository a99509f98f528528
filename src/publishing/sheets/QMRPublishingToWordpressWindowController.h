#pragma once

#include "platform/HttpClient.h"
#include "publishing/sheets/PublishLocalImages.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"
#include "publishing/sheets/XmlRpcCodec.h"

#include <QStandardItemModel>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;

inline const QString kQMRPublishingToWordpressWindowControllerButtonClicked =
    QStringLiteral("kQMRPublishingToWordpressWindowControllerButtonClicked");

// The sheet that publishes the document to a self-hosted WordPress blog or any MetaWeblog blog
// over XML-RPC: it loads the blog's categories, lets the user edit title, tags, categories, slug,
// date, status and summary, uploads the local images (metaWeblog.newMediaObject), rewrites their
// references and creates a new post or updates the one it created last time.
//
// Posts kQMRPublishingToWordpressWindowControllerButtonClicked with "tag" 11 on Cancel and 12 after
// a successful publish. Main thread only.
class QMRPublishingToWordpressWindowController : public QMRBasePublishingWindowController
{
    Q_OBJECT

public:
    explicit QMRPublishingToWordpressWindowController(QWidget *parent = nullptr);
    ~QMRPublishingToWordpressWindowController() override;

    // Registers the sheet for the WordPress and MetaWeblog types with the publish commands.
    static void registerSheet();

    void setServiceItem(const QMRPublishingServiceItemPtr &item) override;
    void setDoc(QMRZNDocument *document) override;

    void okButtonAction();
    void cancelButtonAction();

    // Sends one XML-RPC call to the service's endpoint.
    using CallCompletion = std::function<void(const XmlRpcCodec::Response &, const std::optional<velto::platform::HttpError> &)>;
    void call(const QString &method, const QVariantList &params, CallCompletion completion);

    // The post struct of the form.
    QVariantMap postStruct() const;
    // The checked category names, each once, in tree order.
    QStringList checkedCategories() const;
    // Replaces a local reference by its remote URL (the first URL of a reference wins) in the
    // HTML (as a double-quoted attribute value) and in the Markdown body (as an image or link
    // destination, or a src/href value).
    void replaceLocalMediaToRemote(const QString &local, const QString &remote);
    static QString replaceMarkdownReference(const QString &markdown, const QString &local, const QString &remote);

    QStandardItemModel &categoriesModel() { return m_categories; }
    QVariantMap documentAllPublishedMedia() const { return m_images.documentAllPublishedMedia; }
    QString publishHTML() const { return m_images.publishHTML; }
    bool isPostCategoriesReady() const { return m_isPostCategoriesReady; }

    // The sheet's form (object names are the outlets').
    QLineEdit *tbTitle = nullptr;
    QLineEdit *tbTokenTags = nullptr;
    QLineEdit *tbCustomURL = nullptr;
    QLineEdit *tbSummary = nullptr;
    QDateTimeEdit *dpPublishDate = nullptr;
    QComboBox *puStatus = nullptr;
    QTreeView *outlineView = nullptr;
    QCheckBox *checkboxIsOpenBlogURL = nullptr;
    QCheckBox *checkboxIsUpdate = nullptr;
    QCheckBox *checkboxIsPublishMarkdown = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *lbPublishTo = nullptr;
    QLabel *lbPublishURL = nullptr;

protected:
    virtual void alertWithMessage(const QString &message);
    // Uploads that gave no URL: answers whether to publish with their local references.
    virtual bool confirmPublishAnyway(const QStringList &references);
    virtual void openBlogURL(const QUrl &url);

private:
    // Shows a transport error or a fault; answers whether there was one.
    bool reportFailure(const XmlRpcCodec::Response &response, const std::optional<velto::platform::HttpError> &error);
    void setupCategoriesData();
    void setupDocumentData();
    void setupUpdatePublishUI();
    void fetchPublishedDocumentInfo();
    void doPublishTheDocumentMedia();
    void doPublishTheDocument();
    void setupOutlineViewSelectedItems();
    void enableButtons(bool enabled);
    void postResult(int tag);

    QString m_password;
    PublishLocalImages m_images;
    QStandardItemModel m_categories;
    bool m_isPostCategoriesReady = false;
    QStringList m_postCategoriesInfo;
    QMRPublishUpdateDataPtr m_publishedUpdateData;
    QProgressBar *m_progress = nullptr;
};
