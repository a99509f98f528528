/*
 * Covers the Yuque publishing sheet: the repository popup, team repositories, image uploads, and
 * creating or updating a doc. Two plain tests check the static Markdown, address and list helpers;
 * the others use a fixture whose local HTTP peer answers declared routes and keeps the requests.
 * The order in those tests matters: the document and the routes come first, then makeSheet(),
 * which triggers the repository request, then publish(). Outcomes are read from the recorded
 * alerts, the dialog's end code, the bodies sent and the publish record.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "publishing/FakeImageUploadServicesSupport.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/servicesb/QMRPublishingToYuqueWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::PublishingPeer;
using Sheet = QMRPublishingToYuqueWindowController;

namespace {

constexpr qint64 kDocUUID = 1600000000623;

// Turns the prompts into recorded values; teamAddress is what the question for a team repository
// returns. The value -1 in ended means that done() has not run, which tells an open sheet from one
// that ended with 0 or 1.
class TestYuqueSheet : public QMRPublishingToYuqueWindowController
{
public:
    QStringList alerts;
    QStringList successes;
    std::optional<QString> teamAddress;
    QList<QUrl> opened;
    int ended = -1;

    void done(int code) override
    {
        // Noted before the base class runs, so the code is known even while the dialog is closing.
        ended = code;
        QMRPublishingToYuqueWindowController::done(code);
    }

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    void alertSuccessWithMessage(const QString &message) override { successes.append(message); }
    std::optional<QString> askTeamRepoAddress() override { return teamAddress; }
    void openBlogURL(const QUrl &url) override { opened.append(url); }
};

// Lists the rows of a popup as text. Qt marks a separator row through its accessible description,
// and such a row becomes "--", so a test can compare the grouping as well as the names.
QStringList popupTexts(const QComboBox *popup)
{
    QStringList out;
    for (int i = 0; i < popup->count(); ++i) {
        const bool separator = popup->itemData(i, Qt::AccessibleDescriptionRole).toString() == u"separator";
        out.append(separator ? QStringLiteral("--") : popup->itemText(i));
    }
    return out;
}

QJsonObject repo(qint64 id, const QString &name, const QString &nameSpace)
{
    return {{"id", id}, {"name", name}, {"namespace", nameSpace}};
}

class YuqueSheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_peer = std::make_unique<PublishingPeer>();
        ASSERT_TRUE(m_peer->peer().isRunning());
        // Shared by the whole process, so it is cleared here and again in TearDown to keep one
        // test's upload services out of the next.
        ImageUploadServices::setShared(nullptr);
        m_service = std::make_shared<QMRPublishingServiceItem>();
        m_service->setServiceType(QMRPublishingServiceItem::Yuque);
        m_service->setName(QStringLiteral("Yuque (@ann)"));
        // This key is the account id in the repository request, users/42/repos, so it has to agree
        // with reposRoute().
        m_service->setServiceKey(QStringLiteral("42"));
        m_service->setUrl(QStringLiteral("https://www.yuque.com/ann"));
        m_service->setServiceValue(QStringLiteral("D1D1D1D1-0000-4000-8000-000000000023"));
        // Must equal the X-Auth-Token header that route() expects.
        ASSERT_TRUE(m_service->setSecret(QStringLiteral("yq-token")).ok());
        m_prfs.setIsOpenBlogWhenPublished(false);
        // Clears the remembered choice, because adding a team repository stores its id here and it
        // could decide a later selection.
        m_prfs.setPublishToYuqueLastSelectedRepo(0);
        Sheet::setSaveServices([this] { ++m_saves; });
    }
    void TearDown() override
    {
        // The save callback is static and captures this fixture, so it is replaced by an empty one
        // before the fixture goes away.
        Sheet::setSaveServices({});
        ImageUploadServices::setShared(nullptr);
        m_sheet.reset();
        m_peer.reset();
        DocumentTest::TearDown();
    }

    // Writes and opens the document, then puts a 2 by 2 PNG into its media folder for each name.
    // The folder comes from the open document, so the images cannot be written earlier.
    void openDocument(const QByteArray &text, const QStringList &images = {})
    {
        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), text));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        const QString media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
        ASSERT_TRUE(QDir().mkpath(media));
        for (const QString &image : images)
            ASSERT_TRUE(velto::test::writeFile(QDir(media).filePath(image), PublishingPeer::png(2, 2)));
    }
    // Declares one reply below /api/v2/. The path is a regular expression anchored at both ends,
    // so "repos/1/docs" does not also match a doc below it. Both headers are expected on the
    // request, and expectNoPeerFailures() checks that the peer has nothing to report.
    void route(const QString &method, const QString &path, const QJsonObject &answer)
    {
        QJsonObject r = answer;
        r.insert("method", method);
        r.insert("path", "^/api/v2/" + path + "$");
        r.insert("expect", QJsonObject{{"headers", QJsonObject{{"User-Agent", "Velto"}, {"X-Auth-Token", "yq-token"}}}});
        ASSERT_TRUE(m_peer->peer().addRoute(r));
    }
    void reposRoute(const QJsonArray &own)
    {
        route("GET", "users/42/repos", {{"json", QJsonObject{{"data", own}}}});
    }
    // Replaces the sheet and waits until the peer has seen the repository request. A request that
    // was seen is not yet an answer that was handled, so events run for another 100 ms before the
    // popup is read. The routes must be declared before this call.
    void makeSheet()
    {
        m_sheet = std::make_unique<TestYuqueSheet>();
        m_sheet->setPrfs(&m_prfs);
        m_sheet->setServiceItem(m_service);
        m_sheet->setDoc(m_doc.get());
        ASSERT_TRUE(velto::test::waitFor([&] { return !m_peer->requestsTo("/api/v2/users/42/repos").isEmpty(); }));
        QTest::qWait(100);
    }
    // Clicks OK and waits until the sheet is no longer busy. It returns for a failed publish too,
    // so the caller has to check alerts or ended.
    void publish()
    {
        QTest::mouseClick(m_sheet->m_form.okButton, Qt::LeftButton);
        ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->isBusy(); }));
    }
    // Gives the JSON body of the latest matching request, or an empty object when there was none,
    // in which case the field comparisons fail instead of the access.
    QJsonObject sentDoc(const QString &path, const QString &method) const
    {
        const QJsonArray sent = m_peer->requestsTo("/api/v2/" + path, method);
        return sent.isEmpty() ? QJsonObject() : PublishingPeer::jsonBody(sent.last());
    }
    void expectNoPeerFailures() const
    {
        EXPECT_TRUE(m_peer->peer().failures().isEmpty()) << m_peer->peer().failures().join("; ").toStdString();
    }

    std::unique_ptr<PublishingPeer> m_peer;
    QMRPublishingServiceItemPtr m_service;
    QMRZNDocument::Ptr m_doc;
    std::unique_ptr<TestYuqueSheet> m_sheet;
    int m_saves = 0;
};

} // namespace

TEST(YuqueMarkdownRewrite, OnlyDestinationsOfTheFileChange)
{
    struct Case
    {
        QString markdown;
        QString local;
        QString expected;
    };
    // The local name is percent-encoded, yet "my%20image.png" must match both the raw name in
    // angle brackets and the encoded one. Letter case counts, so A.PNG stays. An alt text, a
    // longer name such as data.png, and fenced or indented code are left alone.
    const QList<Case> cases{
        {"![x](a.png) and data.png, a.png in prose, [link](a.png) ![y](data.png)", "a.png",
         "![x](R) and data.png, a.png in prose, [link](R) ![y](data.png)"},
        {"![x](<my image.png>) and my image.png", "my%20image.png", "![x](<R>) and my image.png"},
        {"![x](my%20image.png)", "my%20image.png", "![x](R)"},
        {"![图](图片.png \"title\")", "%E5%9B%BE%E7%89%87.png", "![图](R \"title\")"},
        {"<img src=\"a.png\" alt=\"a.png\">", "a.png", "<img src=\"R\" alt=\"a.png\">"},
        {"![x](A.PNG)", "a.png", "![x](A.PNG)"},
        {"```\n![x](a.png)\n```\n\n![y](a.png)\n\n    ![z](a.png)\n", "a.png", "```\n![x](a.png)\n```\n\n![y](R)\n\n    ![z](a.png)\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sheet::replaceMarkdownMedia(c.markdown, c.local, QStringLiteral("R")), c.expected) << c.markdown.toStdString();
}

TEST(YuqueTeamRepos, AddressesAndTheStoredList)
{
    // An accepted address has a web scheme and exactly two path parts that are not empty, with one
    // final slash allowed. Thus a//b fails for its empty middle part and a/b/c for its third.
    const QList<QPair<QString, std::optional<QString>>> addresses{
        {"https://team.yuque.com/group/repo", QStringLiteral("group/repo")},
        {"https://team.yuque.com/group/repo/", QStringLiteral("group/repo")},
        {"https://team.yuque.com/group", std::nullopt},
        {"https://team.yuque.com/a/b/c", std::nullopt},
        {"https://team.yuque.com/a//b", std::nullopt},
        {"group/repo", std::nullopt},
        {"ftp://team.yuque.com/group/repo", std::nullopt},
    };
    for (const auto &[address, expected] : addresses)
        EXPECT_EQ(Sheet::teamRepoNamespace(address), expected) << address.toStdString();

    const QJsonArray list{QJsonObject{{"name", "团队"}, {"namespace", "g/t"}, {"iid", 9}, {"canCreate", 1}}};
    const QString encoded = Sheet::encodedTeamRepos(list);
    // The list is stored as Base64 on a single line, while the JSON inside it is indented.
    EXPECT_FALSE(encoded.contains(QLatin1Char('\n')));
    EXPECT_TRUE(QByteArray::fromBase64(encoded.toLatin1()).contains("\n    "));
    EXPECT_EQ(Sheet::teamRepos(encoded), list);
    // Neither string yields an entry, and the result is an empty list rather than an error.
    EXPECT_TRUE(Sheet::teamRepos(QStringLiteral("W10=")).isEmpty());
    EXPECT_TRUE(Sheet::teamRepos(QStringLiteral("abcde")).isEmpty());
}

TEST_F(YuqueSheet, RepositoryPopUpWithAndWithoutOwnRepositories)
{
    // Team repositories are kept in the service item itself, so they are set before the sheet
    // reads it.
    m_service->setExString1(Sheet::encodedTeamRepos({QJsonObject{{"name", "T"}, {"namespace", "g/t"}, {"iid", 9}, {"canCreate", 1}}}));
    openDocument("# Doc\n\ntext\n");
    reposRoute({repo(1, "R1", "ann/r1"), repo(2, "R2", "ann/r2")});
    makeSheet();
    EXPECT_EQ(popupTexts(m_sheet->puRepo), (QStringList{"R1 (ann/r1)", "R2 (ann/r2)", "--", "T (g/t)"}));
    // Row 3, because the separator takes row 2; the row's data is the repository id.
    EXPECT_EQ(m_sheet->puRepo->itemData(3).toLongLong(), 9);
    EXPECT_TRUE(m_sheet->m_form.checkboxIsUpdate->isHidden());

    // Also drops the recorded requests. Otherwise makeSheet() would find the request of the first
    // sheet and stop waiting too early.
    ASSERT_TRUE(m_peer->peer().reset());
    reposRoute({});
    makeSheet();
    // Without own repositories there is nothing to divide, so the separator is left out.
    EXPECT_EQ(popupTexts(m_sheet->puRepo), QStringList{"T (g/t)"});
}

TEST_F(YuqueSheet, AddingTeamRepositories)
{
    openDocument("# Doc\n\ntext\n");
    reposRoute({repo(1, "R1", "ann/r1")});
    makeSheet();
    // One text is no web address and the other has a single path part; both are refused before a
    // request, so the alert can be read at once.
    for (const QString &address : {QStringLiteral("abc"), QStringLiteral("https://team.yuque.com/only")}) {
        m_sheet->alerts.clear();
        m_sheet->teamAddress = address;
        m_sheet->checkTeamRepoCanPost();
        EXPECT_EQ(m_sheet->alerts, QStringList{"Please fill Yuque team repository url!"});
    }
    // The three replies differ in the create ability, which decides whether a repository may be
    // added. They hold no namespace.
    route("GET", "repos/g/locked", {{"json", QJsonObject{{"data", QJsonObject{{"id", 8}, {"name", "Locked"}}},
                                                        {"abilities", QJsonObject{{"doc", QJsonObject{{"create", false}}}}}}}});
    route("GET", "repos/g/t", {{"json", QJsonObject{{"data", QJsonObject{{"id", 9}, {"name", "Team"}}},
                                                   {"abilities", QJsonObject{{"doc", QJsonObject{{"create", true}}}}}}}});
    route("GET", "repos/g/u", {{"json", QJsonObject{{"data", QJsonObject{{"id", 10}, {"name", "Other"}}},
                                                   {"abilities", QJsonObject{{"doc", QJsonObject{{"create", true}}}}}}}});
    m_sheet->alerts.clear();
    m_sheet->teamAddress = QStringLiteral("https://team.yuque.com/g/locked");
    m_sheet->checkTeamRepoCanPost();
    ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->alerts.isEmpty(); }));
    EXPECT_EQ(m_sheet->alerts.first(), QStringLiteral("You do not currently have permission to publish to the \"Locked\" repository!"));
    EXPECT_EQ(m_saves, 0);

    // The stored ids go from 9 to 9, 10 and then, when t is added again, to 10, 9. Each round
    // waits for one more success, since the next one reads the list that this one saved.
    for (const QString &name : {QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("t")}) {
        const qsizetype before = m_sheet->successes.size();
        m_sheet->teamAddress = QStringLiteral("https://team.yuque.com/g/") + name;
        m_sheet->checkTeamRepoCanPost();
        ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->successes.size() == before + 1; }));
    }
    expectNoPeerFailures();
    EXPECT_EQ(m_saves, 3);
    // Added again: its entry is replaced and moves to the end.
    const QJsonArray stored = Sheet::teamRepos(m_service->exString1());
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toObject().value("iid").toInteger(), 10);
    // The namespace g/t can only come from the typed address, because the reply carried just the
    // id and the name.
    EXPECT_EQ(stored.at(1).toObject(), (QJsonObject{{"name", "Team"}, {"namespace", "g/t"}, {"iid", 9}, {"canCreate", 1}}));
    EXPECT_EQ(popupTexts(m_sheet->puRepo), (QStringList{"R1 (ann/r1)", "--", "Other (g/u)", "Team (g/t)"}));
    // The repository added last is selected, and its id is remembered for the next sheet.
    EXPECT_EQ(m_sheet->puRepo->currentText(), QStringLiteral("Team (g/t)"));
    EXPECT_EQ(m_prfs.publishToYuqueLastSelectedRepo(), 9);
}

TEST_F(YuqueSheet, UnauthorizedRepositoryListKeepsTheServerMessage)
{
    openDocument("# Doc\n\ntext\n");
    route("GET", "users/42/repos", {{"status", 401}, {"json", QJsonObject{{"message", "Token expired"}}}});
    makeSheet();
    ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->alerts.isEmpty(); }));
    // The server's own words come first, followed by the sheet's fixed advice to remove the
    // service and add it again.
    EXPECT_EQ(m_sheet->alerts.first(),
              QStringLiteral("Token expired。 这是由于帐号不活跃等其它原因造成的错误，建议删除当前的发布服务并重新增加试试。"));
    EXPECT_EQ(m_sheet->puRepo->count(), 0);
}

TEST_F(YuqueSheet, AttachmentsForASignedInServiceAndTheMarkdownSent)
{
    // With this flag set, images go to Yuque's attachment endpoint and the popup for choosing an
    // upload service is hidden.
    m_service->setExNum1(1);
    // Both images exist on disk, but data.png is named only in prose, so a single upload is
    // expected.
    openDocument("# Doc\n\n![a](<my image.png>) my image.png and data.png\n", {"my image.png", "data.png"});
    reposRoute({repo(1, "R1", "ann/r1")});
    route("POST", "upload/attach", {{"json", QJsonObject{{"data", QJsonObject{{"url", "https://cdn.yuque.example/x.png"}}}}}});
    route("POST", "repos/1/docs", {{"json", QJsonObject{{"data", QJsonObject{{"id", 700}, {"book_id", 1}}}}}});
    makeSheet();
    EXPECT_TRUE(m_sheet->puDocumetnsImgUploadTo->isHidden());
    // An empty title must not block publishing; "untitled" is sent in its place.
    m_sheet->m_form.tbTitle->clear();
    publish();
    expectNoPeerFailures();
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    EXPECT_EQ(m_sheet->ended, 1);
    const QJsonArray uploads = m_peer->requestsTo("/api/v2/upload/attach", "POST");
    ASSERT_EQ(uploads.size(), 1);
    const auto parts = PublishingPeer::multipartParts(uploads.first());
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts.first().name, QStringLiteral("file"));
    EXPECT_EQ(parts.first().fileName, QStringLiteral("my%20image.png"));
    EXPECT_EQ(parts.first().contentType, QStringLiteral("image/png"));
    const QJsonObject body = sentDoc("repos/1/docs", "POST");
    EXPECT_EQ(body.value("title").toString(), QStringLiteral("untitled"));
    EXPECT_EQ(body.value("format").toString(), QStringLiteral("markdown"));
    EXPECT_EQ(body.value("public").toInt(), 1);
    // The heading line is gone from the body, the angle brackets stay around the new address, and
    // the same file name in prose is untouched.
    EXPECT_EQ(body.value("body").toString(), QStringLiteral("\n\n![a](<https://cdn.yuque.example/x.png>) my image.png and data.png\n"));
    auto record = m_sheet->publishUpdateData();
    ASSERT_TRUE(record);
    // The numeric ids of the reply are kept as text: id becomes the published id and book_id the
    // repo_id, which a later update uses to find the doc.
    EXPECT_EQ(record->publishedUUID().value_or(QString()), QStringLiteral("700"));
    EXPECT_EQ(record->othersValueByKey("repo_id").toString(), QStringLiteral("1"));
}

TEST_F(YuqueSheet, ATokenServiceUploadsThroughTheUploadService)
{
    auto services = std::make_shared<velto::test::InstantUploadServices>();
    services->list.append(velto::test::FakeImageUploadServices::item(206, QStringLiteral("S.EE"), QStringLiteral("up")));
    // Must be in place before makeSheet(). The flag for Yuque's own attachments is not set in this
    // test, so the image takes this route.
    ImageUploadServices::setShared(services);
    openDocument("# Doc\n\n![a](a.png)\n", {"a.png"});
    reposRoute({repo(1, "R1", "ann/r1")});
    route("POST", "repos/1/docs", {{"json", QJsonObject{{"data", QJsonObject{{"id", 701}, {"book_id", 1}}}}}});
    makeSheet();
    EXPECT_FALSE(m_sheet->puDocumetnsImgUploadTo->isHidden());
    publish();
    expectNoPeerFailures();
    EXPECT_EQ(services->uploader->names, QStringList{"a.png"});
    EXPECT_TRUE(m_peer->requestsTo("/api/v2/upload/attach").isEmpty());
    EXPECT_EQ(sentDoc("repos/1/docs", "POST").value("body").toString(), QStringLiteral("\n\n![a](https://img.example/a.png)\n"));
}

TEST_F(YuqueSheet, FailedDocRequestsKeepTheSheetOpen)
{
    openDocument("# Doc\n\ntext\n");
    reposRoute({repo(1, "R1", "ann/r1")});
    // The sequence gives one reply per attempt: an HTML error page, an error inside a reply with
    // HTTP status 200, and a body that is not JSON. A status of 200 alone must therefore not count
    // as published.
    route("POST", "repos/1/docs",
          {{"sequence", QJsonArray{QJsonObject{{"status", 502}, {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                                               {"body", "<html><body>Bad Gateway</body></html>"}},
                                   QJsonObject{{"status", 200}, {"json", QJsonObject{{"status", 400}, {"message", "slug taken"}}}},
                                   QJsonObject{{"status", 200}, {"body", "not json"}}}}});
    makeSheet();
    publish();
    ASSERT_EQ(m_sheet->alerts.size(), 1);
    EXPECT_TRUE(m_sheet->alerts.at(0).contains(QStringLiteral("502"))) << m_sheet->alerts.at(0).toStdString();
    publish();
    ASSERT_EQ(m_sheet->alerts.size(), 2);
    EXPECT_EQ(m_sheet->alerts.at(1), QStringLiteral("Error code:400, message:slug taken"));
    publish();
    ASSERT_EQ(m_sheet->alerts.size(), 3);
    // Three failures later done() has still not run, and no record exists that could turn the next
    // publish into an update.
    EXPECT_EQ(m_sheet->ended, -1);
    EXPECT_FALSE(m_sheet->publishUpdateData());
}

TEST_F(YuqueSheet, AnUpdateGoesToTheEarlierRepository)
{
    openDocument("# Doc\n\ntext\n");
    reposRoute({repo(1, "R1", "ann/r1"), repo(2, "R2", "ann/r2")});
    route("GET", "repos/2/docs/d9", {{"json", QJsonObject{{"data", QJsonObject{{"title", "Remote"}, {"slug", "remote-slug"}, {"public", 0}}}}}});
    route("PUT", "repos/2/docs/d9", {{"json", QJsonObject{{"data", QJsonObject{{"id", "d9"}, {"book_id", 2}}}}}});
    // A first sheet serves just to save the record of an earlier publish. The record is saved
    // after setDoc(), because it belongs to that document, and before makeSheet(), whose new sheet
    // has to find it.
    m_sheet = std::make_unique<TestYuqueSheet>();
    m_sheet->setPrfs(&m_prfs);
    m_sheet->setServiceItem(m_service);
    auto record = std::make_shared<QMRPublishUpdateData>();
    record->setPublishedUUID(QStringLiteral("d9"));
    record->setOthers(QVariantMap{{"repo_id", "2"}});
    m_sheet->setDoc(m_doc.get());
    ASSERT_TRUE(m_sheet->savePublishUpdateData(record));
    makeSheet();
    // The title comes from a further request for doc d9, which makeSheet() does not wait for.
    ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->m_form.tbTitle->text() == u"Remote"; }));
    EXPECT_EQ(m_sheet->srcRepoIid(), QStringLiteral("2"));
    EXPECT_EQ(m_sheet->tbSlug->text(), QStringLiteral("remote-slug"));
    // The value public 0 from the server selects the second row, and the same 0 must be sent back
    // by the PUT below.
    EXPECT_EQ(m_sheet->puStatus->currentIndex(), 1);
    EXPECT_EQ(m_sheet->puRepo->currentData().toLongLong(), 2);
    // R2 is chosen although R1 is listed first, and the popup is locked so that an update cannot
    // move the doc to another repository.
    EXPECT_FALSE(m_sheet->puRepo->isEnabled());
    publish();
    expectNoPeerFailures();
    EXPECT_EQ(m_sheet->ended, 1);
    EXPECT_EQ(sentDoc("repos/2/docs/d9", "PUT").value("public").toInt(), 0);
    // The path is a pattern covering any repository, so a new doc created anywhere would fail the
    // test.
    EXPECT_TRUE(m_peer->requestsTo("/api/v2/repos/.*/docs", "POST").isEmpty());
}

TEST_F(YuqueSheet, AnAccountWithoutRepositoriesEndsTheSheet)
{
    openDocument("# Doc\n\ntext\n");
    reposRoute({});
    makeSheet();
    publish();
    EXPECT_EQ(m_sheet->alerts,
              QStringList{"Your Yuque account is not contain any repo, please create the repo in Yuque first!"});
    // Ended with 0 rather than left at -1: without a repository to publish to, the sheet closes
    // instead of staying open for another try.
    EXPECT_EQ(m_sheet->ended, 0);
}
