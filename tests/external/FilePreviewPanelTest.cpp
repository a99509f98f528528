// The file preview panel over real files: a PDF's first page is drawn off the main thread and only
// the file picked last is shown, also when reads finish out of order or the panel is gone.
#include "common/TestSupport.h"
#include "external/tree/FilePreviewPanel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWidget>

namespace {

using velto::test::waitFor;

// Writes a PDF of `pages` pages of A4, upright or on its side, each with a line of text.
QString writePdf(const QTemporaryDir &dir, const QString &name, int pages, bool landscape)
{
    const QString path = dir.filePath(name);
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawText(QPointF(200, 400), QStringLiteral("page %1").arg(page + 1));
    }
    painter.end();
    return path;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
    return path;
}

// The picture the panel shows, or a null pixmap when it shows none (a text, an icon, or an empty
// page while a PDF is read).
QPixmap shownPicture(const FilePreviewPanel &panel)
{
    const auto *stack = panel.findChild<QStackedWidget *>();
    const auto *label = stack ? qobject_cast<const QLabel *>(stack->currentWidget()) : nullptr;
    return label && stack->currentIndex() == 0 ? label->pixmap() : QPixmap();
}

// Lets every background read finish and every result it queued reach the panel.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Picking a PDF returns at once with the name shown and the page to come; the page then shows.
// A read that finishes after the next file was picked is dropped, whatever that file is (another
// PDF, a text): the panel shows the file picked last, and a broken PDF is shown like any other
// file.
TEST(FilePreviewPanel, DrawsAPdfOffTheMainThreadAndShowsOnlyTheLastPick)
{
    QTemporaryDir dir;
    const QString upright = writePdf(dir, QStringLiteral("upright.pdf"), 40, false);
    const QString onItsSide = writePdf(dir, QStringLiteral("side.pdf"), 1, true);
    const QString broken = writeFile(dir, QStringLiteral("broken.pdf"), "%PDF-1.7\nthis is not one\n");
    const QString notes = writeFile(dir, QStringLiteral("notes.txt"), "some notes\n");

    FilePreviewPanel panel;
    QSignalSpy shown(&panel, &FilePreviewPanel::previewShown);
    panel.setItems({upright, onItsSide, broken, notes}, upright);
    panel.show();
    EXPECT_TRUE(panel.isPreviewPending());
    EXPECT_EQ(panel.currentKind(), FilePreviewPanel::Kind::Pdf);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("upright.pdf"));
    EXPECT_TRUE(shownPicture(panel).isNull());
    ASSERT_TRUE(waitFor([&] { return shown.count() == 1; }));
    EXPECT_FALSE(panel.isPreviewPending());
    const QPixmap first = shownPicture(panel);
    ASSERT_FALSE(first.isNull());
    EXPECT_LT(first.width(), first.height());

    // The upright PDF's page is drawn and waits on the main thread when the next file is picked.
    panel.showItemAtIndex(0);
    QThreadPool::globalInstance()->waitForDone();
    panel.showNext();
    ASSERT_TRUE(waitFor([&] { return shown.count() == 2; }));
    settle();
    EXPECT_EQ(shown.count(), 2);
    EXPECT_EQ(panel.currentPath(), onItsSide);
    EXPECT_EQ(panel.currentKind(), FilePreviewPanel::Kind::Pdf);
    const QPixmap side = shownPicture(panel);
    ASSERT_FALSE(side.isNull());
    EXPECT_GT(side.width(), side.height());

    panel.showNext();
    ASSERT_TRUE(waitFor([&] { return shown.count() == 3; }));
    EXPECT_EQ(panel.currentKind(), FilePreviewPanel::Kind::Other);
    EXPECT_TRUE(shownPicture(panel).isNull());

    // A text picked while a PDF is still read stays.
    panel.showItemAtIndex(0);
    panel.showItemAtIndex(3);
    settle();
    EXPECT_EQ(shown.count(), 3);
    EXPECT_EQ(panel.currentKind(), FilePreviewPanel::Kind::Text);
    EXPECT_FALSE(panel.isPreviewPending());
    EXPECT_TRUE(shownPicture(panel).isNull());
}

// A read that finishes after the panel was closed is dropped, and the file is read again when the
// panel opens; a panel deleted before its read finishes is left alone.
TEST(FilePreviewPanel, DropsAReadForAClosedOrDeletedPanel)
{
    QTemporaryDir dir;
    const QString pdf = writePdf(dir, QStringLiteral("page.pdf"), 3, false);

    FilePreviewPanel panel;
    QSignalSpy shown(&panel, &FilePreviewPanel::previewShown);
    panel.show();
    panel.setItems({pdf}, pdf);
    QThreadPool::globalInstance()->waitForDone();
    panel.close();
    settle();
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(panel.isPreviewPending());
    panel.show();
    EXPECT_TRUE(panel.isPreviewPending());
    ASSERT_TRUE(waitFor([&] { return shown.count() == 1; }));
    EXPECT_FALSE(shownPicture(panel).isNull());

    auto *gone = new FilePreviewPanel;
    gone->setItems({pdf}, pdf);
    QThreadPool::globalInstance()->waitForDone();
    delete gone;
    settle();
}

// The panel is a window of its own: it takes the palette of the window it belongs to (a dark
// window's, also when the appearance changes after it opened), and a PDF's page is drawn on white
// paper, not on the panel's colour.
TEST(FilePreviewPanel, TakesItsWindowsColoursAndShowsAPdfPageOnWhite)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    const QColor light = QWidget().palette().color(QPalette::Window);
    ASSERT_NE(light, dark.color(QPalette::Window));

    QWidget window;
    window.setPalette(dark);
    auto *panel = new FilePreviewPanel(&window);
    EXPECT_EQ(panel->palette().color(QPalette::Window), dark.color(QPalette::Window));
    EXPECT_EQ(panel->palette().color(QPalette::Base), dark.color(QPalette::Base));
    window.setPalette(QPalette());
    EXPECT_EQ(panel->palette().color(QPalette::Window), light);
    window.setPalette(dark);
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));

    QTemporaryDir dir;
    const QImage page = FilePreviewPanel::firstPageOfPdf(writePdf(dir, QStringLiteral("page.pdf"), 1, false));
    ASSERT_FALSE(page.isNull());
    EXPECT_FALSE(page.hasAlphaChannel());
    EXPECT_EQ(page.pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(page.width() - 3, page.height() - 3), qRgb(255, 255, 255));
}
