/*
 * Drives QMRWKURLSchemeHandler without a web engine. A recording task takes the place of a page's
 * request and keeps the responses, data pieces, ends and failures it is given. The fixture lays
 * out a temporary tree with a document folder, which becomes the handler's base, and two folders
 * beside it that are out of bounds until the shared provider names them. File contents arrive
 * later through the event loop, so a test starts a task, waits until it is done and then looks at
 * what was recorded.
 */
#include "foundation/document/QMRZNDocumentBaseInfo.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"

#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace std::chrono_literals;

// Records what the handler delivers to one request.
class RecordingTask : public QMRURLSchemeTask
{
public:
    explicit RecordingTask(QString url)
        : m_url(QUrl(url))
    {
    }

    QUrl requestURL() const override { return m_url; }
    // Appended, not overwritten, so a test can tell no response from one.
    void didReceiveResponse(const QMRURLSchemeResponse &r) override { responses.append(r); }
    void didReceiveData(const QByteArray &data) override
    {
        // Stored before the hook runs, so a hook that stops the task still leaves this piece in
        // the record.
        pieces.append(data);
        if (onData)
            onData();
    }
    void didFinish() override { ++finishes; }
    void didFailWithError(const QString &domain) override { failures.append(domain); }

    // A request is over when it has finished or failed. A 404 counts as finished, so waiting on
    // this covers refusals as well.
    bool isDone() const { return finishes > 0 || !failures.isEmpty(); }
    // 0 stands for a request that has had no response.
    int status() const { return responses.isEmpty() ? 0 : responses.first().statusCode; }
    QByteArray body() const { return pieces.join(); }

    QUrl m_url;
    QList<QMRURLSchemeResponse> responses;
    QList<QByteArray> pieces;
    int finishes = 0;
    QStringList failures;
    std::function<void()> onData;
};

// A document whose package lives in a map. Both members are public so that a test can turn the
// package on and off while the handler already holds the document.
class FakeDocument : public QMRZNDocumentBaseInfo
{
public:
    bool isTextBundleDocument() const override { return isTextBundle; }
    std::optional<QMRFileWrapper> textBundleFileWrapperByFileName(const QString &fileName) const override
    {
        return assetFileWrapper(assets, fileName);
    }
    bool isTextBundle = false;
    QMap<QString, QMRFileWrapper> assets;
};

class SchemeHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath("doc/media");
        QDir(m_root.path()).mkpath("outside");
        QDir(m_root.path()).mkpath("library");
        // The document folder is the base: relative requests start from it, and files inside it
        // may be served.
        m_handler.setBaseURL(QUrl::fromLocalFile(docFolder()));
        // The provider is static and therefore common to all handlers. An empty list leaves only
        // the base folder allowed; TearDown clears the provider so that nothing carries over into
        // the next test.
        QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider([] { return QStringList(); });
    }
    void TearDown() override { QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider({}); }

    QString docFolder() const { return m_root.path() + "/doc"; }
    // The path is relative to the temporary root, not to the document folder, so that tests can
    // also place files outside it.
    void write(const QString &relative, const QByteArray &data)
    {
        QFile file(m_root.path() + "/" + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // Starts one request and waits for its end. The path goes into the address as it is, so a
    // caller has to percent-encode it beforehand where that is needed.
    std::shared_ptr<RecordingTask> run(const QString &requestPath)
    {
        auto task = std::make_shared<RecordingTask>("localfile://path?" + requestPath);
        m_handler.webViewStartURLSchemeTask(task);
        EXPECT_TRUE(velto::test::waitFor([&] { return task->isDone(); }, 10s)) << requestPath.toStdString();
        return task;
    }

    // Declared before the handler and so destroyed after it: the files stay in place as long as
    // the handler exists.
    QTemporaryDir m_root;
    QMRWKURLSchemeHandler m_handler;
};

TEST_F(SchemeHandlerTest, ServesFilesWithTheHeadersOfTheirType)
{
    write("doc/media/a b.png", "png-bytes");
    write("doc/drawing.svg", QByteArray(300, 'x'));
    write("doc/empty.mp4", {});
    write("doc/Song.FLAC", "flac");

    // The %20 is decoded before the file is looked up, and so finds the name with a blank.
    auto png = run("media/a%20b.png");
    EXPECT_EQ(png->status(), 200);
    EXPECT_TRUE(png->responses.first().headerFields.isEmpty());
    EXPECT_EQ(png->responses.first().mimeType, "image/png");
    EXPECT_EQ(png->body(), "png-bytes");
    EXPECT_EQ(png->finishes, 1);

    auto svg = run("drawing.svg");
    const QMap<QString, QString> svgFields{{"Content-type", "image/svg+xml"}, {"Content-length", "300"}};
    EXPECT_EQ(svg->responses.first().headerFields, svgFields);
    EXPECT_EQ(svg->body().size(), 300);

    // An empty file announces its true length, not a guessed one.
    auto empty = run("empty.mp4");
    EXPECT_EQ(empty->responses.first().headerFields.value("Content-length"), "0");
    EXPECT_EQ(empty->responses.first().headerFields.value("Content-type"), "video/mp4");
    // No data call is made for an empty file, yet the request is brought to its end.
    EXPECT_TRUE(empty->pieces.isEmpty());
    EXPECT_EQ(empty->finishes, 1);

    // The web engine writes the request with a "/" before the "?".
    auto slashed = std::make_shared<RecordingTask>("localfile://path/?media/a%20b.png");
    m_handler.webViewStartURLSchemeTask(slashed);
    ASSERT_TRUE(velto::test::waitFor([&] { return slashed->isDone(); }, 10s));
    EXPECT_EQ(slashed->body(), "png-bytes");

    // The ending is matched without regard to case, and FLAC is announced under the MPEG audio
    // type.
    auto flac = run("Song.FLAC");
    EXPECT_EQ(flac->responses.first().headerFields.value("Content-type"), "audio/mpeg");
}

TEST_F(SchemeHandlerTest, LargeFilesArriveInPiecesOfOneMebibyte)
{
    // Two and a half pieces, which must arrive as two full ones and a half one.
    QByteArray data(QMRWKURLSchemeHandler::kPieceSize * 5 / 2, '\0');
    // A pattern of 251 values does not line up with the piece size. With pieces of 1048576 bytes,
    // the second begins with 149 and the third with 47, so pieces that are swapped or repeated
    // change the joined body.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i % 251);
    write("doc/movie.mov", data);

    auto task = run("movie.mov");
    // Stops the test here if the count is wrong, because the next lines index into the list.
    ASSERT_EQ(task->pieces.size(), 3);
    EXPECT_EQ(task->pieces[0].size(), QMRWKURLSchemeHandler::kPieceSize);
    EXPECT_EQ(task->pieces[1].size(), QMRWKURLSchemeHandler::kPieceSize);
    EXPECT_EQ(task->pieces[2].size(), QMRWKURLSchemeHandler::kPieceSize / 2);
    EXPECT_EQ(task->body(), data);
    EXPECT_EQ(task->responses.first().headerFields.value("Content-length"), QString::number(data.size()));
}

TEST_F(SchemeHandlerTest, AStoppedTaskGetsNothingMore)
{
    write("doc/movie.mp4", QByteArray(QMRWKURLSchemeHandler::kPieceSize * 3, 'v'));

    // Stopped when its first piece arrives: no further piece and no end.
    auto task = std::make_shared<RecordingTask>("localfile://path?movie.mp4");
    // The stop comes from inside the delivery of a piece, while the handler is still busy with the
    // request. Capturing the task by reference keeps it from owning itself through its own hook.
    task->onData = [&] { m_handler.webViewStopURLSchemeTask(task); };
    m_handler.webViewStartURLSchemeTask(task);
    ASSERT_TRUE(velto::test::waitFor([&] { return !task->pieces.isEmpty(); }, 10s));
    // A second request for the same file, not stopped, marks when the reading has settled.
    auto other = run("movie.mp4");
    // The same file gives three pieces to the request that was not stopped, which shows that the
    // single piece of the first one is due to the stop.
    EXPECT_EQ(other->pieces.size(), 3);
    EXPECT_EQ(task->pieces.size(), 1);
    EXPECT_EQ(task->finishes, 0);
    EXPECT_TRUE(m_handler.hasTaskStopped(task));
    EXPECT_FALSE(m_handler.hasTaskStopped(other));

    // Stopped before the reading starts: the response is not delivered either.
    auto early = std::make_shared<RecordingTask>("localfile://path?movie.mp4");
    m_handler.webViewStartURLSchemeTask(early);
    // No events are processed between start and stop, so nothing can have been delivered yet.
    m_handler.webViewStopURLSchemeTask(early);
    run("movie.mp4");
    EXPECT_TRUE(early->responses.isEmpty());
    EXPECT_EQ(early->finishes, 0);
}

TEST_F(SchemeHandlerTest, RemembersTheNewestStops)
{
    // Keeps all tasks alive during the test. A freed task's place in memory could otherwise be
    // given to a later one, and identity would no longer tell them apart.
    QList<std::shared_ptr<RecordingTask>> tasks;
    for (int i = 0; i < 250; ++i) {
        // Same URL for all: requests count by identity, not by address.
        tasks.append(std::make_shared<RecordingTask>("localfile://path?same.png"));
        m_handler.webViewStopURLSchemeTask(tasks.last());
        m_handler.webViewStopURLSchemeTask(tasks.last()); // a repeated stop changes nothing
    }
    // Of 250 stops the newest 201 are remembered, those at index 49 to 249, since 250 - 201 = 49.
    // Index 48 is the last one dropped. A repeated stop does not use up a place.
    EXPECT_EQ(m_handler.stoppedTaskCount(), 201);
    EXPECT_FALSE(m_handler.hasTaskStopped(tasks[48]));
    EXPECT_TRUE(m_handler.hasTaskStopped(tasks[49]));
    EXPECT_TRUE(m_handler.hasTaskStopped(tasks[249]));
}

TEST_F(SchemeHandlerTest, TextBundlePackagesAnswerFilesMissingOnDisk)
{
    auto doc = std::make_shared<FakeDocument>();
    doc->assets.insert("pic.svg", {"pic.svg", "<svg/>"});
    m_handler.setDoc(doc);

    doc->isTextBundle = true;
    // There is no such file on disk, so the answer comes from the package. The request names the
    // assets folder, while the map entry is the bare file name.
    auto fromPackage = run("assets/pic.svg");
    EXPECT_EQ(fromPackage->status(), 200);
    EXPECT_EQ(fromPackage->body(), "<svg/>");
    EXPECT_EQ(fromPackage->responses.first().headerFields.value("Content-length"), "6");
    EXPECT_EQ(fromPackage->finishes, 1);

    // The same asset is still in the map; only the document's answer about being a package has
    // changed. The request then gets a 404 without data and still finishes.
    doc->isTextBundle = false;
    auto plain = run("assets/pic.svg");
    EXPECT_EQ(plain->status(), 404);
    EXPECT_TRUE(plain->pieces.isEmpty());
    EXPECT_EQ(plain->finishes, 1);

    // The handler holds the document weakly.
    doc->isTextBundle = true;
    // This was the last strong reference. The flag was turned on first so that the 404 can only
    // come from the document being gone.
    doc.reset();
    EXPECT_EQ(run("assets/pic.svg")->status(), 404);
}

TEST_F(SchemeHandlerTest, OnlyFilesInsideTheAllowedFoldersAreServed)
{
    write("outside/secret.txt", "secret");
    write("library/shared.png", "library");
    write("doc/inside.txt", "inside");
    // Both links lie inside the document folder and point out of it, one to a file and one to a
    // folder.
    ASSERT_TRUE(QFile::link(m_root.path() + "/outside/secret.txt", docFolder() + "/link.txt"));
    ASSERT_TRUE(QFile::link(m_root.path() + "/outside", docFolder() + "/linkdir"));

    // What counts is where a path ends up, not how it is written. "media/../inside.txt" stays
    // within the document folder and is served, while the same two dots leading out of it are
    // refused, whether plain or percent-encoded. Links are judged by their target.
    const struct
    {
        const char *path;
        int status;
    } cases[] = {
        {"inside.txt", 200},
        {"media/../inside.txt", 200},
        {"../outside/secret.txt", 404},
        {"%2E%2E%2Foutside%2Fsecret.txt", 404},
        {"media/%2e%2e/%2e%2e/outside/secret.txt", 404},
        {"link.txt", 404},
        {"linkdir/secret.txt", 404},
        {"../library/shared.png", 404},
        {"missing.png", 404},
        {"", 404},
        {"%FF%FE", 404}, // not UTF-8
    };
    for (const auto &row : cases) {
        auto task = run(QString::fromUtf8(row.path));
        EXPECT_EQ(task->status(), row.status) << row.path;
        if (row.status == 404) {
            EXPECT_TRUE(task->pieces.isEmpty()) << row.path;
        }
    }

    const QString library = m_root.path() + "/library";
    // The new provider takes effect for a handler that already exists. It opens the library only;
    // the outside folder stays closed.
    QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider([library] { return QStringList{library}; });
    EXPECT_EQ(run("../library/shared.png")->body(), "library");
    EXPECT_EQ(run("../outside/secret.txt")->status(), 404);
}

// A picture named by its absolute path or file address is that file: served from an allowed
// folder, refused elsewhere, and a refusal of a file that exists is reported so the user can be
// asked for access.
TEST_F(SchemeHandlerTest, AbsolutePathsAndFileAddressesNameTheFileAndRefusalsAreReported)
{
    write("outside/pic.png", "outside");
    write("library/shared.png", "library");
    write("doc/inside.png", "inside");
    QStringList refused;
    m_handler.setRefusedFileHandler([&refused](const QString &path) { refused << path; });
    // The temporary folder may itself be reached through a link. The reported paths are compared
    // as text, so the expected one has to be in canonical form.
    const QString root = QFileInfo(m_root.path()).canonicalFilePath();
    // Slashes are kept out of the encoding so that the result still reads as a path.
    const QString encodedRoot = QString::fromLatin1(QUrl::toPercentEncoding(root, "/"));

    EXPECT_EQ(run(encodedRoot + "/doc/inside.png")->body(), "inside");
    EXPECT_EQ(run("file://" + encodedRoot + "/doc/inside.png")->body(), "inside");
    EXPECT_EQ(run(encodedRoot + "/outside/pic.png")->status(), 404);
    EXPECT_EQ(run("file://" + encodedRoot + "/outside/pic.png")->status(), 404);
    EXPECT_EQ(run(encodedRoot + "/outside/missing.png")->status(), 404);
    EXPECT_EQ(run("../outside/pic.png")->status(), 404);
    // Three requests name an existing file in a forbidden folder: by absolute path, by file
    // address and by relative path. Reports can arrive after the answer, hence the wait.
    ASSERT_TRUE(velto::test::waitFor([&] { return refused.size() >= 3; }, 10s));
    // Gives a surplus report the chance to arrive, so that the exact comparison below would notice
    // it.
    QCoreApplication::processEvents();
    EXPECT_EQ(refused, QStringList(3, root + "/outside/pic.png")) << "a missing file is no refusal";

    const QString outside = m_root.path() + "/outside";
    QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider([outside] { return QStringList{outside}; });
    EXPECT_EQ(run(encodedRoot + "/outside/pic.png")->body(), "outside");
    EXPECT_EQ(run("file://" + encodedRoot + "/outside/pic.png")->body(), "outside");
    // A file address without an absolute path names no file and gets a 404, even with a folder now
    // allowed.
    EXPECT_EQ(run("file:relative.png")->status(), 404);
}

TEST_F(SchemeHandlerTest, MalformedRequestsAndFoldersStillGetAnAnswer)
{
    // An address without a query. The status is read straight after the start, without waiting, so
    // this answer has to be given within the call.
    auto shortURL = std::make_shared<RecordingTask>("localfile://x");
    m_handler.webViewStartURLSchemeTask(shortURL);
    EXPECT_EQ(shortURL->status(), 404);
    EXPECT_EQ(shortURL->finishes, 1);

    // A folder exists but cannot be read as a file, so the task gets a failure and no response,
    // unlike the 404 for a missing file.
    auto folder = run("media");
    EXPECT_TRUE(folder->responses.isEmpty());
    EXPECT_EQ(folder->failures, QStringList{"Failed to fetch resource"});

    // Without a base URL there is nothing to resolve a path against, and the 404 again comes
    // within the call.
    QMRWKURLSchemeHandler noBase;
    auto task = std::make_shared<RecordingTask>("localfile://path?media");
    noBase.webViewStartURLSchemeTask(task);
    EXPECT_EQ(task->status(), 404);
}

TEST_F(SchemeHandlerTest, NothingIsDeliveredAfterTheHandlerIsGone)
{
    write("doc/big.mp4", QByteArray(QMRWKURLSchemeHandler::kPieceSize * 4, 'b'));
    auto task = std::make_shared<RecordingTask>("localfile://path?big.mp4");
    {
        // The handler lives only for this block and is destroyed right after the start, while the
        // task outlives it and records whatever would still come.
        QMRWKURLSchemeHandler handler;
        handler.setBaseURL(QUrl::fromLocalFile(docFolder()));
        handler.webViewStartURLSchemeTask(task);
    }
    // Let any reading finish and its queued deliveries run.
    velto::test::waitFor([] { return false; }, 300ms);
    EXPECT_TRUE(task->responses.isEmpty());
    EXPECT_EQ(task->finishes, 0);
}

// Content offered to the page is answered once, from memory, at an address of the page's own
// origin; an address that was never offered, was already answered or whose offer made way for newer
// ones is not found, and such an address never reaches a file of the same name.
TEST_F(SchemeHandlerTest, OfferedPageContentIsAnsweredOnceAndNeverFromAFile)
{
    // A real file with the name used in the offer addresses, so that a lookup falling through to
    // the disk would be noticed.
    write("doc/.velto-page-content", "a file");
    // Unlike run(), this takes a complete address, because offers hand out their own.
    const auto ask = [&](const QString &address) {
        auto task = std::make_shared<RecordingTask>(address);
        m_handler.webViewStartURLSchemeTask(task);
        EXPECT_TRUE(velto::test::waitFor([&] { return task->isDone(); }, 10s)) << address.toStdString();
        return task;
    };
    const QString first = m_handler.offerPageContent("first body");
    // The bytes have to come back unchanged: each é is two bytes, which with the t and the line
    // break makes 6. The length is given explicitly.
    const QString second = m_handler.offerPageContent(QByteArray("\xc3\xa9t\xc3\xa9\n", 6));
    EXPECT_NE(first, second);
    // The same host that the file requests use.
    EXPECT_EQ(QUrl(first).host(), QStringLiteral("path"));

    // The second offer is fetched first, so offers do not depend on the order in which they are
    // made.
    auto answered = ask(second);
    EXPECT_EQ(answered->status(), 200);
    EXPECT_EQ(answered->body(), QByteArray("\xc3\xa9t\xc3\xa9\n", 6));
    EXPECT_EQ(answered->finishes, 1);
    EXPECT_EQ(ask(first)->body(), "first body");
    EXPECT_EQ(m_handler.pageContentOfferCount(), 0);

    QUrl withoutToken(first);
    withoutToken.setQuery(QString());
    // Three ways to miss: an address that has been answered, one with its query removed, and one
    // with a query that was never handed out. The file written above has the same name and must
    // not be served for any of them.
    for (const QString &address : {first, withoutToken.toString(), QStringLiteral("localfile://path/.velto-page-content?x")})
        EXPECT_EQ(ask(address)->status(), 404) << address.toStdString();

    // Only the newest offers are kept.
    const QString oldest = m_handler.offerPageContent("oldest");
    // With the oldest one included, this makes one offer more than the limit, so exactly one has
    // to give way.
    for (int i = 0; i < QMRWKURLSchemeHandler::kMaxPageContentOffers; ++i)
        m_handler.offerPageContent("newer");
    EXPECT_EQ(m_handler.pageContentOfferCount(), QMRWKURLSchemeHandler::kMaxPageContentOffers);
    EXPECT_EQ(ask(oldest)->status(), 404);
}

} // namespace
