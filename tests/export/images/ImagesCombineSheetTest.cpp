// The image-combining sheet and its canvas, offscreen: numbers, paste, clearing, outputs.
#include "export/images/ImageExportSheets.h"
#include "export/images/QMRImagesCombineContainerView.h"
#include "export/images/QMRImagesCombineStyleButton.h"
#include "export/images/QMRImagesCombineWindowController.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include "common/TestSupport.h"
#include "common/loopback/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using velto::platform::NotificationCenter;
using velto::platform::UserDefaults;

namespace {

// Drives the combine sheet with real clicks, key presses, clipboard data and mime drops, then
// compares the fields, the stored preferences, the canvas and the encoded picture. Pictures reach
// the canvas through addInputImage, paste or performDragOperation, buildImageStyleView turns them
// into the output image, and the Save and Insert buttons follow that result. The fixture gives
// each test a temporary preference store and folder, while the clipboard, the top-level widgets
// and the export registries are shared by the process and have to be put back. Stored values are
// set before makeSheet when a test checks what the sheet loads on opening.
QImage solid(const QColor &color, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// QImageReader::size() takes the dimensions without the test decoding the picture itself. Empty
// data gives an invalid QSize, so a comparison also fails when the handler that should have
// delivered the bytes never ran.
QSize jpegSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.size();
}

class ImagesCombineSheet : public ::testing::Test
{
protected:
    // The clipboard and the top-level widgets belong to the one QApplication, so a picture or an
    // alert left by one test would be visible to the next. The sheet itself is a local of the test
    // body and is already gone here.
    void TearDown() override
    {
        QApplication::clipboard()->clear();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(widget) || qobject_cast<QFileDialog *>(widget))
                widget->deleteLater();
        }
        QCoreApplication::processEvents();
    }

    // The sheet has to be shown, because isVisible() on a child widget is true only when its
    // window is visible too, and many checks ask exactly that.
    std::unique_ptr<QMRImagesCombineWindowController> makeSheet()
    {
        auto sheet = std::make_unique<QMRImagesCombineWindowController>(m_prfs);
        sheet->resize(900, 600);
        sheet->show();
        return sheet;
    }

    // Selecting everything first makes the first key replace the old text. The keys arrive one at
    // a time, so typing 600 takes the field through 6 and 60, and each key passes the field's
    // input check, which setText() would bypass.
    static void type(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // Puts file URLs on the clipboard.
    static void copyFiles(const QStringList &paths)
    {
        // The clipboard takes ownership of the mime object in setMimeData, so it must come from
        // the heap and must not be deleted here.
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        mime->setUrls(urls);
        QApplication::clipboard()->setMimeData(mime);
    }

    // The encoding comes from the format argument and not from the name, so a file may carry a
    // suffix that does not match its content. A failed save is recorded as a test failure, but the
    // path is still returned.
    QString writeImage(const QString &name, const QColor &color, const char *format, QSize size = QSize(40, 30))
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(solid(color, size.width(), size.height()).save(path, format)) << name.toStdString();
        return path;
    }

    // The page is 100 by 50 points with no margins, filled through the writer's own device size so
    // that the blue reaches the edges. The painter is declared after the writer and so is
    // destroyed first, which ends the drawing before the writer closes; the PDF is complete once
    // the function returns.
    QString writePdf(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QSizeF(100, 50), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::blue);
        return path;
    }

    // The order of these members matters: m_prfs is built from *m_store and m_center, so both must
    // be declared before it and are destroyed after it.
    std::unique_ptr<UserDefaults> m_store = UserDefaults::createTemporary();
    NotificationCenter m_center;
    MyPreferences m_prfs{*m_store, QStringLiteral("4.0.0"), m_center};
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ImagesCombineSheet, OpensWithDefaultsAndCorrectsTypedNumbersWithoutRewritingThem)
{
    auto sheet = makeSheet();
    QMRImagesCombineContainerView *canvas = sheet->containerView();
    EXPECT_EQ(sheet->tbWidth()->text(), QStringLiteral("800"));
    EXPECT_EQ(sheet->tbHeight()->text(), QStringLiteral("800"));
    EXPECT_EQ(sheet->tbSpace()->text(), QStringLiteral("0")) << "only a negative spacing opens as 8";
    EXPECT_EQ(canvas->outputWidth(), 800);
    EXPECT_EQ(canvas->outputHeight(), 800);
    EXPECT_EQ(canvas->itemSpace(), 0);
    // Styles are numbered from 1 while the button list is indexed from 0, so the first button
    // stands for style 1.
    EXPECT_EQ(canvas->styleType(), 1u);
    EXPECT_TRUE(sheet->styleButtons().first()->isChooseItem());
    EXPECT_TRUE(canvas->isCutImg());

    // A rejected number splits the field from the setting: 30 stays on screen while the preference
    // and the canvas both remain at 800.
    type(sheet->tbWidth(), QStringLiteral("30"));
    EXPECT_EQ(m_prfs.imageCombineSettingWidth(), 800);
    EXPECT_EQ(canvas->outputWidth(), 800);
    EXPECT_EQ(sheet->tbWidth()->text(), QStringLiteral("30")) << "the field keeps what was typed";

    type(sheet->tbWidth(), QStringLiteral("600"));
    EXPECT_EQ(m_prfs.imageCombineSettingWidth(), 600);
    EXPECT_EQ(canvas->outputWidth(), 600);

    // The width is 600 by now, so a spacing of 700 could not fit and falls back to 8, both in the
    // store and on the canvas.
    type(sheet->tbSpace(), QStringLiteral("700"));
    EXPECT_EQ(m_prfs.imageCombineSettingSpace(), 8) << "spacing wider than the picture";
    EXPECT_EQ(canvas->itemSpace(), 8);

    // The spacing goes to 20 first so that the height of 10 is below it; the height is then stored
    // as 800 instead.
    type(sheet->tbSpace(), QStringLiteral("20"));
    type(sheet->tbHeight(), QStringLiteral("10"));
    EXPECT_EQ(m_prfs.imageCombineSettingHeight(), 800) << "height below the spacing";
    EXPECT_EQ(canvas->outputHeight(), 800);

    // Letters are refused by the fields' shared integer check.
    type(sheet->tbSpace(), QStringLiteral("1x"));
    // The 1 is accepted and the x is dropped, which leaves a spacing of 1. The doubling check
    // further down depends on that value.
    EXPECT_EQ(sheet->tbSpace()->text(), QStringLiteral("1"));

    // The double-size box doubles the canvas's pixels and is stored.
    QTest::mouseClick(sheet->cbIsRetina(), Qt::LeftButton, {}, QPoint(5, sheet->cbIsRetina()->height() / 2));
    // The click is aimed 5 pixels from the left edge because a QCheckBox reacts only on its
    // indicator and label, and the centre of a wide box can miss both.
    EXPECT_TRUE(m_prfs.isImageCombineOutpuRetina());
    // Doubling applies to the canvas numbers: the width of 600 becomes 1200 and the spacing of 1
    // becomes 2.
    EXPECT_EQ(canvas->outputWidth(), 1200);
    EXPECT_EQ(canvas->itemSpace(), 2);
    // The crop box is stored as its negation.
    QTest::mouseClick(sheet->cbIsCutImg(), Qt::LeftButton, {}, QPoint(5, sheet->cbIsCutImg()->height() / 2));
    // The box starts ticked, so this click clears it: the stored "not cut" value becomes 1 and the
    // canvas stops cropping.
    EXPECT_EQ(m_prfs.isImageCombinesettingNotCut(), 1);
    EXPECT_FALSE(canvas->isCutImg());
}

TEST_F(ImagesCombineSheet, StoredNumbersAndTheDoubleSizeBoxGiveThePictureItsPixelSize)
{
    m_prfs.setImageCombineSettingWidth(800);
    // A negative spacing opens as 8, and the double-size setting makes it 16, just as the width of
    // 800 becomes 1600. These have to be stored before makeSheet, since the test checks the first
    // load.
    m_prfs.setImageCombineSettingSpace(-3);
    m_prfs.setIsImageCombineOutpuRetina(true);
    auto sheet = makeSheet();
    QByteArray inserted;
    // Insert needs a handler to become available; the window sheet test, which sets none, finds
    // the button disabled even with a picture on the canvas. The lambda writes to a local by
    // reference, so the click has to happen while that local is alive.
    sheet->setInsertHandler([&](const QByteArray &data) { inserted = data; });
    // Both pictures are 300 by 200, so a cell 792 wide is 792 * 200 / 300 = 528 high, and two of
    // them side by side fill a single row.
    sheet->containerView()->addInputImage(solid(Qt::red, 300, 200));
    sheet->containerView()->addInputImage(solid(Qt::green, 300, 200));
    sheet->containerView()->buildImageStyleView();
    EXPECT_EQ(sheet->containerView()->outputImage().width(), 1600) << "from the first load, before any edit";

    ASSERT_TRUE(sheet->btnInsert()->isEnabled());
    // The click is handled synchronously, so the handler has already received the JPEG when the
    // next line reads it.
    QTest::mouseClick(sheet->btnInsert(), Qt::LeftButton);
    // Two cells of (1600 - 16) / 2 = 792, rows 528 high from the first image's shape.
    EXPECT_EQ(jpegSize(inserted), QSize(1600, 528));
    EXPECT_TRUE(sheet->containerView()->inputImages().isEmpty()) << "inserted images leave the canvas";
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(sheet->btnInsert()->isEnabled());
    EXPECT_FALSE(sheet->btnSaveAs()->isEnabled());
}

TEST_F(ImagesCombineSheet, PasteTakesFourPictureFilesThatLoadOrTheClipboardPicture)
{
    // A folder with a picture suffix gets past a check of the name alone, so it must be turned
    // away when it is loaded.
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.png"));
    QFile broken(m_dir.filePath(QStringLiteral("broken.png")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    // Entries that do not load must not use up one of the four places. The folder, the broken file
    // and the BMP are passed over, a.png, b.jpg, d.tiff and e.pdf are taken, and f.png is left out
    // because four are already loaded.
    const QStringList files{
        m_dir.filePath(QStringLiteral("folder.png")),
        writeImage(QStringLiteral("a.png"), Qt::red, "png"),
        m_dir.filePath(QStringLiteral("broken.png")),
        writeImage(QStringLiteral("b.jpg"), Qt::green, "jpeg"),
        writeImage(QStringLiteral("c.bmp"), Qt::black, "bmp"), // not a paste extension
        writeImage(QStringLiteral("d.tiff"), Qt::yellow, "tiff"),
        writePdf(QStringLiteral("e.pdf")),
        writeImage(QStringLiteral("f.png"), Qt::cyan, "png"),
    };
    auto sheet = makeSheet();
    QMRImagesCombineContainerView *canvas = sheet->containerView();
    // The sheet opens before anything is copied, so the button has to follow the clipboard as it
    // changes and not just read it once on opening.
    EXPECT_FALSE(sheet->btnPaste()->isEnabled()) << "an empty clipboard";
    copyFiles(files);
    EXPECT_TRUE(sheet->btnPaste()->isEnabled());
    EXPECT_TRUE(sheet->dragImagesNote()->isVisible());

    QTest::mouseClick(sheet->btnPaste(), Qt::LeftButton);
    // This is an ASSERT because the indexed reads below would run past the end of a shorter list.
    ASSERT_EQ(canvas->inputImages().size(), 4);
    EXPECT_EQ(canvas->inputImages()[0].pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(canvas->inputImages()[2].pixelColor(5, 5), QColor(Qt::yellow));
    // The PDF's first page at 2 pixels per point.
    EXPECT_EQ(canvas->inputImages()[3].size(), QSize(200, 100));
    EXPECT_EQ(canvas->inputImages()[3].pixelColor(100, 50), QColor(Qt::blue));
    EXPECT_FALSE(sheet->dragImagesNote()->isVisible());
    EXPECT_TRUE(sheet->btnSaveAs()->isEnabled());

    // A folder alone adds nothing.
    copyFiles({m_dir.filePath(QStringLiteral("folder.png"))});
    // Calling paste() directly tests the loading itself, whatever state the button is in.
    sheet->paste();
    EXPECT_EQ(canvas->inputImages().size(), 4);

    // A picture on the clipboard, through Ctrl+V.
    QApplication::clipboard()->setImage(solid(Qt::magenta, 10, 10));
    // Keyboard shortcuts are matched only in the active window, so Ctrl+V has to wait for the
    // activation to take effect.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
    // The limit of four counts per paste, not per canvas: the four pictures already held do not
    // keep out a fifth.
    ASSERT_EQ(canvas->inputImages().size(), 5);
    EXPECT_EQ(canvas->inputImages()[4].pixelColor(5, 5), QColor(Qt::magenta));
}

TEST_F(ImagesCombineSheet, ClearMenuFollowsTheImageCountAndEmptyingDisablesTheOutputs)
{
    auto sheet = makeSheet();
    QMRImagesCombineContainerView *canvas = sheet->containerView();
    // With a handler in place, the lack of pictures is the only thing left that keeps Insert
    // disabled.
    sheet->setInsertHandler([](const QByteArray &) {});
    EXPECT_FALSE(sheet->btnSaveAs()->isEnabled());
    EXPECT_FALSE(sheet->btnInsert()->isEnabled());

    for (const QColor &color : {QColor(Qt::red), QColor(Qt::green)})
        canvas->addInputImage(solid(color, 20, 20));
    canvas->buildImageStyleView();
    // The test never opens the menu, so it asks for the refresh of the action states itself.
    sheet->updateClearMenu();
    QList<bool> enabled;
    for (QAction *action : sheet->clearMenu()->actions())
        enabled.append(action->isEnabled());
    // With two pictures held, clearing all and keeping one would both change something. Keeping
    // two would not, so that action and the one after it are off.
    EXPECT_EQ(enabled, (QList<bool>{true, true, false, false})) << "\"Keep two Images\" needs three";
    EXPECT_TRUE(sheet->btnInsert()->isEnabled());

    // QAction::trigger() does nothing on a disabled action, so this step also relies on the
    // enabled state just checked.
    sheet->clearMenu()->actions()[1]->trigger();
    ASSERT_EQ(canvas->inputImages().size(), 1);
    EXPECT_EQ(canvas->inputImages()[0].pixelColor(1, 1), QColor(Qt::red)) << "the first one is kept";

    sheet->clearMenu()->actions()[0]->trigger();
    EXPECT_TRUE(canvas->inputImages().isEmpty());
    EXPECT_EQ(canvas->imageView()->isVisible(), false);
    EXPECT_FALSE(sheet->btnSaveAs()->isEnabled());
    EXPECT_FALSE(sheet->btnInsert()->isEnabled());
    EXPECT_TRUE(sheet->dragImagesNote()->isVisible());

    // A count above what is held clears everything; adding one back shows the picture again.
    canvas->addInputImage(solid(Qt::blue, 20, 20));
    canvas->clearTheInputImagesWithNumber(5);
    EXPECT_TRUE(canvas->inputImages().isEmpty());
    canvas->addInputImage(solid(Qt::blue, 20, 20));
    canvas->buildImageStyleView();
    // Emptying the canvas hides the picture view, so the rebuild has to show it again as well as
    // render into it.
    EXPECT_TRUE(canvas->imageView()->isVisible());
}

TEST_F(ImagesCombineSheet, StyleButtonsChooseTheLayoutAndShowTheHeightForThreeImageLayouts)
{
    auto sheet = makeSheet();
    QMRImagesCombineStyleButton *seventh = sheet->styleButtons()[6];
    QTest::mouseClick(seventh, Qt::LeftButton);
    // The style is the button's index plus one: index 6 gives style 7 here, and index 3 gives
    // style 4 below.
    EXPECT_EQ(sheet->containerView()->styleType(), 7u);
    EXPECT_TRUE(seventh->isChooseItem());
    // The choice is exclusive, so picking one button has to release the one chosen at opening.
    EXPECT_FALSE(sheet->styleButtons()[0]->isChooseItem());
    EXPECT_TRUE(sheet->tbHeight()->isVisible());
    EXPECT_TRUE(sheet->tranTBHeight()->isVisible());
    QTest::mouseClick(sheet->styleButtons()[3], Qt::LeftButton);
    EXPECT_EQ(sheet->containerView()->styleType(), 4u);
    EXPECT_FALSE(sheet->tbHeight()->isVisible());
    EXPECT_FALSE(sheet->styleButtons()[3]->icon().isNull()) << "icons drawn from the layouts";
}

TEST_F(ImagesCombineSheet, ATooLargePictureKeepsSaveAndInsertDisabled)
{
    // Doubling makes the picture 19998 pixels wide, and the tall 10 by 40 image in a layout of
    // four rows drives up the height as well.
    m_prfs.setImageCombineSettingWidth(9999);
    m_prfs.setIsImageCombineOutpuRetina(true);
    auto sheet = makeSheet();
    sheet->setInsertHandler([](const QByteArray &) {});
    QTest::mouseClick(sheet->styleButtons()[5], Qt::LeftButton); // four rows
    sheet->containerView()->addInputImage(solid(Qt::red, 10, 40));
    sheet->containerView()->buildImageStyleView();
    EXPECT_TRUE(sheet->containerView()->isOutputTooLarge());
    // A picture over the limit leaves a null output image, so code that reads outputImage() has to
    // allow for that.
    EXPECT_TRUE(sheet->containerView()->outputImage().isNull());
    EXPECT_FALSE(sheet->btnSaveAs()->isEnabled());
    EXPECT_FALSE(sheet->btnInsert()->isEnabled());

    // A narrower width makes it fit again.
    type(sheet->tbWidth(), QStringLiteral("400"));
    // Nothing calls buildImageStyleView after the typing, so the edit itself must trigger the
    // rebuild that enables the button again. The doubled width is now 800.
    EXPECT_FALSE(sheet->containerView()->isOutputTooLarge());
    EXPECT_TRUE(sheet->btnSaveAs()->isEnabled());
}

TEST_F(ImagesCombineSheet, SaveWritesTheJpegAtomicallyAndAnUnwritableTargetAlerts)
{
    auto sheet = makeSheet();
    sheet->containerView()->addInputImage(solid(Qt::red, 80, 40));
    sheet->containerView()->buildImageStyleView();
    QTest::mouseClick(sheet->btnSaveAs(), Qt::LeftButton);
    // Emitting the panel's signal stands in for the user's choice and runs the same connected
    // code, with no need to operate the dialog.
    QFileDialog *panel = sheet->savePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->selectedFiles().value(0).endsWith(QStringLiteral("untitled.jpg")));
    const QString target = m_dir.filePath(QStringLiteral("out.jpg"));
    Q_EMIT panel->fileSelected(target);
    QImageReader reader(target);
    // One picture still gets the two-column layout: the cell is 800 / 2 = 400 wide, and an 80 by
    // 40 image makes it 400 * 40 / 80 = 200 high. The output keeps its full width.
    EXPECT_EQ(reader.size(), QSize(800, 200));
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays after saving";

    // The parent folders do not exist, so the write fails. That shows in three ways: a false
    // result, an alert that is a child of the sheet, and no file left behind.
    EXPECT_FALSE(sheet->writeJPEGToPath(m_dir.filePath(QStringLiteral("missing/folder/out.jpg"))));
    QMessageBox *alert = sheet->findChild<QMessageBox *>();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->informativeText().isEmpty());
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("missing/folder/out.jpg"))));
}

TEST_F(ImagesCombineSheet, DropsTakeEveryFileThatDecodesAndThePictureOfAWebDrag)
{
    auto sheet = makeSheet();
    QMRImagesCombineContainerView *canvas = sheet->containerView();
    QStringList files;
    // These files hold PNG data under a .webp name, so they load only if the content is what
    // decides. Five of them is one more than a paste would take.
    for (int i = 0; i < 5; ++i)
        files.append(writeImage(QStringLiteral("%1.webp").arg(i), QColor::fromHsv(i * 60, 255, 255), "png"));
    // This file is never created, so it fails to load and is skipped: six addresses give five
    // pictures.
    files.append(m_dir.filePath(QStringLiteral("none.png")));
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : files)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    const qint64 before = canvas->inputImagesChangeCount();
    canvas->performDragOperation(&mime);
    canvas->buildImageStyleView();
    EXPECT_EQ(canvas->inputImages().size(), 5) << "no filter or limit on drops";
    // Only growth is required, so the number of steps the counter takes per drop stays free to
    // change.
    EXPECT_GT(canvas->inputImagesChangeCount(), before);
    EXPECT_TRUE(sheet->btnSaveAs()->isEnabled());

    // A picture dragged from a page, with its web address: the picture itself.
    QMimeData web;
    web.setImageData(solid(Qt::darkGreen, 12, 12));
    // The mime data carries both a picture and an address. The picture is expected straight after
    // the call, without waiting, so it must come from the data itself and not from a download.
    web.setUrls({QUrl(QStringLiteral("http://127.0.0.1:9/never-fetched.png"))});
    canvas->performDragOperation(&web);
    ASSERT_EQ(canvas->inputImages().size(), 6);
    EXPECT_EQ(canvas->inputImages()[5].pixelColor(6, 6), QColor(Qt::darkGreen));
}

TEST_F(ImagesCombineSheet, TheWindowSheetHasNoEditorSoInsertStaysDisabled)
{
    // The window is declared before the sheet handle, so it outlives the handle when the test
    // ends.
    QWidget window;
    window.resize(1000, 700);
    window.show();
    registerImageExportSheets(m_prfs, m_center);
    auto windowSheet =
        WindowExportServices::shared().makeSheet(WindowExportServices::Sheet::ImagesCombine, nullptr, &window);
    ASSERT_NE(windowSheet, nullptr);
    auto *sheet = qobject_cast<QMRImagesCombineWindowController *>(windowSheet->dialog());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &window);
    sheet->containerView()->addInputImage(solid(Qt::red, 20, 20));
    sheet->containerView()->buildImageStyleView();
    EXPECT_TRUE(sheet->btnSaveAs()->isEnabled());
    EXPECT_FALSE(sheet->btnInsert()->isEnabled());

    // The editor's hook makes its own combine sheet and leaves other kinds to earlier hooks.
    EXPECT_NE(EditorExtrasHooks::shared().makeExportSheet(QStringLiteral("combine")), nullptr);
    // The registration was handed this fixture's preferences and notification centre, which end
    // with the test. Both registries are shared by the process, so they are put back before a
    // later test can reach the sheets registered here.
    EditorExtrasHooks::shared() = EditorExtrasHooks::media();
    WindowExportServices::shared().reset();
}

TEST_F(ImagesCombineSheet, AWebAddressDroppedAloneIsFetchedAndAddedWhenItArrives)
{
    velto::test::LoopbackPeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    QByteArray png;
    // Saving to a device has no file name to take a format from, so the buffer must be open and
    // the format named. The bytes end up in png, which then goes into the route as base64 because
    // JSON cannot carry raw binary.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    solid(Qt::blue, 30, 20).save(&buffer, "png");
    peer.addRoute(QJsonObject{{"method", "GET"},
                              {"path", "^/picture.png$"},
                              {"status", 200},
                              {"headers", QJsonObject{{"Content-Type", "image/png"}}},
                              {"bodyBase64", QString::fromLatin1(png.toBase64())}});
    auto sheet = makeSheet();
    QMRImagesCombineContainerView *canvas = sheet->containerView();
    QMimeData mime;
    mime.setUrls({peer.url(QStringLiteral("/picture.png"))});
    canvas->performDragOperation(&mime);
    // This has to be checked before events run again, since the waiting below is what lets the
    // reply arrive.
    EXPECT_TRUE(canvas->inputImages().isEmpty()) << "the drop does not wait for the network";
    ASSERT_TRUE(velto::test::waitFor([&] { return canvas->inputImages().size() == 1; }));
    EXPECT_EQ(canvas->inputImages()[0].size(), QSize(30, 20));
    EXPECT_TRUE(sheet->btnSaveAs()->isEnabled()) << "the picture is rebuilt when it arrives";
}
