/*
 * Publishes a Markdown document through the real Evernote sheet to a local note-store peer and
 * checks what the peer received. The fixture signs a session in through an in-memory keychain,
 * writes a document with its media files and opens a sheet; a test then clicks the button, waits
 * for a notification or an alert, and reads the recorded calls back. Alerts and button tags are
 * collected per sheet, so several sheets can run side by side. Conversion and network answers
 * arrive through the event loop, so the tests wait on conditions and do not expect results right
 * after a click.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentTestSupport.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Digest.h"
#include "platform/Keychain.h"
#include "platform/ManualTimerDriver.h"
#include "platform/MemoryKeychain.h"
#include "platform/NotificationCenter.h"
#include "publishing/EvernotePeerSupport.h"
#include "publishing/EvernoteSession.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/evernote/QMRPublishingToEvernoteWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using velto::test::DocumentTest;
using velto::test::EvernotePeer;
using velto::test::PublishingPeer;

namespace {

constexpr qint64 kDocUUID = 1600000000777;

// Collects alerts in a list instead of showing them, so a test can wait for one and read its words
// without a dialog blocking the run.
class TestEvernoteSheet : public QMRPublishingToEvernoteWindowController
{
public:
    QStringList alerts;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
};

// The page script the application registers for the conversion page, read from its source so the
// test runs the real one.
QString applicationPageScript()
{
    QFile file(velto::test::fixturePath(QStringLiteral("../../src/app/resources/QMRAppResources.cpp")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString source = QString::fromUtf8(file.readAll());
    // Each search starts where the one before it matched, so the raw string found is the first one
    // after the function's name and not one belonging to another script.
    const qsizetype function = source.indexOf(QLatin1String("QMRAppResources::evernoteHTML2ENMLScriptString()"));
    const qsizetype start = source.indexOf(QLatin1String("R\"VELTO("), function);
    const qsizetype end = source.indexOf(QLatin1String(")VELTO\""), start);
    if (function < 0 || start < 0 || end < 0)
        return {};
    // The opening R"VELTO( is 8 characters long. With start at 100 and end at 150, the script is
    // the 42 characters from 108 on.
    return source.mid(start + 8, end - start - 8);
}

// Returns the hashes in the order of the text, repeats included, since one image may be shown
// twice; callers compare them as sets. The [^>]* keeps a match inside a single tag.
QStringList mediaHashes(const QString &content)
{
    QStringList hashes;
    const QRegularExpression pattern(QStringLiteral("<en-media [^>]*hash=\"([0-9a-f]{32})\""));
    for (auto it = pattern.globalMatch(content); it.hasNext();)
        hashes.append(it.next().captured(1));
    return hashes;
}

// Gives lower-case hex, the form that the pattern in mediaHashes() accepts, so both can be
// compared as plain strings.
QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(velto::platform::Digest::md5(bytes).toHex());
}

// Each test gets a fresh peer, keychain, document and sheet. The sessions are lent to
// EvernoteSession as raw pointers, so they must be withdrawn before the fixture's members are
// destroyed.
class EvernoteSheet : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // The memory backend has to be in place before signIn() stores the token, or the test
        // would write to the keychain backend set before it.
        velto::platform::Keychain::setBackend(std::make_shared<velto::platform::MemoryKeychain>());
        m_peer = std::make_unique<EvernotePeer>();
        // A fatal failure in SetUp keeps the test body from running, so a machine without a
        // working python3 reports the start error instead of a row of odd mismatches.
        ASSERT_TRUE(m_peer->isRunning()) << m_peer->startError().toStdString();
        ASSERT_TRUE(m_peer->setup({{"notebooks", QJsonArray{QJsonObject{{"guid", "nb-w"}, {"name", "Work"}},
                                                            QJsonObject{{"guid", "nb-a"}, {"name", "Archive"}},
                                                            QJsonObject{{"guid", "nb-t"}, {"name", "Travel"}}}}}));
        m_us = std::make_unique<EvernoteSession>(QStringLiteral("evernote"));
        m_china = std::make_unique<EvernoteSession>(QStringLiteral("yinxiang"));
        EvernoteSession::setSessions(m_us.get(), m_china.get());
        // Only the first session is signed in; the second stays signed out until the test of the
        // China service signs it in.
        signIn(*m_us);

        m_service = std::make_shared<QMRPublishingServiceItem>();
        m_service->setServiceType(QMRPublishingServiceItem::Evernote);
        m_service->setName(QStringLiteral("Evernote (ann)"));
        m_service->setUrl(QStringLiteral("https://www.evernote.com"));

        m_hooks.evernoteHTML2ENMLScriptString = [] { return applicationPageScript(); };
        // An empty script means the source search found nothing. Stopping here avoids a long wait
        // for a page that could not convert.
        ASSERT_FALSE(applicationPageScript().isEmpty());
        // The first test expects four resources from this text: a.png once although it is shown
        // twice, b.png, the inline PNG and the SVG. The PDF is a link, so it becomes a resource
        // only when attachments are on.
        ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID),
                                           "# Trip Notes\n\n![one](a.png)\n\n<img src=\"b.png\" style=\"width: 40%\">\n\n"
                                           "See [the plan](plan.pdf).\n\n$$E = mc^2$$\n\n"
                                           // what math and diagrams become in the page: an image
                                           // drawn from a canvas and an SVG drawing
                                           "<p><img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAA"
                                           "DUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==\"></p>\n\n"
                                           "<div><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                                           "<rect width=\"20\" height=\"10\" fill=\"red\"/><text>A &amp; B</text></svg></div>\n\n"
                                           "- [x] packed\n- [ ] booked\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                                           "![one again](a.png)\n"));
        m_doc = open(doc(kDocUUID));
        ASSERT_TRUE(m_doc);
        // The document itself names its media folder, so the files written below lie where
        // relative names such as a.png are looked up.
        m_media = m_doc->mediaSaveURL(nullptr, nullptr).toLocalFile();
        ASSERT_TRUE(QDir().mkpath(m_media));
        // The two images differ in size and colour, so their bytes and MD5 hashes differ and each
        // can be recognised in a note.
        m_png1 = PublishingPeer::png(2, 2);
        m_png2 = PublishingPeer::png(3, 3, Qt::blue);
        ASSERT_TRUE(velto::test::writeFile(QDir(m_media).filePath("a.png"), m_png1));
        ASSERT_TRUE(velto::test::writeFile(QDir(m_media).filePath("b.png"), m_png2));
        ASSERT_TRUE(velto::test::writeFile(QDir(m_media).filePath("plan.pdf"), "%PDF-1.4 plan"));
        // The sheet comes last because it starts with the service item, the document and the
        // signed-in session prepared above.
        m_sheet = makeSheet();
    }
    void TearDown() override
    {
        // The observers capture the fixture and a sheet's address, so they go before the sheets
        // do.
        for (auto token : m_tokens)
            velto::platform::NotificationCenter::defaultCenter().removeObserver(token);
        // Sheets are destroyed while the peer and both sessions still exist. The session pointers
        // are then cleared before the fixture's destructor frees the objects they point to.
        m_sheets.clear();
        m_peer.reset();
        EvernoteSession::setSessions(nullptr, nullptr);
        DocumentTest::TearDown();
    }

    // Signs in without any login exchange by storing the token and note-store address as JSON. The
    // entry is keyed by the session's host, so signing one service in leaves the other signed out.
    void signIn(EvernoteSession &session)
    {
        const QJsonObject stored{{"authenticationToken", EvernotePeer::kToken},
                                 {"noteStoreUrl", m_peer->noteStoreUrl().toString()}};
        ASSERT_TRUE(velto::platform::Keychain::setPassword(EvernoteSession::kKeychainService, session.host(),
                                                           QString::fromUtf8(QJsonDocument(stored).toJson()))
                        .ok());
    }

    // Builds a sheet on the current document and service item and returns once its notebooks or an
    // alert have arrived. The fixture keeps ownership; the returned pointer is valid until
    // TearDown.
    TestEvernoteSheet *makeSheet()
    {
        auto sheet = std::make_unique<TestEvernoteSheet>();
        TestEvernoteSheet *made = sheet.get();
        made->setPrfs(&m_prfs);
        made->setServiceItem(m_service);
        made->setDoc(m_doc.get());
        // Tags are filed under the sheet's address, so the notifications of two sheets never mix.
        // The token is kept for removal in TearDown.
        m_tokens.append(velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRPublishingToEvernoteWindowControllerButtonClicked, made,
            [this, made](const velto::platform::Notification &n) { m_tags[made].append(n.userInfo.value("tag").toInt()); }));
        // Moving the unique_ptr does not move the sheet, so the pointer and the observer's key
        // stay valid.
        m_sheets.push_back(std::move(sheet));
        // The alert is part of the condition because a failed notebook request would otherwise
        // hold the test until the timeout.
        EXPECT_TRUE(velto::test::waitFor([&] { return made->notebookList().size() == 3 || !made->alerts.isEmpty(); }));
        return made;
    }

    // Clicks Publish and waits for the sheet's end or an alert.
    bool publish(TestEvernoteSheet *sheet)
    {
        // Both counts are taken before the click, so results of an earlier publish do not end this
        // wait. With one alert already listed, only a second one counts.
        const int tags = m_tags[sheet].size();
        const int alerts = sheet->alerts.size();
        QTest::mouseClick(sheet->okButton, Qt::LeftButton);
        // True means only that the sheet came to an end, well or badly; callers check the alerts
        // next.
        return velto::test::waitFor([&] { return m_tags[sheet].size() > tags || sheet->alerts.size() > alerts; }, std::chrono::milliseconds(60000));
    }

    // Returns the note of the latest call to a method, or an empty object if there was none, so
    // that the comparisons after it fail instead of reading past an empty array.
    QJsonObject lastSent(const QString &method) const
    {
        const QJsonArray calls = m_peer->calls(method);
        return calls.isEmpty() ? QJsonObject() : calls.last().toObject().value("note").toObject();
    }

    std::unique_ptr<EvernotePeer> m_peer;
    std::unique_ptr<EvernoteSession> m_us;
    std::unique_ptr<EvernoteSession> m_china;
    QMRPublishingServiceItemPtr m_service;
    QMRZNDocument::Ptr m_doc;
    QString m_media;
    QByteArray m_png1;
    QByteArray m_png2;
    // Owns the sheets that makeSheet() hands out as plain pointers, m_sheet among them.
    std::vector<std::unique_ptr<TestEvernoteSheet>> m_sheets;
    TestEvernoteSheet *m_sheet = nullptr;
    QHash<const void *, QList<int>> m_tags;
    QList<velto::platform::NotificationCenter::Token> m_tokens;
};

} // namespace

// Follows one document through the whole path: form defaults, conversion, the note the peer
// received and the record kept afterwards.
TEST_F(EvernoteSheet, PublishesTheConvertedDocumentAsAValidNoteWithItsFiles)
{
    EXPECT_EQ(m_sheet->tbTitle->text(), QStringLiteral("Trip Notes"));
    // Notebooks sorted by name; none remembered: the first.
    ASSERT_EQ(m_sheet->puNotebook->count(), 3);
    EXPECT_EQ(m_sheet->puNotebook->itemText(0), QStringLiteral("Archive"));
    EXPECT_EQ(m_sheet->puNotebook->currentIndex(), 0);
    EXPECT_TRUE(m_sheet->checkboxIsUpdate->isHidden());
    // The spaces and the trailing comma are deliberate: the tags must be trimmed and the empty
    // last one dropped, leaving "trip" and "2024".
    m_sheet->tbTags->setText(QStringLiteral("trip, 2024 ,"));

    ASSERT_TRUE(publish(m_sheet));
    ASSERT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString()
                                           << m_peer->calls("createNote").last().toObject().value("dtdErrors").toString().toStdString();
    // A successful publish ends with exactly one notification, which carries the tag 12.
    EXPECT_EQ(m_tags[m_sheet], QList<int>{12});
    const QJsonObject note = lastSent("createNote");
    const QString content = note.value("content").toString();
    // The content is checked against the DTD here by xmllint, independently of how the peer judged
    // the call.
    EXPECT_EQ(EvernotePeer::dtdErrors(content), QString()) << content.toStdString();
    EXPECT_EQ(note.value("title").toString(), QStringLiteral("Trip Notes"));
    EXPECT_EQ(note.value("notebookGuid").toString(), QStringLiteral("nb-a"));
    EXPECT_EQ(note.value("tagNames").toArray(), (QJsonArray{"trip", "2024"}));
    EXPECT_TRUE(note.value("contentLength").isNull());
    // Task list as to-dos, the table kept, no class or id left.
    EXPECT_TRUE(content.contains(QLatin1String("<en-todo checked=\"true\"/>"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QLatin1String("<en-todo checked=\"false\"/>")));
    EXPECT_TRUE(content.contains(QLatin1String("<table")));
    EXPECT_FALSE(content.contains(QLatin1String(" class=")));
    EXPECT_FALSE(content.contains(QLatin1String(" id=")));
    // With attachments off the PDF link is text; the images are resources, one per content; the
    // page's images (math, diagram) too, and every en-media has its resource.
    EXPECT_TRUE(content.contains(QLatin1String("<a>the plan</a>"))) << content.toStdString();
    const QJsonArray resources = note.value("resources").toArray();
    QStringList hashes;
    for (const QJsonValue &resource : resources) {
        hashes.append(resource.toObject().value("hash").toString());
        EXPECT_TRUE(resource.toObject().value("hasBody").toBool());
    }
    // A set drops repeats, so equal sizes mean that no hash was sent twice, although a.png appears
    // at two places in the text.
    EXPECT_EQ(hashes.size(), QSet<QString>(hashes.begin(), hashes.end()).size());
    EXPECT_TRUE(hashes.contains(md5Hex(m_png1)));
    EXPECT_TRUE(hashes.contains(md5Hex(m_png2)));
    EXPECT_EQ(hashes.size(), 4) << "page image or drawing missing: " << content.toStdString();
    bool hasSvg = false;
    for (const QJsonValue &resource : resources) {
        const QJsonObject object = resource.toObject();
        if (object.value("mime").toString() == QLatin1String("image/svg+xml")) {
            hasSvg = true;
            // The body travels in JSON as base64. Decoded, it must begin with the svg element
            // itself, and the ampersand must still be escaped or the drawing would no longer be
            // well-formed XML.
            const QByteArray svg = QByteArray::fromBase64(object.value("body").toString().toLatin1());
            EXPECT_TRUE(svg.startsWith("<svg")) << svg.toStdString();
            EXPECT_TRUE(svg.contains("A &amp; B")) << svg.toStdString();
        }
    }
    EXPECT_TRUE(hasSvg);
    const QStringList used = mediaHashes(content);
    // Equality works both ways: an en-media without its resource fails, and so does a resource
    // that the text never shows.
    EXPECT_EQ(QSet<QString>(used.begin(), used.end()), QSet<QString>(hashes.begin(), hashes.end()));
    // The width given on the raw img tag must survive on the en-media. The pattern leaves the
    // style's quote open, so further declarations may follow.
    EXPECT_TRUE(content.contains(QStringLiteral("hash=\"%1\" style=\"width: 40%").arg(md5Hex(m_png2)))) << content.toStdString();
    // The record holds the note's guid.
    const auto record = m_sheet->publishUpdateData();
    ASSERT_TRUE(record);
    // The peer holds a single note at this point, so its first key is the guid the record must
    // name.
    EXPECT_EQ(record->publishedUUID().value_or(QString()), m_peer->notes().keys().value(0));
}

// The same document as before, but with the linked PDF sent along as a resource instead of being
// reduced to its text.
TEST_F(EvernoteSheet, AttachmentsOnEmbedTheLinkedFile)
{
    // A real click is used so that the checkbox's own handling runs; the next line checks that it
    // reached the preferences.
    QTest::mouseClick(m_sheet->checkboxIsPublishWithAttachments, Qt::LeftButton);
    EXPECT_TRUE(m_prfs.isPublishToEvernoteWithAttachments());
    ASSERT_TRUE(publish(m_sheet));
    ASSERT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    const QJsonObject note = lastSent("createNote");
    const QString content = note.value("content").toString();
    // These are the bytes SetUp wrote to plan.pdf, so the hash identifies the file without reading
    // it back.
    const QString pdf = md5Hex("%PDF-1.4 plan");
    EXPECT_TRUE(content.contains(QStringLiteral("the plan: <en-media type=\"application/pdf\" hash=\"%1\"/>").arg(pdf)))
        << content.toStdString();
    bool found = false;
    for (const QJsonValue &resource : note.value("resources").toArray())
        found |= resource.toObject().value("hash").toString() == pdf
                 && resource.toObject().value("mime").toString() == QLatin1String("application/pdf");
    EXPECT_TRUE(found);
}

// Publishes, changes one image, then publishes from a second sheet. Resources are told apart by
// content hash, so an unchanged image goes without its bytes and a changed one counts as new even
// under its old file name.
TEST_F(EvernoteSheet, AnUpdateKeepsUnchangedResourcesAndSendsOnlyNewOnes)
{
    m_sheet->puNotebook->setCurrentIndex(1); // Archive, Travel, Work
    // Setting the index in code does not emit the combo box's activated signal, which is kept for
    // a user's choice, so the action is called directly.
    m_sheet->notbookSelectedDidChangeAction();
    EXPECT_EQ(m_service->exString1(), QStringLiteral("nb-t"));
    ASSERT_TRUE(publish(m_sheet));
    ASSERT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    const QString guid = m_sheet->publishUpdateData()->publishedUUID().value_or(QString());

    // Another window's sheet on the same document: the earlier note is fetched, its notebook chosen.
    m_service->setExString1(QStringLiteral("nb-w"));
    QByteArray changed = PublishingPeer::png(5, 5, Qt::green);
    ASSERT_TRUE(velto::test::writeFile(QDir(m_media).filePath("b.png"), changed));
    TestEvernoteSheet *again = makeSheet();
    // makeSheet() waits only for the notebooks; the earlier note is a separate request and needs
    // its own wait.
    ASSERT_TRUE(velto::test::waitFor([&] { return again->updateNote().has_value(); }));
    EXPECT_FALSE(again->checkboxIsUpdate->isHidden());
    EXPECT_TRUE(again->checkboxIsUpdate->isChecked());
    EXPECT_EQ(again->puNotebook->currentText(), QStringLiteral("Travel"));
    ASSERT_TRUE(publish(again));
    ASSERT_TRUE(again->alerts.isEmpty()) << again->alerts.join("; ").toStdString();
    const QJsonObject note = lastSent("updateNote");
    EXPECT_EQ(note.value("guid").toString(), guid);
    EXPECT_EQ(note.value("notebookGuid").toString(), QStringLiteral("nb-t"));
    QHash<QString, bool> sent; // hash -> with body
    for (const QJsonValue &resource : note.value("resources").toArray())
        sent.insert(resource.toObject().value("hash").toString(), resource.toObject().value("hasBody").toBool());
    // The defaults are the opposite of what is expected, so a hash that was not sent at all fails
    // here too and cannot pass as "no body" or "with body".
    EXPECT_EQ(sent.value(md5Hex(m_png1), true), false); // kept, without body
    EXPECT_EQ(sent.value(md5Hex(changed), false), true); // new
    EXPECT_FALSE(sent.contains(md5Hex(m_png2)));         // gone with the old bytes
    const QStringList used = mediaHashes(note.value("content").toString());
    EXPECT_EQ(QSet<QString>(used.begin(), used.end()), QSet<QString>(sent.keyBegin(), sent.keyEnd()));
    // The update changed the note in place; a second entry would mean that a copy had been
    // created.
    EXPECT_EQ(m_peer->notes().size(), 1);
}

// Runs one sheet through six kinds of failure. After each the title, tags and buttons must be as
// before, with no record written and no notification posted, so the user can simply try again.
TEST_F(EvernoteSheet, FailuresLeaveTheFormAndWriteNoRecord)
{
    // The fail object goes to the peer as it is, and words is a fragment the alert must contain,
    // compared without regard to case.
    const struct {
        const char *name;
        QJsonObject fail;
        const char *words;
    } cases[] = {
        {"invalid note", {{"method", "createNote"}, {"user", 11}}, "ENML_VALIDATION"},
        {"quota", {{"method", "createNote"}, {"user", 7}}, "quota"},
        {"title too long", {{"method", "createNote"}, {"user", 14}, {"parameter", "Note.title"}}, "255"},
        {"rate limit", {{"method", "createNote"}, {"system", 19}, {"rateLimitDuration", 30}}, "30 seconds"},
        {"dropped connection", {{"method", "createNote"}, {"drop", true}}, ""},
        {"expired sign-in", {{"method", "createNote"}, {"user", 9}}, "Preferences > Publishing"},
    };
    for (const auto &c : cases) {
        // Each setup replaces the failure of the round before, so the cases do not add up.
        ASSERT_TRUE(m_peer->setup({{"fail", c.fail}}));
        m_sheet->tbTitle->setText(QStringLiteral("Kept title"));
        m_sheet->tbTags->setText(QStringLiteral("kept"));
        // Clearing the list lets the size check below prove that this failure raised exactly one
        // alert.
        m_sheet->alerts.clear();
        ASSERT_TRUE(publish(m_sheet)) << c.name;
        ASSERT_EQ(m_sheet->alerts.size(), 1) << c.name;
        EXPECT_TRUE(m_sheet->alerts.first().contains(QLatin1String(c.words), Qt::CaseInsensitive))
            << c.name << ": " << m_sheet->alerts.first().toStdString();
        EXPECT_FALSE(m_sheet->alerts.first().isEmpty()) << c.name;
        EXPECT_EQ(m_sheet->tbTitle->text(), QStringLiteral("Kept title"));
        EXPECT_EQ(m_sheet->tbTags->text(), QStringLiteral("kept"));
        EXPECT_TRUE(m_sheet->okButton->isEnabled()) << c.name;
        EXPECT_TRUE(m_sheet->cancelButton->isEnabled());
        EXPECT_FALSE(m_sheet->publishUpdateData()) << c.name;
        EXPECT_TRUE(m_tags[m_sheet].isEmpty()) << c.name;
    }
    // The expired sign-in signed the session out.
    EXPECT_FALSE(m_us->isAuthenticated());
}

// Covers three situations in a row on the same document; the later ones depend on the notes and
// records left by the earlier ones.
TEST_F(EvernoteSheet, EmptyTitleFailingNotebooksAndAMissingEarlierNote)
{
    // Spaces and a line break alone must count as an empty title. The alert is read right after
    // the click, as this check needs no answer from the peer.
    m_sheet->tbTitle->setText(QStringLiteral("  \n"));
    QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
    EXPECT_EQ(m_sheet->alerts, QStringList{QStringLiteral("Please fill Title!")});
    EXPECT_TRUE(m_sheet->okButton->isEnabled());

    // The notebook list fails: an alert, and the note goes to the default notebook.
    ASSERT_TRUE(m_peer->setup({{"fail", QJsonObject{{"method", "listNotebooks"}, {"system", 4}, {"message", "down"}}}}));
    m_sheet->alerts.clear();
    m_sheet->refrechNotebookDataAction();
    ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->alerts.isEmpty(); }));
    EXPECT_TRUE(m_sheet->alerts.first().contains(QLatin1String("down")));
    // A failed refresh leaves the menu empty and does not keep the old notebooks, so no stale
    // choice can be sent.
    EXPECT_EQ(m_sheet->puNotebook->count(), 0);
    // The JSON null removes the injected failure; otherwise it would still be set for the requests
    // that follow.
    ASSERT_TRUE(m_peer->setup({{"fail", QJsonValue()}}));
    m_sheet->alerts.clear();
    m_sheet->tbTitle->setText(QStringLiteral("First"));
    ASSERT_TRUE(publish(m_sheet));
    ASSERT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    // Passes when the notebook guid is absent as well as when it is null; only a real value would
    // mean that some notebook had been chosen.
    EXPECT_FALSE(lastSent("createNote").contains("notebookGuid") && !lastSent("createNote").value("notebookGuid").isNull());

    // The earlier note cannot be read: silently a new note.
    ASSERT_TRUE(m_peer->setup({{"fail", QJsonObject{{"method", "getNote"}, {"notFound", true}}}}));
    TestEvernoteSheet *again = makeSheet();
    // The record of the note published above still makes the update box appear, although reading
    // that note fails.
    EXPECT_FALSE(again->checkboxIsUpdate->isHidden());
    ASSERT_TRUE(publish(again));
    EXPECT_TRUE(again->alerts.isEmpty()) << again->alerts.join("; ").toStdString();
    // One call created "First" and one comes from this sheet, which fell back to a new note
    // instead of an update.
    EXPECT_EQ(m_peer->calls("createNote").size(), 2);
    EXPECT_TRUE(m_peer->calls("updateNote").isEmpty());
}

// Checks the fallback when the page stays silent: thirty polls pass without a result, the next
// gives up and sends the rendered HTML, cleaned to valid ENML.
TEST_F(EvernoteSheet, APageThatNeverAnswersSendsTheRenderedHtmlOnThe31stTick)
{
    m_hooks.evernoteHTML2ENMLScriptString = {}; // the page gets no converter driver: it never answers
    ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# Raw\n\n<div class=\"box\" id=\"top\" onclick=\"steal()\">raw "
                                                      "<b class=\"x\">bold</b></div>\n\n<script>alert('SECRET')</script>\n\n"
                                                      "<iframe src=\"https://example.com\"></iframe>\n\n![one](a.png)\n"));
    m_doc = open(doc(kDocUUID));
    ASSERT_TRUE(m_doc);
    // With a manual driver the polls happen only when the test advances them, so the number of
    // ticks is exact and no real waiting time is needed.
    velto::platform::ManualTimerDriver timers;
    m_sheet->setTimerDriver(timers);
    // The sheet still points to the document from SetUp, so it must be given the reopened one
    // before the click.
    m_sheet->setDoc(m_doc.get());
    QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
    EXPECT_FALSE(m_sheet->okButton->isEnabled());
    // Ticks count only once the sheet is converting, so the first advance has to wait until the
    // page is ready.
    ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->isConverting(); }, std::chrono::milliseconds(30000)));
    for (int tick = 1; tick <= 30; ++tick) {
        timers.advance(QMRPublishingToEvernoteWindowController::kPollIntervalMs);
        // Runs the event loop so that the page's answer to this poll is handled before the next
        // tick.
        QTest::qWait(30); // the page's (empty) answers arrive
    }
    EXPECT_EQ(m_sheet->evernoteTimerTime(), 30);
    // The thirtieth tick is still inside the limit, so nothing may have been sent yet.
    EXPECT_TRUE(m_peer->calls("createNote").isEmpty());
    timers.advance(QMRPublishingToEvernoteWindowController::kPollIntervalMs);
    // Conversion ends within the 31st tick itself; only the sending afterwards needs a wait.
    EXPECT_FALSE(m_sheet->isConverting());
    ASSERT_TRUE(velto::test::waitFor([&] { return !m_tags[m_sheet].isEmpty() || !m_sheet->alerts.isEmpty(); }));
    ASSERT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    const QString content = lastSent("createNote").value("content").toString();
    EXPECT_EQ(EvernotePeer::dtdErrors(content), QString()) << content.toStdString();
    EXPECT_TRUE(content.contains(QLatin1String("raw <b>bold</b>"))) << m_sheet->publishHTML().toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("<en-media type=\"image/png\" hash=\"%1\"/>").arg(md5Hex(m_png1)))) << content.toStdString();
    // The word SECRET stands only inside the script element and steal only in the onclick value,
    // so finding either would show that content was kept after its tag or attribute was removed.
    for (const char *gone : {"SECRET", "steal", "class=", "id=", "iframe", "script"})
        EXPECT_FALSE(content.contains(QLatin1String(gone))) << gone;
}

// Two sheets convert different documents at the same time, and each note must end up with its own
// drawing and not the other's.
TEST_F(EvernoteSheet, TwoSheetsConvertingAtOnceKeepTheirPageImages)
{
    // The fill colour is the only difference between the drawings, so it tells later which
    // document a resource came from.
    const auto drawing = [](const char *colour) {
        return QByteArrayLiteral("<div><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
                                 "height=\"10\" fill=\"") + colour + "\"/></svg></div>\n\n";
    };
    ASSERT_TRUE(velto::test::writeFile(doc(kDocUUID), "# One\n\n" + drawing("red")
                                                          + "<p><img src=\"data:image/png;base64,@@@@\" alt=\"bad\">x</p>\n"));
    m_doc = open(doc(kDocUUID));
    // A different UUID gives the second document its own file, so the two can be open together.
    const qint64 otherUUID = kDocUUID + 1;
    ASSERT_TRUE(velto::test::writeFile(doc(otherUUID), "# Two\n\n" + drawing("blue")));
    QMRZNDocument::Ptr other = open(doc(otherUUID));
    ASSERT_TRUE(m_doc && other);
    m_sheet->setDoc(m_doc.get());
    TestEvernoteSheet *second = makeSheet();
    // makeSheet() starts with the fixture's document, so the other one is set afterwards and
    // before the click.
    second->setDoc(other.get());
    QTest::mouseClick(m_sheet->okButton, Qt::LeftButton);
    QTest::mouseClick(second->okButton, Qt::LeftButton);
    // Both must be converting at one moment; if one had finished before the other began, a clash
    // over shared files could not show.
    ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->isConverting() && second->isConverting(); },
                                     std::chrono::milliseconds(30000)));
    // Page images pass through the working folder, so a shared one could let one sheet overwrite
    // the other's files.
    EXPECT_NE(m_sheet->workingFolder(), second->workingFolder());
    ASSERT_TRUE(velto::test::waitFor([&] {
        return (!m_tags[m_sheet].isEmpty() || !m_sheet->alerts.isEmpty()) && (!m_tags[second].isEmpty() || !second->alerts.isEmpty());
    }, std::chrono::milliseconds(60000)));
    EXPECT_TRUE(m_sheet->alerts.isEmpty()) << m_sheet->alerts.join("; ").toStdString();
    EXPECT_TRUE(second->alerts.isEmpty()) << second->alerts.join("; ").toStdString();
    const QJsonArray created = m_peer->calls("createNote");
    ASSERT_EQ(created.size(), 2);
    // The order in which the two notes arrive is not fixed, so each is matched to its colour by
    // title and not by position.
    for (const QJsonValue &call : created) {
        const QJsonObject note = call.toObject().value("note").toObject();
        const QJsonArray resources = note.value("resources").toArray();
        // One resource is right for both notes: the first document also has an inline image, but
        // its data cannot be decoded and it must not become a resource.
        ASSERT_EQ(resources.size(), 1) << note.value("content").toString().toStdString();
        const QByteArray svg = QByteArray::fromBase64(resources.at(0).toObject().value("body").toString().toLatin1());
        EXPECT_TRUE(svg.contains(note.value("title").toString() == QLatin1String("One") ? "red" : "blue")) << svg.toStdString();
        EXPECT_GT(resources.at(0).toObject().value("size").toInt(), 0);
        // The undecodable image is gone rather than left as a broken reference.
        EXPECT_FALSE(note.value("content").toString().contains(QLatin1String("<img"))) << note.value("content").toString().toStdString();
    }
}

// Switches the sheet to the other service while Evernote stays signed in. The sign-in alert shows
// that the token of one session is not used for the other.
TEST_F(EvernoteSheet, TheChinaServiceUsesItsOwnSession)
{
    auto china = std::make_shared<QMRPublishingServiceItem>();
    china->setServiceType(QMRPublishingServiceItem::Yinxiang);
    china->setName(QStringLiteral("Yinxiang"));
    m_sheet->alerts.clear();
    m_sheet->setServiceItem(china);
    // Setting the document again makes the sheet load for the new service item; with no sign-in
    // stored for it, that ends in the alert awaited below.
    m_sheet->setDoc(m_doc.get());
    ASSERT_TRUE(velto::test::waitFor([&] { return !m_sheet->alerts.isEmpty(); }));
    EXPECT_TRUE(m_sheet->alerts.first().contains(QLatin1String("Preferences > Publishing"))) << m_sheet->alerts.first().toStdString();
    // The token is stored only now, after the failed attempt, so the session must pick it up on
    // the next refresh.
    signIn(*m_china);
    m_sheet->alerts.clear();
    // Work is the last of the three by name, so finding it selected cannot be the default of
    // taking the first entry.
    china->setExString1(QStringLiteral("nb-w")); // the notebook chosen last
    m_sheet->refrechNotebookDataAction();
    ASSERT_TRUE(velto::test::waitFor([&] { return m_sheet->notebookList().size() == 3; }));
    EXPECT_TRUE(m_sheet->alerts.isEmpty());
    EXPECT_EQ(m_sheet->puNotebook->currentText(), QStringLiteral("Work"));
}
