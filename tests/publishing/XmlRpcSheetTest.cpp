/*
 * Tests the WordPress publishing sheet against a local XML-RPC peer, from loading the categories
 * to uploading an image, creating a post and updating it. SetUp joins the peer, a service item, a
 * document with one image and the sheet, and the sheet's outcome arrives by notification as a tag
 * in m_tags: 12 after publishing, 11 after cancelling. The peer's list of calls shows which
 * requests were made and in what order. The last test uses no fixture, since it calls the static
 * Markdown rewriting alone.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "platform/Keychain.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "publishing/XmlRpcPeerSupport.h"
#include "publishing/sheets/QMRPublishingToWordpressWindowController.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

using velto::test::DocumentTest;

namespace {

constexpr qint64 kDocUUID = 1600000000789;

// Records messages and opened addresses instead of showing them. The publish anyway question is
// answered with no, so a test that expects a post must not depend on that question being accepted.
class TestSheet : public QMRPublishingToWordpressWindowController
{
public:
    QStringList alerts;
    QList<QUrl> opened;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    bool confirmPublishAnyway(const QStringList &) override { return false; }
    void openBlogURL(const QUrl &url) override { opened.append(url); }
};

// The XML-RPC blog of tests/fixtures/publishing, run by Python's xmlrpc.server on 127.0.0.1.
class XmlRpcSheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        // The base class goes first because the document helpers used below come from it.
        DocumentTest::SetUp();
        velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
        ASSERT_TRUE(m_peer.start());
        m_port = m_peer.port();

        m_service = std::make_shared<QMRPublishingServiceItem>();
        m_service->setServiceType(QMRPublishingServiceItem::WordPress);
        m_service->setName(QStringLiteral("Blog"));
        m_service->setUrl(QStringLiteral("http://127.0.0.1:%1/blog").arg(m_port));
        m_service->setXmlrpc(QStringLiteral("http://127.0.0.1:%1/RPC2").arg(m_port));
        m_service->setServiceKey(QStringLiteral("admin"));
        m_service->setServiceValue(QStringLiteral("6E1C2F4A-0000-4000-8000-000000000001"));
        // Has to be stored before setServiceItem(), which starts the category request that logs in
        // with it.
        ASSERT_EQ(m_service->setSecret(QStringLiteral("secret")).error, velto::platform::KeychainResult::Error::None);

        // The name a.png stands here twice as a destination and twice in prose, once as the tail
        // of banana.png, so a plain text replacement would show as damage to the last line.
        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# My Post\n\n![pic](a.png) and [link](a.png)\n\nbanana.png a.png\n"));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        // The media folder is asked from the open document, so the image can be written only after
        // open() has succeeded.
        const QString media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
        ASSERT_TRUE(QDir().mkpath(media));
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        ASSERT_TRUE(image.save(QDir(media).filePath("a.png"), "PNG"));

        m_sheet = std::make_unique<TestSheet>();
        m_sheet->setPrfs(&m_prfs);
        m_sheet->setDoc(m_doc.get());
        m_sheet->setServiceItem(m_service);
        m_sheet->setDoc(m_doc.get());
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRPublishingToWordpressWindowControllerButtonClicked, m_sheet.get(),
            [this](const velto::platform::Notification &n) { m_tags.append(n.userInfo.value("tag").toInt()); });
    }
    void TearDown() override
    {
        // The observer was registered with the sheet's address, so it is removed while the sheet
        // still exists. The sheet goes next, because it was given raw pointers to the document and
        // the preferences.
        velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token);
        m_sheet.reset();
        DocumentTest::TearDown();
    }

    QStringList peerCallNames() const { return m_peer.callNames(); }

    // Looks at direct children only, which lets a test tell the Child under the root from the
    // Child under Parent. Returns null when no child has the name.
    static QStandardItem *find(QStandardItem *node, const QString &name)
    {
        for (int row = 0; row < node->rowCount(); ++row) {
            if (node->child(row)->text() == name)
                return node->child(row);
        }
        return nullptr;
    }

    velto::test::XmlRpcPeer m_peer;
    int m_port = 0;
    QMRPublishingServiceItemPtr m_service;
    QMRZNDocument::Ptr m_doc;
    std::unique_ptr<TestSheet> m_sheet;
    QList<int> m_tags;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST_F(XmlRpcSheet, CategoriesBuildATreeAndAPostIsCreatedThenUpdated)
{
    QTRY_VERIFY_WITH_TIMEOUT(m_sheet->isPostCategoriesReady(), 10000);
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join(";").toStdString();
    QStandardItem *root = m_sheet->categoriesModel().invisibleRootItem();
    ASSERT_EQ(root->rowCount(), 2); // Parent and the top-level Child; the orphan and the loop are not shown
    QStandardItem *parent = find(root, QStringLiteral("Parent"));
    ASSERT_TRUE(parent);
    ASSERT_TRUE(find(parent, QStringLiteral("Child"))); // listed before its parent
    find(parent, QStringLiteral("Child"))->setCheckState(Qt::Checked);
    find(root, QStringLiteral("Child"))->setCheckState(Qt::Checked);
    // Two boxes are checked, but they share a name, so the list holds it once.
    EXPECT_EQ(m_sheet->checkedCategories(), QStringList{QStringLiteral("Child")});
    EXPECT_EQ(m_sheet->tbTitle->text(), QStringLiteral("My Post"));
    EXPECT_FALSE(m_sheet->checkboxIsUpdate->isVisible());

    QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
    // The whole list is compared, so a second notification for the same click would fail the test
    // as well.
    QTRY_COMPARE_WITH_TIMEOUT(m_tags, QList<int>{12}, 10000);
    const QString remote = QStringLiteral("http://127.0.0.1/up/a.png");
    EXPECT_TRUE(m_sheet->publishHTML().contains(QStringLiteral("src=\"%1\"").arg(remote)));
    const auto record = m_sheet->publishUpdateData();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->publishedUUID(), QStringLiteral("100")); // an integer id kept as text
    // Uploaded files are recorded by name with their remote address; the second publish relies on
    // this entry to skip the upload.
    EXPECT_EQ(record->medias()->value(QStringLiteral("a.png")).toString(), remote);

    // The next showing offers the update; the recorded image is not uploaded again.
    m_sheet->setDoc(m_doc.get());
    EXPECT_FALSE(m_sheet->checkboxIsUpdate->isHidden());
    EXPECT_TRUE(m_sheet->checkboxIsUpdate->isChecked());
    // Switches the next publish to a Markdown body. That body lacks the "# My Post" line, whose
    // text is already in the title field.
    m_sheet->checkboxIsPublishMarkdown->setChecked(true);
    QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_tags.size(), 2, 10000);
    // Only destinations were rewritten in the Markdown body, never prose.
    EXPECT_EQ(m_sheet->markdownStringForPublish(),
              QStringLiteral("\n\n![pic](%1) and [link](%1)\n\nbanana.png a.png\n").arg(remote));
    const auto updated = m_sheet->publishUpdateData();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->publishedUUID(), QStringLiteral("100"));
    EXPECT_TRUE(updated->othersValueByKey(QStringLiteral("isMarkdown")).toBool());
    // Two publishes show a single newMediaObject, and the update goes through getPost and editPost
    // with no second newPost.
    EXPECT_EQ(peerCallNames(), (QStringList{QStringLiteral("getCategories"), QStringLiteral("newMediaObject"),
                                            QStringLiteral("newPost"), QStringLiteral("getPost"), QStringLiteral("editPost")}));
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join(";").toStdString();
}

TEST_F(XmlRpcSheet, AFaultIsShownAndNothingIsPosted)
{
    // SetUp has already given the sheet a working password, so the item is set again after the
    // change to start a new request with the wrong one.
    ASSERT_EQ(m_service->setSecret(QStringLiteral("wrong")).error, velto::platform::KeychainResult::Error::None);
    m_sheet->setServiceItem(m_service);
    QTRY_VERIFY_WITH_TIMEOUT(m_sheet->alerts.contains(QStringLiteral("Incorrect username or password.")), 10000);
    EXPECT_TRUE(m_tags.isEmpty());
    m_sheet->cancelButtonAction();
    EXPECT_EQ(m_tags, QList<int>{11});
}

TEST_F(XmlRpcSheet, AnUploadFaultStopsThePost)
{
    // Lets the category request begun in SetUp finish before the document is replaced.
    QTRY_VERIFY_WITH_TIMEOUT(m_sheet->isPostCategoriesReady(), 10000);
    const QString media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QDir(media).filePath("fail.png"), "PNG"));
    ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# Other Title\n\n![x](fail.png)\n"));
    // The sheet holds a raw pointer to the earlier document, so setDoc() has to follow before the
    // sheet is used again.
    m_doc = open(doc(kDocUUID));
    m_sheet->setDoc(m_doc.get());
    EXPECT_EQ(m_sheet->tbTitle->text(), QStringLiteral("Other Title"));
    QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_sheet->alerts.contains(QStringLiteral("Upload refused")), 10000);
    // After a failed upload the button must work again for another try, and no record may be left,
    // since a record would make the next showing offer an update.
    EXPECT_TRUE(m_sheet->okButton->isEnabled());
    EXPECT_TRUE(m_tags.isEmpty());
    EXPECT_FALSE(m_sheet->publishUpdateData());
    EXPECT_FALSE(peerCallNames().contains(QStringLiteral("newPost")));
}

TEST(XmlRpcSheetMarkdown, OnlyDestinationsAreRewritten)
{
    // Covers a title after the address, angle brackets, a reference definition and both quote
    // styles. The names banana.png and xa.png end in a.png and must stay. In the second call the
    // new address is percent-encoded where it could break the syntax: a space becomes %20 and a
    // double quote %22, while the colon and slashes are kept.
    const QString md = QStringLiteral("![a](a.png) ![b](a.png \"t\") [c](<a.png>) banana.png a.png ![d](xa.png)\n"
                                      "[ref]: a.png\n<img src=\"a.png\"> <img src='a.png'>");
    EXPECT_EQ(QMRPublishingToWordpressWindowController::replaceMarkdownReference(md, QStringLiteral("a.png"), QStringLiteral("R")),
              QStringLiteral("![a](R) ![b](R \"t\") [c](<R>) banana.png a.png ![d](xa.png)\n"
                             "[ref]: R\n<img src=\"R\"> <img src='R'>"));
    // A returned address cannot end the destination or the attribute early.
    EXPECT_EQ(QMRPublishingToWordpressWindowController::replaceMarkdownReference(
                  QStringLiteral("![a](a.png) <img src=\"a.png\">"), QStringLiteral("a.png"),
                  QStringLiteral("https://h/x (1)\"'<b>\\.png")),
              QStringLiteral("![a](https://h/x%20%281%29%22%27%3Cb%3E%5C.png) "
                             "<img src=\"https://h/x%20%281%29%22%27%3Cb%3E%5C.png\">"));
}
