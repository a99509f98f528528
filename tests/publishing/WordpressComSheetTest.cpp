/*
 * Publishes documents through the WordPress.com sheet to a local peer and checks the requests, the
 * form and the recorded results. Each test opens a document, registers the peer's answers, and
 * only then makes the sheet, since that starts loading the categories. Publishing a document with
 * images first uploads them in one request and then sends the post with the returned addresses. A
 * notification with tag 12 marks a finished publish, and the fixture collects these tags. The
 * category tree is also tested alone, without sheet or peer.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/OAuth1Signer.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/servicesb/QMRPublishingToWordpressCOMWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

using velto::test::DocumentTest;
using velto::test::PublishingPeer;

namespace {

constexpr qint64 kDocUUID = 1600000000611;
constexpr qint64 kSite = 9876;

// Records alerts as pairs of title and text and keeps blog addresses from being opened. The lists
// belong to the sheet, so a new sheet starts with none.
class TestWordpressComSheet : public QMRPublishingToWordpressCOMWindowController
{
public:
    QList<QPair<QString, QString>> alerts;
    QList<QUrl> opened;

protected:
    void alertWithTitle(const QString &title, const QString &text) override { alerts.append({title, text}); }
    void openBlogURL(const QUrl &url) override { opened.append(url); }
};

// Writes a tree as text so that one comparison covers names, ids, nesting and order. A node 1
// "News" with a child 2 "Local" becomes News#1[Local#2[]], and a leaf ends in empty brackets.
QStringList names(const QList<QMRPublishWodpressCategoryItemPtr> &items)
{
    QStringList out;
    for (const auto &item : items)
        out.append(item->name + QLatin1Char('#') + item->categoryId + QLatin1Char('[') +
                   names(item->children).join(QLatin1Char(',')) + QLatin1Char(']'));
    return out;
}

QJsonObject category(qint64 id, const QString &name, qint64 parent, const QString &description = {})
{
    QJsonObject entry{{"name", name}, {"parent", parent}, {"description", description}};
    // A negative id stands for an entry that has no "ID" key at all.
    if (id >= 0)
        entry.insert("ID", id);
    return entry;
}

class WordpressComSheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        m_peer = std::make_unique<PublishingPeer>();
        ASSERT_TRUE(m_peer->peer().isRunning());
        m_service = std::make_shared<QMRPublishingServiceItem>();
        m_service->setServiceType(QMRPublishingServiceItem::WordPressCom);
        m_service->setName(QStringLiteral("Site"));
        m_service->setUrl(QStringLiteral("https://site.example/"));
        m_service->setBlogId(kSite);
        m_service->setServiceValue(QStringLiteral("C1C1C1C1-0000-4000-8000-000000000011"));
        ASSERT_TRUE(m_service->setSecret(QStringLiteral("wp-token")).ok());
        m_prfs.setIsOpenBlogWhenPublished(false);
        // No sheet exists yet and a test may make several, so the observer names no sender.
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRPublishingToWordpressCOMWindowControllerButtonClicked, nullptr,
            [this](const velto::platform::Notification &n) { m_tags.append(n.userInfo.value("tag").toInt()); });
    }
    // The observer goes first, so nothing is appended while the sheet is torn down. The sheet goes
    // before the peer it talks to and before the base class cleans up.
    void TearDown() override
    {
        velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token);
        m_sheet.reset();
        m_peer.reset();
        DocumentTest::TearDown();
    }

    void openDocument(const QByteArray &text, const QStringList &images = {})
    {
        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), text));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        // The media folder is known only from the opened document, so the images are written after
        // it is opened and before a sheet exists.
        const QString media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
        ASSERT_TRUE(QDir().mkpath(media));
        // The images measure 2x2, 3x3 and so on, which gives every file different contents.
        int size = 2;
        for (const QString &image : images) {
            ASSERT_TRUE(velto::test::writeFile(QDir(media).filePath(image), PublishingPeer::png(size, size)));
            ++size;
        }
    }
    // As the document window does: the sheet is made with the document, then given the service
    // and the document again.
    void makeSheet()
    {
        // Replaces an earlier sheet if there is one, so its alerts and form state do not carry
        // over into the next round of a loop.
        m_sheet = std::make_unique<TestWordpressComSheet>();
        m_sheet->setPrfs(&m_prfs);
        m_sheet->setDoc(m_doc.get());
        m_sheet->setServiceItem(m_service);
        m_sheet->setDoc(m_doc.get());
    }
    // Takes the part of the path after the site and anchors it: "categories/" becomes
    // ^/rest/v1\.1/sites/9876/categories/$. Every route also demands the bearer token that SetUp
    // stored as the secret.
    void route(const QString &method, const QString &path, const QJsonObject &answer)
    {
        QJsonObject r = answer;
        r.insert("method", method);
        r.insert("path", QStringLiteral("^/rest/v1\\.1/sites/%1/%2$").arg(kSite).arg(path));
        // toObject returns a copy, so the changed object must be put back. Working on the copy
        // keeps other expectations of the caller, such as "form"; only "headers" is replaced.
        QJsonObject expect = r.value("expect").toObject();
        expect.insert("headers", QJsonObject{{"Authorization", "BEARER wp-token"}});
        r.insert("expect", expect);
        ASSERT_TRUE(m_peer->peer().addRoute(r));
    }
    // Serves Top with its child Sub, and a third category whose empty name makes the sheet show
    // its description. The delay lets a test choose which of two replies arrives first.
    void categoriesRoute(double delay = 0)
    {
        route("GET", "categories/", {{"delay", delay},
                                     {"json", QJsonObject{{"categories", QJsonArray{category(3, "Top", 0), category(4, "Sub", 3),
                                                                                     category(5, "", 0, "Described")}}}}});
    }
    void publish()
    {
        QTest::mouseClick(m_sheet->m_form.okButton, Qt::LeftButton);
        ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->isBusy(); }));
    }
    void expectNoPeerFailures() const
    {
        EXPECT_TRUE(m_peer->peer().failures().isEmpty()) << m_peer->peer().failures().join("; ").toStdString();
    }
    // Searches all levels of the tree. It gives null until the categories have arrived, so a wait
    // condition must test the pointer before using it.
    QMRPublishWodpressCategoryItemPtr node(const QString &name) const
    {
        for (const auto &item : QMRPublishWodpressCategoryItem::allNodes(m_sheet->categoriesArray())) {
            if (item->name == name)
                return item;
        }
        return nullptr;
    }

    std::unique_ptr<PublishingPeer> m_peer;
    QMRPublishingServiceItemPtr m_service;
    QMRZNDocument::Ptr m_doc;
    std::unique_ptr<TestWordpressComSheet> m_sheet;
    QList<int> m_tags;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST(WordpressComCategoryTree, BuildsTheTreeFromTheList)
{
    // Only entries reachable from parent 0 get into the tree. Orphan names a parent, 99, that is
    // not in the list, and LoopA and LoopB name each other, so all three are left out. Deep hangs
    // below Local, which hangs below News.
    const QJsonArray list{category(1, "News", 0),      category(2, "Local", 1),  category(7, "Orphan", 99),
                          category(-1, "NoId", 0),     category(8, "", 0, "By description"),
                          category(10, "LoopA", 11),   category(11, "LoopB", 10), category(12, "Deep", 2)};
    const auto tree = QMRPublishWodpressCategoryItem::treeFromCategories(list);
    // An entry without an id is kept and shows 0, and an empty name is replaced by the
    // description.
    EXPECT_EQ(names(tree), (QStringList{"News#1[Local#2[Deep#12[]]]", "NoId#0[]", "By description#8[]"}));

    // A copy and an archive round trip keep the four stored fields and the children.
    tree.first()->isChecked = true;
    const auto copy = tree.first()->copy();
    EXPECT_EQ(names({copy}), names({tree.first()}));
    EXPECT_TRUE(copy->isChecked);
    // The copy is deep: its children are objects of their own, so ticking one in the copy leaves
    // the original alone.
    EXPECT_NE(copy->children.first(), tree.first()->children.first());
    EXPECT_FALSE(copy->isLeaf());
    EXPECT_TRUE(copy->children.first()->children.first()->isLeaf());
    EXPECT_EQ(QMRPublishWodpressCategoryItem::mutableKeys(),
              (QStringList{"name", "isLeaf", "children", "isChecked", "categoryId"}));
}

TEST_F(WordpressComSheet, FormFieldsAndCategoriesInTreeOrder)
{
    openDocument("# A Title\n\nplain text\n");
    categoriesRoute();
    makeSheet();
    ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->isPostCategoriesReady(); }));
    // Three categories give two top rows, because Sub sits below Top.
    ASSERT_EQ(m_sheet->outlineView->topLevelItemCount(), 2);
    EXPECT_EQ(m_sheet->outlineView->topLevelItem(1)->text(0), QStringLiteral("Described"));

    // Nothing ticked: categories is the empty text.
    auto fields = m_sheet->postFields();
    // postFields returns an ordered list, and this check relies on categories being at index 5.
    // The field is present even when it is empty.
    EXPECT_EQ(fields.at(5), qMakePair(QStringLiteral("categories"), QString()));
    // Ticked in any order, sent in tree order, each once.
    m_sheet->setCategoryChecked(node("Described"), true);
    // The ticks are made in the order 5, 4, 3. The sheet walks the tree with a parent before its
    // children, so it sends 3,4,5.
    m_sheet->setCategoryChecked(node("Sub"), true);
    m_sheet->setCategoryChecked(node("Top"), true);
    m_sheet->puStatus->setCurrentIndex(1);
    fields = m_sheet->postFields();
    // Built from the sheet's own fields so that the peer can compare them with what arrives. The
    // values that matter are checked separately here, since the peer's comparison would not notice
    // a wrong value present on both sides.
    QJsonObject expected;
    for (const auto &[name, value] : fields)
        expected.insert(name, value);
    EXPECT_EQ(expected.value("categories").toString(), QStringLiteral("3,4,5"));
    EXPECT_EQ(expected.value("status").toString(), QStringLiteral("draft"));
    EXPECT_EQ(expected.value("type").toString(), QStringLiteral("post"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d{4}$"))
                    .match(expected.value("date").toString())
                    .hasMatch());

    // The peer decodes the form with parse_qs and finds exactly these fields.
    route("POST", "posts/new", {{"json", QJsonObject{{"ID", 123}}}, {"expect", QJsonObject{{"form", expected}}}});
    publish();
    expectNoPeerFailures();
    EXPECT_EQ(m_tags, QList<int>{12});
    // Without images the upload step is skipped altogether.
    EXPECT_TRUE(m_peer->requestsTo(QStringLiteral("/rest/v1\\.1/sites/%1/media/new").arg(kSite)).isEmpty());
    // A numeric "ID" is recorded and read back as its decimal text.
    ASSERT_TRUE(m_sheet->publishUpdateData());
    EXPECT_EQ(m_sheet->publishUpdateData()->publishedUUID().value_or(QString()), QStringLiteral("123"));
}

TEST_F(WordpressComSheet, PostAndCategoriesArriveInEitherOrder)
{
    openDocument("# Lib Title\n\ntext\n");
    // A recorded post id is what makes the sheet fetch that post, here posts/55.
    auto record = std::make_shared<QMRPublishUpdateData>();
    record->setPublishedUUID(QStringLiteral("55"));
    const QJsonObject post{{"categories", QJsonObject{{"Sub", QJsonObject()}}},
                           {"tags", QJsonObject{{"t1", QJsonObject()}}},
                           {"title", "Remote title"},
                           {"date", "2024-05-01T09:30:00+02:00"},
                           {"slug", "caf%C3%A9-post"},
                           {"status", "draft"}};
    // The ticks need both replies: the post names the categories and the list supplies the nodes.
    // Each round delays one reply by 0.6, so both orders of arrival are covered.
    for (const bool categoriesFirst : {true, false}) {
        SCOPED_TRACE(categoriesFirst);
        // Starts the round with a clean peer, so the wait below cannot be satisfied by a request
        // from the round before. The routes are registered again after it.
        ASSERT_TRUE(m_peer->peer().reset());
        m_sheet.reset();
        categoriesRoute(categoriesFirst ? 0 : 0.6);
        route("GET", "posts/55", {{"delay", categoriesFirst ? 0.6 : 0}, {"json", post}});
        makeSheet();
        // The record is saved through the sheet, and setting the document again then makes the
        // sheet take it up.
        ASSERT_TRUE(m_sheet->savePublishUpdateData(record));
        m_sheet->setDoc(m_doc.get());
        ASSERT_TRUE(velto::test::waitFor([&] { return !m_peer->requestsTo(".*posts/55").isEmpty() && m_sheet->isPostCategoriesReady(); }));
        // Sub is ticked only once both replies have been used, whichever came last, so the form
        // can be checked after this.
        ASSERT_TRUE(velto::test::waitFor([&] { return node("Sub") && node("Sub")->isChecked; }));
        // Ticking a child does not tick its parent.
        EXPECT_FALSE(node("Top")->isChecked);
        // The slug arrives percent-encoded as UTF-8 and is shown decoded: %C3%A9 is é.
        EXPECT_EQ(m_sheet->tbCustomURL->text(), QStringLiteral("café-post"));
        // 09:30 at +02:00 is 07:30 UTC. Comparing in UTC makes the result independent of the
        // machine's time zone.
        EXPECT_EQ(m_sheet->dpPublishDate->dateTime().toUTC(), QDateTime(QDate(2024, 5, 1), QTime(7, 30), Qt::UTC));
        EXPECT_EQ(m_sheet->puStatus->currentIndex(), 1);
        // A library document keeps its own title and tags.
        EXPECT_EQ(m_sheet->m_form.tbTitle->text(), QStringLiteral("Lib Title"));
        EXPECT_NE(m_sheet->tbTokenTags->text(), QStringLiteral("t1"));
    }
}

TEST_F(WordpressComSheet, MediaPartsInQueueOrderAndTheirAddresses)
{
    openDocument("# Pics\n\n![a](a.png) ![b](b.png)\n", {"a.png", "b.png"});
    categoriesRoute();
    // The answer holds addresses but no file names, so they can only be matched by position: the
    // first belongs to a.png and the second to b.png.
    route("POST", "media/new",
          {{"json", QJsonObject{{"media", QJsonArray{QJsonObject{{"URL", "https://cdn.example/a1.png"}},
                                                     QJsonObject{{"URL", "https://cdn.example/b1.png"}}}}}}});
    // Here the id is text, while another test answers with a number.
    route("POST", "posts/new", {{"json", QJsonObject{{"ID", "8"}}}});
    makeSheet();
    publish();
    expectNoPeerFailures();
    const QJsonArray uploads = m_peer->requestsTo(QStringLiteral("/rest/v1\\.1/sites/%1/media/new").arg(kSite));
    // Both images travel in a single multipart request, in the order in which the document uses
    // them.
    ASSERT_EQ(uploads.size(), 1);
    const auto parts = PublishingPeer::multipartParts(uploads.first());
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0).name, QStringLiteral("media[]"));
    EXPECT_EQ(parts.at(0).fileName, QStringLiteral("a.png"));
    EXPECT_EQ(parts.at(0).contentType, QStringLiteral("image/png"));
    EXPECT_EQ(parts.at(1).fileName, QStringLiteral("b.png"));
    const QJsonArray posts = m_peer->requestsTo(QStringLiteral("/rest/v1\\.1/sites/%1/posts/new").arg(kSite));
    ASSERT_EQ(posts.size(), 1);
    QString content;
    for (const auto &[name, value] : velto::platform::OAuth1Signer::decodeForm(posts.first().toObject().value("body").toString()))
        if (name == u"content")
            content = value;
    EXPECT_TRUE(content.contains(QStringLiteral("src=\"https://cdn.example/a1.png\"")));
    EXPECT_TRUE(content.contains(QStringLiteral("src=\"https://cdn.example/b1.png\"")));
    // The addresses are also kept by file name, apart from the HTML that was sent.
    EXPECT_EQ(m_sheet->documentAllPublishedMedia().value("b.png").toString(), QStringLiteral("https://cdn.example/b1.png"));
}

TEST_F(WordpressComSheet, AShortOrErrorMediaAnswerPostsNothing)
{
    openDocument("# Pics\n\n![a](a.png) ![b](b.png)\n", {"a.png", "b.png"});
    categoriesRoute();
    // The first answer has one address for two files, so it cannot be told which file is missing.
    // The second has two addresses but also reports an error for b.png, so the right count alone
    // is not enough.
    const QList<QJsonObject> answers{
        QJsonObject{{"media", QJsonArray{QJsonObject{{"URL", "https://cdn.example/a1.png"}}}}},
        QJsonObject{{"media", QJsonArray{QJsonObject{{"URL", "https://cdn.example/a1.png"}}, QJsonObject{{"URL", "https://cdn.example/x.png"}}}},
                    {"errors", QJsonArray{QJsonObject{{"file", "b.png"}, {"error", "upload_error"}}}}},
    };
    for (const QJsonObject &answer : answers) {
        ASSERT_TRUE(m_peer->peer().reset());
        categoriesRoute();
        route("POST", "media/new", {{"json", answer}});
        route("POST", "posts/new", {{"json", QJsonObject{{"ID", "8"}}}});
        makeSheet();
        publish();
        // Exactly one alert per round, because makeSheet has replaced the sheet and its list.
        ASSERT_EQ(m_sheet->alerts.size(), 1);
        // The alert names both files, even though an address for a.png came back: the upload
        // counts as a whole.
        EXPECT_TRUE(m_sheet->alerts.first().second.contains(QStringLiteral("a.png, b.png")))
            << m_sheet->alerts.first().second.toStdString();
        EXPECT_TRUE(m_peer->requestsTo(QStringLiteral("/rest/v1\\.1/sites/%1/posts/new").arg(kSite)).isEmpty());
        // No tag means the sheet has not reported an end. The list is shared by both rounds and
        // must stay empty through them.
        EXPECT_TRUE(m_tags.isEmpty());
        // Addresses from a refused answer must not get into the HTML, not even the usable one.
        EXPECT_FALSE(m_sheet->publishHTML().contains(QStringLiteral("cdn.example")));
    }
}

TEST_F(WordpressComSheet, AReplyWithoutIdStillEndsTheSheet)
{
    openDocument("# T\n\ntext\n");
    categoriesRoute();
    // A success reply without "ID": the post went through, but there is nothing to record.
    route("POST", "posts/new", {{"json", QJsonObject{{"status", "publish"}}}});
    makeSheet();
    publish();
    expectNoPeerFailures();
    EXPECT_EQ(m_tags, QList<int>{12});
    // Without an id no record is kept, though the sheet still reported tag 12.
    EXPECT_FALSE(m_sheet->publishUpdateData());
}
