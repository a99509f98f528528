/*
 * Drives the sheet controller through a recording subclass that counts the hooks the base class
 * calls and supplies the file to share. The tests pin down three rules: the window is built on
 * first use and then reused, cancelling leaves a blank page without a finished load being
 * reported, and the share menu looks up its file each time it opens.
 */
#include "export/base/QMRPublishBaseWindowController.h"
#include "foundation/web/ExportPageLoader.h"

#include "common/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using velto::test::waitFor;

namespace {

// A sheet that records its hooks and shares a file of the test.
class RecordingSheet : public QMRPublishBaseWindowController
{
public:
    int builds = 0;
    int loads = 0;
    QList<QUrl> renders;
    QString fileToShare;
    QToolButton *shareButton = nullptr;

    // Notes the base URL before loading a fixed page, so a test sees both how many renders were
    // asked for and with which base.
    void loadTheHTMLContentWithURL(const QUrl &baseURL) override
    {
        renders.append(baseURL);
        webView()->load(QStringLiteral("<p>page</p>"), baseURL);
    }

protected:
    void buildWindow(QDialog &window) override
    {
        ++builds;
        // The button exists only once the window is built, so shareButton stays null until then.
        shareButton = makeShareButton(&window);
    }
    void windowDidLoad() override { ++loads; }
    QString sharedFileForSharing() override { return fileToShare; }
};

} // namespace

TEST(PublishBaseWindowController, WindowIsMadeOnceOnFirstUseAndRendersOnlyOnceLoaded)
{
    RecordingSheet sheet;
    sheet.updateContentData();
    EXPECT_FALSE(sheet.isWindowLoaded());
    EXPECT_TRUE(sheet.renders.isEmpty());

    QWidget parent;
    parent.show();
    sheet.beginSheet(&parent);
    // A second call on an open sheet must reuse the window: both counters stay at 1.
    sheet.beginSheet(&parent);
    EXPECT_EQ(sheet.builds, 1);
    EXPECT_EQ(sheet.loads, 1);
    EXPECT_EQ(sheet.window()->parentWidget(), &parent);
    EXPECT_EQ(sheet.window()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet.window()->isVisible());

    // Without an editor the page renders with no base.
    sheet.updateContentData();
    ASSERT_EQ(sheet.renders.size(), 1);
    EXPECT_TRUE(sheet.renders.first().isEmpty());
}

TEST(PublishBaseWindowController, CancelStopsTheLoadEmptiesThePageAndEndsTheSheet)
{
    RecordingSheet sheet;
    QWidget parent;
    parent.show();
    sheet.beginSheet(&parent);
    int loaded = 0;
    // Connected before the load starts, so a load that finishes despite the cancel would raise the
    // count to 1.
    QObject::connect(sheet.webView(), &ExportPageLoader::loaded, &sheet, [&](bool) { ++loaded; });
    sheet.updateContentData();
    sheet.cancelButtonAction();
    EXPECT_FALSE(sheet.window()->isVisible());
    EXPECT_EQ(sheet.window()->result(), QDialog::Rejected);
    // The blank page arrives asynchronously. Waiting for it also gives a late loaded signal time
    // to show up before the count is checked.
    ASSERT_TRUE(waitFor([&] { return sheet.webView()->page()->url() == QUrl(QStringLiteral("about:blank")); }));
    EXPECT_EQ(loaded, 0);
}

TEST(PublishBaseWindowController, ShareMenuActsOnTheFilePreparedWhenItOpens)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("My Doc.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();

    RecordingSheet sheet;
    // Asking for the window is enough to build it; no parent or visible sheet is needed.
    sheet.window();
    ASSERT_NE(sheet.shareButton, nullptr);
    EXPECT_EQ(sheet.shareButton->popupMode(), QToolButton::InstantPopup);
    QMenu *menu = sheet.shareMenu();
    ASSERT_EQ(menu->actions().size(), 3);

    // Nothing to share: every action is disabled.
    Q_EMIT menu->aboutToShow();
    for (QAction *action : menu->actions())
        EXPECT_FALSE(action->isEnabled());

    sheet.fileToShare = path;
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(sheet.sharedFilePath(), path);
    for (QAction *action : menu->actions())
        EXPECT_TRUE(action->isEnabled());

    menu->actions().at(2)->trigger(); // Copy File
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->urls().size(), 1);
    EXPECT_EQ(copied->urls().first(), QUrl::fromLocalFile(path));
    // This clipboard format is the verb, a newline and the encoded URL, so the space in "My
    // Doc.pdf" must appear as %20.
    EXPECT_EQ(copied->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + QUrl::fromLocalFile(path).toEncoded());
}
