#pragma once

#include "platform/HttpClient.h"
#include "publishing/servicesb/SignedInPublishSheet.h"

#include <QJsonArray>
#include <QJsonObject>

class QComboBox;
class QPushButton;

// Publishes the document's Markdown as a doc in a Yuque repository (type 23), or updates the doc
// an earlier publish made. The repository is one of the account's own and member repositories or
// a team repository the user added by its address (kept in the service record). The local images
// go to Yuque's attachment API for a service added by sign-in (exNum1 1), else to the chosen
// image-upload service; each uploaded image's destination is rewritten in the HTML and in the
// Markdown, where only image and link destinations and src/href values change (compared as
// written and percent-decoded), never prose or another file's name.
//
// Every request carries "User-Agent: Velto" and the token in "X-Auth-Token". A doc request counts
// as done only with a 2xx status and a JSON object without a "status" other than 200.
//
// The sheet ends itself: done(0) on Cancel, done(1) after the publish. Main thread only.
class QMRPublishingToYuqueWindowController : public SignedInPublishSheet
{
    Q_OBJECT

public:
    explicit QMRPublishingToYuqueWindowController(QWidget *parent = nullptr);
    ~QMRPublishingToYuqueWindowController() override;

    static void registerSheet();
    // Saves the publishing service list after a team repository was added (the application
    // registers its manager's save).
    static void setSaveServices(std::function<void()> save);

    // The team repositories of the service's exString1 (none for a text of 5 characters or fewer
    // or one that does not decode), and their encoding.
    static QJsonArray teamRepos(const QString &exString1);
    static QString encodedTeamRepos(const QJsonArray &repos);
    // The namespace ("group/repo") of a team repository address; nothing unless the address is a
    // web URL whose path has exactly two non-empty segments.
    static std::optional<QString> teamRepoNamespace(const QString &address);
    // The Markdown with the image and link destinations and src/href values that name `local` (as
    // written or percent-decoded) rewritten to `remote`; code blocks are left as written.
    static QString replaceMarkdownMedia(const QString &markdown, const QString &local, const QString &remote);

    void setDoc(QMRZNDocument *document) override;

    void okButtonAction();
    void cancelButtonAction();
    void checkTeamRepoCanPost();
    void checkIsUpdateDocument();
    void addReposToCurrentServices(const QJsonObject &repo);

    QString srcRepoIid() const { return m_srcRepoIid; }
    // The JSON body of the doc request.
    QJsonObject docObject();

    QLineEdit *tbSlug = nullptr;
    QComboBox *puStatus = nullptr;
    QComboBox *puRepo = nullptr;
    QPushButton *tranPublishToTeamReposBtn = nullptr;
    QComboBox *puDocumetnsImgUploadTo = nullptr;
    QWidget *tranPublishImgUploadTo = nullptr;

protected:
    virtual void alertSuccessWithMessage(const QString &message);
    // The team repository address the user typed; nothing when cancelled.
    virtual std::optional<QString> askTeamRepoAddress();

private:
    QString apiAddress(const QString &path) const;
    velto::platform::HttpRequest apiRequest(const QString &path) const;
    void setupDocumentData();
    void setupUpdatePublishUI();
    void setupPublishReposData();
    void fetchPostInfo();
    void checkTeamRepoIsValidWithNamespace(const QString &nameSpace,
                                           std::function<void(const QJsonObject &repo, const std::optional<QString> &error)> completion);
    void doPublishTheDocument();
    void uploadAttachments(const QList<QVariantMap> &medias);
    void uploadPhaseFinished(const QString &errorText);
    void doPublishThePostWithMedias();

    QString m_srcRepoIid;
    QJsonArray m_privteReposArr;
};
