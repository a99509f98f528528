/*
 * Checks the panel that previews formulas, charts, diagrams and pictures in one web view shared by
 * its controllers. The tests work from both sides: they give the controller a record and inspect
 * the page it builds, or run script inside the loaded page and watch the panel's size, visibility
 * and frame notifications. Page loads and script results arrive later, so the fixture's helpers
 * wait for them. The last test covers the small authorization panel and the hover button.
 */
#include "common/TestSupport.h"
#include "editor/media/QMREditorLinkViewController.h"
#include "editor/media/QMRNeedToAuthorizeViewController.h"
#include "editor/media/QMRMouseOverLinkButton.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRNoScrollWebView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

using velto::test::waitFor;

namespace {

class QMREditorLinkViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counts the notifications by which the panel announces a new size; the observer holds
        // this fixture, so TearDown removes it.
        m_token = m_center.addObserver(kQMREditorOverlayViewFrameDidChangeNotification, nullptr,
                                       [this](const velto::platform::Notification &) { ++m_frameChanges; });
    }
    void TearDown() override { m_center.removeObserver(m_token); }

    // Asking for the view and giving it 200 x 120 sets the size the tests expect when a report
    // leaves the panel alone.
    std::unique_ptr<QMREditorLinkViewController> panel()
    {
        auto made = std::make_unique<QMREditorLinkViewController>(&m_prfs, &m_center);
        made->view()->resize(200, 120);
        return made;
    }
    // Loads the record's page and waits until it has loaded.
    bool render(QMREditorLinkViewController &controller, const QString &language, const QString &code)
    {
        auto record = std::make_shared<QMRMarkNodeDataCodeBlock>();
        record->langName = language;
        record->codeString = code;
        // Created before the record is set, so that a load finishing quickly is not missed.
        QSignalSpy loaded(QMREditorLinkViewController::sharedWKWebView()->page(), &QWebEnginePage::loadFinished);
        // Clears the link first, so that the code block is the only record the page can be built
        // from.
        controller.setLinkData(nullptr);
        controller.setCodeData(record);
        // The wait shows only that loading ended; the signal's own argument tells whether it
        // succeeded.
        return waitFor([&] { return !loaded.isEmpty(); }, std::chrono::milliseconds(20000)) && loaded.first().first().toBool();
    }
    QVariant evaluate(const QString &script)
    {
        QVariant result;
        bool done = false;
        // Scripts run in the page's process and answer through a callback, so the wait below keeps
        // the event loop going until the value is there.
        QMREditorLinkViewController::sharedWKWebView()->page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        waitFor([&] { return done; });
        return result;
    }

    // The settings object takes the store and the notification center by reference, so both must
    // be declared before it.
    std::unique_ptr<velto::platform::UserDefaults> m_store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter m_center;
    MyPreferences m_prfs{*m_store, QStringLiteral("4.0.0"), m_center};
    velto::platform::NotificationCenter::Token m_token = 0;
    int m_frameChanges = 0;
};

} // namespace

TEST_F(QMREditorLinkViewControllerTest, ThePageReportsTheSizeThePanelTakes)
{
    auto controller = panel();
    ASSERT_TRUE(render(*controller, QStringLiteral("none"), QString()));
    QWidget *view = controller->view();
    // A picture report adds 32 to the width and 48 to the height: 300 x 100 gives 332 x 148.
    // Without the type, 56 and 70 are added, giving 356 x 170. The other two rows lack a full
    // size: the panel appears but keeps 200 x 120 and announces nothing.
    const struct {
        const char *body;
        QSize size;
        int notifications;
    } rows[] = {
        {"{'w':300,'h':100,'t':'img'}", QSize(332, 148), 1},
        {"{'w':300,'h':100}", QSize(356, 170), 1},
        {"{'s':'y'}", QSize(200, 120), 0},
        {"{'w':300}", QSize(200, 120), 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.body);
        // Hidden and set back for each row, so that no row can pass on the result of the one
        // before.
        view->hide();
        view->resize(200, 120);
        m_frameChanges = 0;
        evaluate(QStringLiteral("window.webkit.messageHandlers.calSize.postMessage(%1)").arg(QLatin1String(row.body)));
        ASSERT_TRUE(waitFor([&] { return view->isVisibleTo(nullptr) || !view->isHidden(); }));
        // Gives a surplus notification time to arrive, as the count has to match exactly.
        QTest::qWait(50);
        EXPECT_EQ(view->size(), row.size);
        EXPECT_EQ(m_frameChanges, row.notifications);
    }
    // Other shapes never reach the panel.
    view->hide();
    // Three shapes that must be ignored: a width given as text, an object without known keys and a
    // plain number.
    evaluate(QStringLiteral("window.webkit.messageHandlers.calSize.postMessage({'w':'300','h':100});"
                            "window.webkit.messageHandlers.calSize.postMessage({'x':1});"
                            "window.webkit.messageHandlers.calSize.postMessage(5)"));
    // That nothing happens cannot be waited for, so a fixed time has to pass before the check.
    QTest::qWait(200);
    EXPECT_TRUE(view->isHidden());
}

TEST_F(QMREditorLinkViewControllerTest, CodeIsShownAsItIsNeverRun)
{
    auto controller = panel();
    // Put into the page unescaped, this text would end the input element at its first tag and run
    // the rest. The checks below want it back character for character and the script not run.
    const QString math = QStringLiteral("</textarea><script>window.injected=1</script>x^2");
    ASSERT_TRUE(render(*controller, QStringLiteral("math"), math));
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('MathInput').value")).toString(), math);
    EXPECT_EQ(evaluate(QStringLiteral("typeof window.injected")).toString(), QStringLiteral("undefined"));

    // The page cannot take the view elsewhere.
    evaluate(QStringLiteral("window.marker = 7; window.location.href = 'https://example.com/'; 1"));
    // Leaves time for a navigation to take effect; a new page would have a new window object, and
    // the marker would be gone.
    QTest::qWait(300);
    EXPECT_EQ(evaluate(QStringLiteral("window.marker")).toInt(), 7);

    // Chart code goes in as a string the page evaluates, Mermaid text as escaped text: nothing in
    // them can close the page's script or add elements.
    // (A panel whose view has not loaded builds its pages without loading them.)
    QMREditorLinkViewController unloaded(&m_prfs, &m_center);
    auto chart = std::make_shared<QMRMarkNodeDataCodeBlock>();
    chart->langName = QStringLiteral("ECharts");
    chart->codeString = QStringLiteral("var option={}; //</script><script>window.injected=2</script>");
    unloaded.setCodeData(chart);
    QString page = unloaded.pageHTMLForCurrentRecord();
    EXPECT_FALSE(page.contains(QStringLiteral("</script><script>window.injected")));
    // In a script string "\/" means the same as "/", so the chart code evaluates unchanged, while
    // the HTML parser no longer finds a closing script tag in it.
    EXPECT_TRUE(page.contains(QStringLiteral("(0,eval)(\"var option={}; //<\\/script><script>window.injected=2<\\/script>\")")));
    // The controller keeps the record itself, so changing it here is enough for the next page to
    // be built from the new values.
    chart->langName = QStringLiteral("mermaid");
    chart->codeString = QStringLiteral("graph TD; A-->B; <img src=x onerror='x()'>");
    page = unloaded.pageHTMLForCurrentRecord();
    EXPECT_TRUE(page.contains(QStringLiteral("graph TD; A--&gt;B; &lt;img src=x onerror='x()'&gt;")));
    EXPECT_FALSE(page.contains(QStringLiteral("<img src=x")));
}

TEST_F(QMREditorLinkViewControllerTest, PicturePagesAndTheSharedView)
{
    auto first = panel();
    auto link = std::make_shared<QMRMarkNodeDataLink>();
    link->isImage = true;
    link->url = QStringLiteral("media/a.png");
    first->setLinkData(link);
    // A relative address gets the localfile prefix, while the full web address below is used as it
    // stands.
    EXPECT_TRUE(first->pageHTMLForCurrentRecord().contains(QStringLiteral("src=\"localfile://path?media/a.png\"")));
    link->url = QStringLiteral("https://example.com/b.png");
    EXPECT_TRUE(first->pageHTMLForCurrentRecord().contains(QStringLiteral("src=\"https://example.com/b.png\"")));
    auto plain = std::make_shared<QMRMarkNodeDataLink>();
    plain->url = QStringLiteral("https://example.com");
    first->setLinkData(plain);
    // A link that is no image has nothing to preview, so its page is empty.
    EXPECT_TRUE(first->pageHTMLForCurrentRecord().isEmpty());

    QMRNoScrollWebView *shared = QMREditorLinkViewController::sharedWKWebView();
    EXPECT_EQ(shared->parentWidget(), first->view());
    auto second = panel();
    second->reloadContentData();
    EXPECT_EQ(shared->parentWidget(), second->view());
    // In a panel of 200 x 120 this leaves 8 on the left, right and bottom (8 + 184 = 192, 22 + 90
    // = 112) and 22 at the top.
    EXPECT_EQ(shared->geometry(), QRect(8, 22, 184, 90));
    second->reloadContentData();
    EXPECT_EQ(shared->parentWidget(), second->view());
    second.reset();
    // The panel lets go of the shared view before it dies. As a child widget the view would be
    // deleted with its parent, and the next panel could not take it over.
    EXPECT_EQ(shared->parentWidget(), nullptr);
    first->reloadContentData();
    EXPECT_EQ(shared->parentWidget(), first->view());
}

TEST_F(QMREditorLinkViewControllerTest, APictureReportsItsShownSize)
{
    QTemporaryDir folder;
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(folder.filePath(QStringLiteral("a b.png"))));
    auto controller = panel();
    // The slash at the end makes the folder itself the base; without it, a relative name would
    // resolve beside the folder.
    controller->setDocumentURL(QUrl::fromLocalFile(folder.path() + QLatin1Char('/')));
    auto link = std::make_shared<QMRMarkNodeDataLink>();
    link->isImage = true;
    // The address is percent-encoded while the file name has a real space, so the picture loads
    // only if the name is decoded. Its 100 x 50 then gives 132 x 98, with the 32 and 48 added for
    // pictures.
    link->url = QStringLiteral("a%20b.png");
    controller->view()->hide();
    controller->setLinkData(link);
    // (A report still under way from the page shown before may come first.)
    ASSERT_TRUE(waitFor([&] { return m_frameChanges >= 1 && controller->view()->size() == QSize(132, 98); },
                        std::chrono::milliseconds(20000)))
        << controller->view()->width() << "x" << controller->view()->height();
    EXPECT_FALSE(controller->view()->isHidden());
}

TEST_F(QMREditorLinkViewControllerTest, SmallPanelsAndTheHoverButton)
{
    QMRNeedToAuthorizeViewController authorize;
    // Called for its effect: the view is loaded before its buttons and label are read.
    authorize.view();
    EXPECT_EQ(authorize.btnAuth()->text(), QStringLiteral("Authorize"));
    EXPECT_EQ(authorize.btnClose()->text(), QStringLiteral("Close"));
    EXPECT_EQ(authorize.lbNote()->text(), QStringLiteral("localImagesAuthorizeAccessNote"));
    authorize.setIsDarkMode(true);
    EXPECT_EQ(authorize.view()->palette().color(QPalette::Window), QColor(Qt::black));

    QMRMouseOverLinkButton button;
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_EQ(button.highlightColor(), QColor(Qt::transparent));
    button.setIsPointerInButton(true);
    // Compared with a tolerance because QColor stores alpha as an integer and cannot hold 0.3
    // exactly.
    EXPECT_NEAR(button.highlightColor().alphaF(), 0.3, 1e-3);
}
