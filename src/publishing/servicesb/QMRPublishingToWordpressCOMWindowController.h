#pragma once

#include "platform/HttpClient.h"
#include "publishing/servicesb/QMRPublishWodpressCategoryItem.h"
#include "publishing/servicesb/SignedInPublishSheet.h"

#include <QHash>

class QComboBox;
class QDateTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

inline const QString kQMRPublishingToWordpressCOMWindowControllerButtonClicked =
    QStringLiteral("kQMRPublishingToWordpressCOMWindowControllerButtonClicked");

// Publishes the document to a WordPress.com site (type 11) through the REST API v1.1, or updates
// the post an earlier publish made: the site's categories as a tree with check boxes, title, tags,
// slug, date and status. The local images go to the site's media library in one request (a
// "media[]" part per image); the post is a form body.
//
// The media answer pairs its i-th object with the i-th image sent: an answer with "errors" or with
// fewer objects than images sent is a failed upload (the alert names the files) and nothing is
// posted, so no image ever gets another image's address.
//
// Posts kQMRPublishingToWordpressCOMWindowControllerButtonClicked: "tag" 11 on Cancel, 12 after the
// post (also when the answer had no "ID"). Main thread only.
class QMRPublishingToWordpressCOMWindowController : public SignedInPublishSheet
{
    Q_OBJECT

public:
    explicit QMRPublishingToWordpressCOMWindowController(QWidget *parent = nullptr);
    ~QMRPublishingToWordpressCOMWindowController() override;

    static void registerSheet();

    void setServiceItem(const QMRPublishingServiceItemPtr &item) override;
    void setDoc(QMRZNDocument *document) override;

    void okButtonAction();
    void cancelButtonAction();

    const QList<QMRPublishWodpressCategoryItemPtr> &categoriesArray() const { return m_categoriesArray; }
    bool isPostCategoriesReady() const { return m_isPostCategoriesReady; }
    // Ticks or clears a category's box as a click on its row would.
    void setCategoryChecked(const QMRPublishWodpressCategoryItemPtr &item, bool checked);
    // The post fields, in the form's order.
    QList<QPair<QString, QString>> postFields() const;

    QTreeWidget *outlineView = nullptr;
    QLineEdit *tbTokenTags = nullptr;
    QLineEdit *tbCustomURL = nullptr;
    QComboBox *puStatus = nullptr;
    QDateTimeEdit *dpPublishDate = nullptr;

private:
    velto::platform::HttpRequest apiRequest(const QString &path, const QString &query = {}) const;
    void setupCategoriesData();
    void showCategoryTree();
    void setupDocumentData();
    void setupUpdatePublishUI();
    void fetchPublishedDocumentInfo();
    void setupOutlineViewSelectedItems();
    void doPublishTheDocument();
    void sendPost();

    QList<QMRPublishWodpressCategoryItemPtr> m_categoriesArray;
    QHash<QTreeWidgetItem *, QMRPublishWodpressCategoryItemPtr> m_rows;
    bool m_isPostCategoriesReady = false;
    std::optional<QStringList> m_postCategoriesInfo;
    // The category list under way; replaced (and so cancelled) by a newer one.
    QPointer<QObject> m_categoriesRequest;
};
