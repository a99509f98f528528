// The localfile scheme tried as an attacker would: a Markdown document from someone else, whose raw
// HTML and image addresses the preview renders, asks for files outside the folders a page may
// reach, for files that never answer and for files too large to hold.

#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "foundation/web/QMRWebViewPool.h"
#include "foundation/web/WebPageTestSupport.h"

#include "platform/Dispatch.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using velto::test::runScript;

const QByteArray kSecret = "SECRET-BYTES-OUTSIDE";

// Records what the handler delivers; with `keepData` false it only counts the bytes, so a huge
// file can pass through it.
class RecordingTask : public QMRURLSchemeTask
{
public:
    explicit RecordingTask(const QString &url, bool keepData = true)
        : m_url(QUrl(url))
        , m_keepData(keepData)
    {
    }

    QUrl requestURL() const override { return m_url; }
    void didReceiveResponse(const QMRURLSchemeResponse &r) override { status = r.statusCode; }
    void didReceiveData(const QByteArray &data) override
    {
        bytes += data.size();
        if (m_keepData)
            body.append(data);
    }
    void didFinish() override { finished = true; }
    void didFailWithError(const QString &) override { failed = true; }

    bool isDone() const { return finished || failed; }

    int status = 0;
    QByteArray body;
    qint64 bytes = 0;
    bool finished = false;
    bool failed = false;

private:
    QUrl m_url;
    bool m_keepData;
};

class PreviewSecurityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char *folder : {"doc/media", "doc/sub", "outside/deep", "library", "notes", "notes2"})
            ASSERT_TRUE(QDir(m_root.path()).mkpath(folder));
        write("doc/inside.txt", "inside");
        write("doc/sub/pic.png", "inside-pic");
        write("library/shared.png", "library");
        write("notes/note.txt", "note");
        for (const char *secret : {"outside/secret.txt", "outside/secret.png", "outside/sub/pic.png",
                                   "notes2/secret.txt", "secret.txt", "secret.png"}) {
            QDir(m_root.path()).mkpath(QFileInfo(m_root.path() + "/" + secret).path());
            write(secret, kSecret);
        }
        const QString root = m_root.path();
        link(root + "/outside/secret.txt", "doc/link.txt");
        link(root + "/outside", "doc/linkdir");
        link(root + "/doc/chain2", "doc/chain1");
        link(root + "/outside/secret.txt", "doc/chain2");
        link(root + "/doc/loop2", "doc/loop1");
        link(root + "/doc/loop1", "doc/loop2");
        link(root + "/outside", "library/out");
        link("/etc/passwd", "doc/passwd.png");
        m_handler.setBaseURL(QUrl::fromLocalFile(root + "/doc"));
        const QString library = root + "/library";
        QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider([library] { return QStringList{library}; });
    }
    void TearDown() override
    {
        QMRWKURLSchemeHandler::setSharedAllowedFoldersProvider({});
        QMRWKURLSchemeHandler::setBeforeOpenHookForTesting({});
    }

    void write(const QString &relative, const QByteArray &data)
    {
        QFile file(m_root.path() + "/" + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    void link(const QString &target, const QString &relative)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(m_root.path() + "/" + relative).constData()), 0)
            << relative.toStdString();
    }
    std::shared_ptr<RecordingTask> run(const QString &url, QMRWKURLSchemeHandler &handler, bool keepData = true)
    {
        auto task = std::make_shared<RecordingTask>(url, keepData);
        handler.webViewStartURLSchemeTask(task);
        EXPECT_TRUE(velto::test::waitFor([&] { return task->isDone(); }, 60s)) << url.toStdString();
        return task;
    }
    std::shared_ptr<RecordingTask> run(const QString &requestPath) { return run("localfile://path?" + requestPath, m_handler); }

    QTemporaryDir m_root;
    QMRWKURLSchemeHandler m_handler;
};

TEST_F(PreviewSecurityTest, HostileRequestsDeliverNoByteFromOutside)
{
    // Paths past PATH_MAX, and a chain of 50 links, which the kernel refuses to resolve.
    const QString tooLong = QString("a/").repeated(3000) + "x.png";
    QString chain = "hop0";
    for (int i = 0; i < 50; ++i)
        link(m_root.path() + "/doc/hop" + QString::number(i + 1), "doc/hop" + QString::number(i));
    link(m_root.path() + "/outside/secret.txt", "doc/hop50");

    const QStringList hostile = {
        // A percent-encoded NUL, alone and with "..", links and a second extension after it.
        "../secret.txt%00", "../../../../etc/passwd%00", "link.txt%00", "..%2Fsecret.png%00.png",
        "../outside/secret.txt%00", "../outside/secret.txt%00.png", "linkdir/secret.txt%00", "inside.txt%00",
        "%00", "%00../secret.txt", "media/%00/../../../secret.txt", "inside.txt%00/../../secret.txt",
        "../notes2/secret.txt%00", "library/out/secret.txt%00",
        // Other control characters.
        "inside.txt%0A", "inside.txt%0D", "inside.txt%7F", "..%09/secret.txt", "inside.txt%01",
        // Links to files and folders outside, chains, loops, and a link in the library pointing out.
        "link.txt", "linkdir/secret.txt", "linkdir/sub/pic.png", "chain1", "chain2", "loop1", "loop2",
        "../library/out/secret.txt", "passwd.png", "hop0",
        // Climbing out, and a sibling folder whose name begins with the allowed one's.
        "../secret.txt", "../outside/secret.png", "media/../../secret.png", "../notes2/secret.txt",
        "%2E%2E/secret.txt", "..%5Csecret.txt", "..;/secret.txt", "/etc/passwd", "file:///etc/passwd",
        // Names the kernel cannot resolve.
        tooLong, QString("../") + QString("x").repeated(300) + ".png",
    };
    for (const QString &path : hostile) {
        auto task = run(path);
        EXPECT_FALSE(task->body.contains(kSecret)) << path.left(80).toStdString();
        EXPECT_FALSE(task->body.contains("root:")) << path.left(80).toStdString();
        EXPECT_TRUE(task->status == 404 || task->failed) << path.left(80).toStdString();
    }

    // A base folder "notes" does not reach its sibling "notes2".
    QMRWKURLSchemeHandler notes;
    notes.setBaseURL(QUrl::fromLocalFile(m_root.path() + "/notes"));
    EXPECT_EQ(run("localfile://path?note.txt", notes)->body, "note");
    EXPECT_EQ(run("localfile://path?../notes2/secret.txt", notes)->status, 404);

    // Everything a page may reach is still served.
    EXPECT_EQ(run("inside.txt")->body, "inside");
    EXPECT_EQ(run("sub/pic.png")->body, "inside-pic");
    EXPECT_EQ(run("media/../inside.txt")->body, "inside");
    EXPECT_EQ(run("../library/shared.png")->body, "library");
}

TEST_F(PreviewSecurityTest, TheAssetsHostServesTheAssetsFolderOnly)
{
    const auto inside = run(QMRWKURLSchemeHandler::assetURLString("integrity.json"), m_handler);
    // A build without the npm libraries has no integrity file; either way nothing outside leaks.
    EXPECT_TRUE(inside->status == 200 || inside->status == 404);
    for (const char *url : {"localfile://assets/../../../etc/passwd", "localfile://assets/%2E%2E/%2E%2E/etc/passwd",
                            "localfile://assets/x%00.js", "localfile://assets/", "localfile://assets/a.js?x=1"}) {
        auto task = run(url, m_handler);
        EXPECT_FALSE(task->body.contains("root:")) << url;
        EXPECT_TRUE(task->status == 404 || task->failed) << url;
    }
}

TEST_F(PreviewSecurityTest, ALinkSwappedInBetweenCheckAndOpenLeadsNowhere)
{
    write("doc/swap.png", "inside-swap");
    // The folder of the checked path becomes a link to a folder outside.
    QMRWKURLSchemeHandler::setBeforeOpenHookForTesting([this] {
        QDir(m_root.path()).rename("doc/sub", "doc/sub-old");
        ::symlink(QFile::encodeName(m_root.path() + "/outside/sub").constData(),
                  QFile::encodeName(m_root.path() + "/doc/sub").constData());
    });
    auto folderSwap = run("sub/pic.png");
    EXPECT_FALSE(folderSwap->body.contains(kSecret));
    EXPECT_EQ(folderSwap->status, 404);

    // The file itself becomes a link to a file outside.
    QMRWKURLSchemeHandler::setBeforeOpenHookForTesting([this] {
        QFile::remove(m_root.path() + "/doc/swap.png");
        ::symlink(QFile::encodeName(m_root.path() + "/outside/secret.png").constData(),
                  QFile::encodeName(m_root.path() + "/doc/swap.png").constData());
    });
    auto fileSwap = run("swap.png");
    EXPECT_FALSE(fileSwap->body.contains(kSecret));
    EXPECT_EQ(fileSwap->status, 404);
}

TEST_F(PreviewSecurityTest, FifosFoldersAndDevicesAreRefusedAtOnceWithoutTakingThePool)
{
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_root.path() + "/doc/fifo" + QString::number(i) + ".png").constData(), 0600), 0);
    // A device node where this machine lets the test make one (root without a container's limits).
    const bool haveDevice =
        ::mknod(QFile::encodeName(m_root.path() + "/doc/zero.png").constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;

    QList<std::shared_ptr<RecordingTask>> tasks;
    for (int i = 0; i < 8; ++i) {
        tasks.append(std::make_shared<RecordingTask>("localfile://path?fifo" + QString::number(i) + ".png"));
        m_handler.webViewStartURLSchemeTask(tasks.last());
    }
    // A job posted now runs although eight FIFOs were asked for: no pool thread waits on them.
    std::atomic<bool> ran = false;
    velto::platform::Dispatch::globalAsync([&] { ran = true; });
    EXPECT_TRUE(velto::test::waitFor([&] { return ran.load(); }, 10s));
    for (const auto &task : tasks) {
        EXPECT_TRUE(velto::test::waitFor([&] { return task->isDone(); }, 10s));
        EXPECT_TRUE(task->failed);
        EXPECT_TRUE(task->body.isEmpty());
    }
    EXPECT_TRUE(run("media")->failed);
    if (haveDevice) {
        auto device = run("zero.png");
        EXPECT_TRUE(device->failed);
        EXPECT_EQ(device->bytes, 0);
    }
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
}

// The peak resident memory of the process so far, in bytes.
qint64 peakResidentBytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

TEST_F(PreviewSecurityTest, AHugeSparseFileStreamsWithBoundedMemory)
{
    const qint64 size = qint64(3) << 30;
    {
        QFile file(m_root.path() + "/doc/huge.mp4");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    const qint64 before = peakResidentBytes();
    auto task = run("localfile://path?huge.mp4", m_handler, false);
    EXPECT_TRUE(task->finished);
    EXPECT_EQ(task->bytes, size);
    const qint64 growth = peakResidentBytes() - before;
    // One piece is read at a time: the peak grows by a few pieces at most, not by the file.
    EXPECT_LT(growth, 64 << 20) << "peak grew by " << growth << " bytes";
}

TEST_F(PreviewSecurityTest, APreviewPageReachesNoFileOutsideTheAllowedFolders)
{
    QImage image(5, 7, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(m_root.path() + "/doc/ok.png"));
    ASSERT_TRUE(image.save(m_root.path() + "/outside/secret-pic.png"));
    ASSERT_TRUE(image.save(m_root.path() + "/secret-pic.png"));
    link(m_root.path() + "/outside/secret-pic.png", "doc/linked.png");

    QMRWebViewPool pool;
    PreviewWebView *view = pool.fetchWKWebViewWithUUID("hostile");
    view->urlSchemeHandlerForURLScheme("localfile")->setBaseURL(QUrl::fromLocalFile(m_root.path() + "/doc"));

    const QString outsideFile = QUrl::fromLocalFile(m_root.path() + "/outside/secret.txt").toString();
    const QString outsidePic = QUrl::fromLocalFile(m_root.path() + "/outside/secret-pic.png").toString();
    const QStringList images = {"localfile://path?../secret-pic.png%00", "localfile://path?..%2Fsecret-pic.png%00.png",
                                "localfile://path?linked.png", "localfile://path?linked.png%00",
                                "localfile://path?../outside/secret-pic.png", outsidePic};
    const QStringList reads = {"localfile://path?../secret.txt%00", "localfile://path?../../../../etc/passwd%00",
                               "localfile://path?link.txt%00", "localfile://path?../outside/secret.txt",
                               outsideFile, "file:///etc/passwd"};
    QString html = "<!doctype html><html><body><img id='ok' src='localfile://path?ok.png'>";
    for (qsizetype i = 0; i < images.size(); ++i)
        html += QString("<img id='bad%1' src='%2'>").arg(i).arg(images[i]);
    html += "</body></html>";

    // The pages the application makes (a localfile base), and a page with a file: base.
    for (const QUrl &base : {QMRWebViewPool::previewPageBaseURL(), QUrl::fromLocalFile(m_root.path() + "/doc/")}) {
        ASSERT_TRUE(velto::test::loadHtml(view, html, base)) << base.toString().toStdString();
        const bool fileBase = base.isLocalFile();
        if (!fileBase) {
            ASSERT_TRUE(velto::test::waitFor(
                [&] { return runScript(view->page(), "document.getElementById('ok').naturalWidth").toInt() == 5; }, 20s));
        }
        for (qsizetype i = 0; i < images.size(); ++i) {
            EXPECT_EQ(runScript(view->page(), QString("document.getElementById('bad%1').naturalWidth").arg(i)).toInt(), 0)
                << images[i].toStdString() << " from " << base.toString().toStdString();
        }
        for (const QString &address : reads) {
            // Each read's outcome: the text read, or "error".
            runScript(view->page(), QString("window.__r = undefined; (function(){ var x = new XMLHttpRequest();"
                                            "try { x.open('GET', '%1');"
                                            "x.onload = function(){ window.__r = x.responseText; };"
                                            "x.onerror = function(){ window.__r = 'error'; }; x.send(); }"
                                            "catch (e) { window.__r = 'error'; } })(); 1")
                                        .arg(address));
            ASSERT_TRUE(velto::test::waitFor(
                [&] { return !runScript(view->page(), "window.__r === undefined ? null : 1").isNull(); }, 20s))
                << address.toStdString();
            const QString result = runScript(view->page(), "String(window.__r)").toString();
            EXPECT_FALSE(result.contains(QString::fromLatin1(kSecret))) << address.toStdString();
            EXPECT_FALSE(result.contains("root:")) << address.toStdString();
        }
    }
}

} // namespace
