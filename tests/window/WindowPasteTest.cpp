/*
 * Puts HTML or text on the clipboard, pastes it through a window and checks the Markdown that
 * reaches the editor tab. The conversion runs in a web page shared by the whole process and ends
 * some time after pasteFromHTML returns, so the tests wait for an insertion or an alert. Both the
 * clipboard and the page's assets folder are shared state: each test starts with its own window
 * and tab, and the shared parts are put back at the end.
 */
#include "common/TestSupport.h"
#include "common/loopback/LoopbackPeer.h"
#include "window/HTMLToMarkdownPage.h"
#include "window/WindowTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace velto::test;

namespace {

class WindowPasteTest : public ::testing::Test, public WindowFixture
{
protected:
    void SetUp() override
    {
        w = makeWindow(true);
        tab = w->area.addTab();
    }
    void TearDown() override
    {
        // The override and the clipboard outlive the fixture, so a test that stops early at an
        // ASSERT would otherwise pass them on to the next one.
        HTMLToMarkdownPage::setAssetsFolderOverride({});
        QApplication::clipboard()->clear();
    }

    static void setClipboard(const QString &html, const QString &text = {})
    {
        // A null string leaves its format off the clipboard, while an empty one that is not null
        // would still set it. The clipboard takes ownership of the data, so it is not deleted
        // here.
        auto *data = new QMimeData;
        if (!html.isNull())
            data->setHtml(html);
        if (!text.isNull())
            data->setText(text);
        QApplication::clipboard()->setMimeData(data);
    }

    // Pastes and answers what was inserted into the current tab.
    QString paste(const QString &html, const QString &text = {})
    {
        setClipboard(html, text);
        // Cleared before the paste, so the wait below can end only on a new insertion.
        tab->inserted.clear();
        w->pasteFromHTML();
        // EXPECT and not ASSERT, because ASSERT cannot return from a function with a result. After
        // a timeout value(0) gives an empty string, and the caller's comparison fails as well.
        EXPECT_TRUE(waitFor([&] { return !tab->inserted.isEmpty(); }, std::chrono::milliseconds(20000)));
        return tab->inserted.value(0);
    }

    static QList<QMessageBox *> alerts(QWidget *window)
    {
        return window->findChildren<QMessageBox *>();
    }

    // As a member of the derived class the window is destroyed before the WindowFixture base,
    // whose preferences it was built with.
    std::unique_ptr<TestWindowController> w;
    std::shared_ptr<FakeEditor> tab;
};

TEST_F(WindowPasteTest, BrowserHtmlBecomesGitHubFlavouredMarkdown)
{
    struct Case
    {
        const char *name;
        QString html;
        QString expected; // contained in the result
    };
    // Each result is searched for the expected text, not compared whole, so the list case checks
    // only its ticked item and the separator case only the word before the break.
    const Case cases[] = {
        {"heading", QStringLiteral("<h2>Title</h2><p>text</p>"), QStringLiteral("## Title")},
        {"fenced code", QStringLiteral("<pre><code>int x;\n</code></pre>"), QStringLiteral("```\nint x;\n```")},
        {"emphasis", QStringLiteral("<p>an <em>emphasised</em> word</p>"), QStringLiteral("an *emphasised* word")},
        {"table",
         QStringLiteral("<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"),
         QStringLiteral("| A | B |\n| --- | --- |\n| 1 | 2 |")},
        {"strikethrough", QStringLiteral("<p><del>gone</del></p>"), QStringLiteral("~gone~")},
        {"task list",
         QStringLiteral("<ul><li><input type=\"checkbox\" checked>done</li><li><input type=\"checkbox\">todo</li></ul>"),
         QStringLiteral("[x] done")},
        {"converted space",
         QStringLiteral("<p>a<span class=\"Apple-converted-space\">\u00a0</span>b</p>"), QStringLiteral("a b")},
        {"line separators", QStringLiteral("<p>one\u2028two</p>"), QStringLiteral("one")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString markdown = paste(c.html);
        EXPECT_TRUE(markdown.contains(c.expected)) << markdown.toStdString();
    }
    // Plain text goes through the converter as if it were HTML.
    setClipboard(QString(), QStringLiteral("plain <b>bold</b> text"));
    tab->inserted.clear();
    w->pasteFromHTML();
    ASSERT_TRUE(waitFor([&] { return !tab->inserted.isEmpty(); }));
    EXPECT_EQ(tab->inserted.value(0), QStringLiteral("plain **bold** text"));
    EXPECT_TRUE(alerts(w->window()).isEmpty());
}

TEST_F(WindowPasteTest, InsertsIntoTheTabCurrentAtCompletion)
{
    // Leaves exactly one insertion in the first tab. The count of 1 checked below then proves that
    // the later heading did not go there too.
    paste(QStringLiteral("<p>warm up</p>"));
    setClipboard(QStringLiteral("<h1>Later</h1>"));
    w->pasteFromHTML();
    // No events are processed between the paste and this call, so the second tab is already
    // current when the result arrives.
    auto second = w->area.addTab(); // the tab changes before the conversion ends
    ASSERT_TRUE(waitFor([&] { return !second->inserted.isEmpty(); }));
    EXPECT_EQ(second->inserted.value(0), QStringLiteral("# Later"));
    EXPECT_EQ(tab->inserted.size(), 1);
    // An empty clipboard does nothing.
    QApplication::clipboard()->clear();
    w->pasteFromHTML();
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong
    // insertion time to show up.
    QTest::qWait(100);
    EXPECT_EQ(second->inserted.size(), 1);
}

TEST_F(WindowPasteTest, FailingOrMissingConverterShowsAnErrorAndInsertsNothing)
{
    QTemporaryDir throwing;
    QDir(throwing.path()).mkpath(QStringLiteral("turndown"));
    auto writeFile = [](const QString &path, const QByteArray &text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    writeFile(throwing.filePath(QStringLiteral("turndown/turndown.js")),
              "function TurndownService(){ this.use = function(){}; "
              "this.turndown = function(){ throw new Error('converter broke'); }; }");
    writeFile(throwing.filePath(QStringLiteral("turndown/turndown-plugin-gfm.js")), "var turndownPluginGfm = {gfm: 1};");
    QTemporaryDir missing;
    for (const QString &folder : {throwing.path(), missing.path()}) {
        SCOPED_TRACE(folder.toStdString());
        HTMLToMarkdownPage::setAssetsFolderOverride(folder);
        // The page is shared and may already hold a working converter, so it is loaded again after
        // the folder changes.
        HTMLToMarkdownPage::shared().loadPage();
        setClipboard(QStringLiteral("<p>x</p>"));
        tab->inserted.clear();
        w->pasteFromHTML();
        ASSERT_TRUE(waitFor([&] { return !alerts(w->window()).isEmpty(); }, std::chrono::milliseconds(20000)));
        QMessageBox *box = alerts(w->window()).first();
        const QString text = box->text() + QLatin1Char('\n') + box->informativeText();
        if (folder == throwing.path())
            EXPECT_TRUE(text.contains(QStringLiteral("converter broke"))) << text.toStdString();
        else
            EXPECT_TRUE(text.contains(QStringLiteral("missing"))) << text.toStdString();
        EXPECT_TRUE(tab->inserted.isEmpty());
        // Alerts are found as children of the window, so one left over would end the next pass's
        // wait at once.
        qDeleteAll(alerts(w->window()));
    }
    // Back to the real converter.
    HTMLToMarkdownPage::setAssetsFolderOverride({});
    HTMLToMarkdownPage::shared().loadPage();
    EXPECT_EQ(paste(QStringLiteral("<p><strong>ok</strong></p>")), QStringLiteral("**ok**"));
}

TEST_F(WindowPasteTest, ThePageFetchesNothing)
{
    LoopbackPeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    const QString image = peer.url(QStringLiteral("/image.png")).toString();
    const QString markdown = paste(QStringLiteral("<p><img src=\"%1\" alt=\"pic\"></p>").arg(image));
    EXPECT_EQ(markdown, QStringLiteral("![pic](%1)").arg(image));
    // Even a script in the page that asks for the address is refused.
    const int blockedBefore = HTMLToMarkdownPage::shared().blockedRequestCount();
    // The count is taken after the paste, so only the script's two requests, the image and the
    // fetch, make up the 2 awaited below. The script's callback says only that it ran; the
    // refusals are waited for separately.
    bool done = false;
    HTMLToMarkdownPage::shared().page()->runJavaScript(
        QStringLiteral("var i = new Image(); i.src = '%1?direct'; fetch('%1?fetch').catch(function(){}); 1").arg(image),
        [&](const QVariant &) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(waitFor([&] { return HTMLToMarkdownPage::shared().blockedRequestCount() >= blockedBefore + 2; }));
    // Gives a request that slipped through time to reach the peer before its list is checked.
    QTest::qWait(200);
    EXPECT_EQ(peer.requests().size(), 0);
}

} // namespace
