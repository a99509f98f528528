// The save-as-image sheet on a real editor and a real offscreen page.
#include "editor/controller/EditorTestSupport.h"
#include "export/images/ImageExportSheets.h"
#include "export/images/QMRSaveToImageWindowController.h"
#include "foundation/web/ExportPageLoader.h"
#include "foundation/settings/MyPreferences.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextCursor>
#include <QWebEngineView>

#include "editor/textview/QMREditorTextView.h"

using velto::test::waitFor;

namespace {

// Runs the save-as-image sheet against a real editor and a live web page, checking the scope,
// width and frame choices and the three outputs: save, copy and share. A test opens a document,
// then openSheet fills the controls, loads the page and shows the sheet over m_window. Loading,
// scripts and captures finish asynchronously, so the helpers run events until a callback or load
// count reports the result. The load count keeps growing while one sheet is reused, so a test that
// causes another load must wait for the next number.
class SaveToImageSheet : public velto::test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        m_window.resize(1200, 900);
        m_window.show();
    }

    void TearDown() override
    {
        // The sheet was given a pointer to the editor, so it is destroyed before the base class
        // takes its own objects down.
        m_sheet.reset();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(widget) || qobject_cast<QFileDialog *>(widget))
                widget->deleteLater();
        }
        QCoreApplication::processEvents();
        EditorTest::TearDown();
    }

    // Opens the sheet as the editor does: scope from the selection, render, show.
    void openSheet(QMREditorVC &editor)
    {
        const DocumentEnvironment &env = editor.document()->environment();
        // Opening again within a test reuses the same sheet, as happens after a cancel, so its
        // load count carries on from before.
        if (!m_sheet) {
            m_sheet = std::make_unique<QMRSaveToImageWindowController>(env.preferences(), env.notifications());
            m_sheet->setEditorVC(&editor);
        }
        // The order matters: the controls take the scope from the selection first, then the page
        // is rendered for that scope, and then the sheet is shown.
        m_sheet->setupUIData();
        m_sheet->updateContentData();
        m_sheet->beginSheet(&m_window);
        // On a second opening this is already satisfied by the first load, so the caller has to
        // wait for a count of 2 itself.
        ASSERT_TRUE(waitForLoads(1));
    }

    // The count alone is not enough, because a further load may already be running. The page
    // counts as ready only when nothing is loading any more.
    bool waitForLoads(int count)
    {
        return waitFor([&] { return m_sheet->loadCount() >= count && !m_sheet->webView()->isLoading(); },
                       std::chrono::seconds(30));
    }

    // runJavaScript returns at once and delivers its value through the callback, so this runs
    // events until the value is there. If it never comes, the test is marked as failed and an
    // invalid QVariant is returned.
    QVariant run(const QString &script)
    {
        QVariant answer;
        bool done = false;
        m_sheet->webView()->page()->runJavaScript(script, [&](const QVariant &value) {
            answer = value;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return answer;
    }

    WebPageImageCapture::Result capture()
    {
        WebPageImageCapture::Result result;
        bool done = false;
        m_sheet->makeWebViewToImage([&](const WebPageImageCapture::Result &r) {
            result = r;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }, std::chrono::seconds(60)));
        return result;
    }

    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // the signal is sent by hand to run the sheet's handler.
    static void selectTag(QComboBox *combo, qint64 tag)
    {
        combo->setCurrentIndex(combo->findData(tag));
        Q_EMIT combo->activated(combo->currentIndex());
    }

    QWidget m_window;
    std::unique_ptr<QMRSaveToImageWindowController> m_sheet;
};

const QByteArray kText = "# Title of the page\n\nfirst para\n\nsecond para with more words\n";

} // namespace

TEST_F(SaveToImageSheet, FirstUseStoresTheComputerWidthAndScopeFollowsTheSelection)
{
    auto opened = openEditor(QStringLiteral("doc.md"), kText);
    MyPreferences &prfs = opened.document->environment().preferences();
    // Fresh preferences hold 0 for the width, which no choice has replaced yet. Opening the sheet
    // stores 3 in its place, and that gives a page 760 wide.
    ASSERT_EQ(prfs.saveAsImageSizeSettingTag(), 0);
    openSheet(*opened.editor);
    EXPECT_EQ(prfs.saveAsImageSizeSettingTag(), 3);
    EXPECT_EQ(m_sheet->popUpSizeChoose()->currentData().toInt(), 3);
    EXPECT_EQ(m_sheet->previewView()->width(), 760);
    EXPECT_EQ(m_sheet->exportScopeType(), 0);
    auto *model = qobject_cast<QStandardItemModel *>(m_sheet->popUpScopeChoose()->model());
    ASSERT_NE(model, nullptr);
    // Without a selection the second scope entry stays in the list but is disabled, and its label
    // changes to say so.
    EXPECT_FALSE(model->item(1)->isEnabled());
    EXPECT_EQ(model->item(1)->text(), QStringLiteral("Publish/ScopeSelectedNone"));

    // With a selection the sheet opens on the selection, and the page holds only it.
    m_sheet->cancelButtonAction();
    QTextCursor cursor = opened.editor->textView()->textCursor();
    // The text is plain ASCII, so the byte offset found here is also the cursor position. "first
    // para" starts at 21 and is 10 characters long, so the selection runs from 21 to 31.
    const int start = int(kText.indexOf("first para"));
    cursor.setPosition(start);
    cursor.setPosition(start + 10, QTextCursor::KeepAnchor);
    opened.editor->textView()->setTextCursor(cursor);
    openSheet(*opened.editor);
    // The first opening already counted one load, so the page for the selection is the second.
    ASSERT_TRUE(waitForLoads(2));
    EXPECT_EQ(m_sheet->exportScopeType(), 1);
    EXPECT_EQ(m_sheet->popUpScopeChoose()->currentData().toInt(), 1);
    EXPECT_TRUE(model->item(1)->isEnabled());
    EXPECT_EQ(model->item(1)->text(), QStringLiteral("Publish/ScopeSelected"));
    const QString body = run(QStringLiteral("document.getElementById('markdown_content').innerText")).toString();
    EXPECT_TRUE(body.contains(QStringLiteral("first para")));
    EXPECT_FALSE(body.contains(QStringLiteral("second para")));

    // Choosing a width stores it and resizes the page.
    selectTag(m_sheet->popUpSizeChoose(), 1);
    EXPECT_EQ(prfs.saveAsImageSizeSettingTag(), 1);
    EXPECT_EQ(m_sheet->previewView()->width(), 460);
}

TEST_F(SaveToImageSheet, CaptureIsThePagesWidthAndTheBodysHeight)
{
    auto opened = openEditor(QStringLiteral("doc.md"), kText);
    openSheet(*opened.editor);
    // The height is measured in the page in CSS pixels, while the captured image is in device
    // pixels, so the comparison below multiplies by the window's pixel ratio.
    const double bodyHeight = run(QStringLiteral("document.body.getBoundingClientRect().height")).toDouble();
    ASSERT_GT(bodyHeight, 100);
    const auto result = capture();
    ASSERT_FALSE(result.image.isNull()) << result.error.toStdString();
    const qreal ratio = m_sheet->window()->devicePixelRatioF();
    EXPECT_EQ(result.image.width(), qRound(760 * ratio));
    // The tolerance is one CSS pixel plus half a device pixel for rounding; at a ratio of 2 that
    // is 2.5 device pixels.
    EXPECT_NEAR(result.image.height(), bodyHeight * ratio, ratio + 0.5);
    EXPECT_LT(result.image.height(), m_sheet->previewView()->height() * ratio) << "a short page is not padded";
    EXPECT_FALSE(result.scaledDown);
}

TEST_F(SaveToImageSheet, FrameStyleChangesThePageWithoutReloadAndShowsInTheNextCapture)
{
    auto opened = openEditor(QStringLiteral("doc.md"), kText);
    MyPreferences &prfs = opened.document->environment().preferences();
    openSheet(*opened.editor);
    // A variable set on window disappears when a new document loads, so finding it later proves
    // that the same page is still there.
    run(QStringLiteral("window.veltoLoadMark = 1;"));
    const auto gradient = capture();
    ASSERT_FALSE(gradient.image.isNull());

    selectTag(m_sheet->popUpBorderChoose(), 3);
    EXPECT_EQ(prfs.saveAsImageBorderSettingTag(), 3);
    EXPECT_TRUE(run(QStringLiteral("document.getElementById('markdown_content').classList.contains("
                                   "'velto_border_style3')"))
                    .toBool());
    EXPECT_EQ(run(QStringLiteral("window.veltoLoadMark")).toInt(), 1) << "the page was not reloaded";
    EXPECT_EQ(m_sheet->loadCount(), 1);

    // Style 0 paints the gradient around the card; style 3 has no body background or padding.
    const auto plain = capture();
    ASSERT_FALSE(plain.image.isNull());
    const qreal ratio = m_sheet->window()->devicePixelRatioF();
    // The sample point is 16 CSS pixels in from the corner, scaled to device pixels. In style 0
    // that is still background outside the card, so the gradient shows there, while style 3 leaves
    // it white.
    const QPoint nearCorner(qRound(16 * ratio), qRound(16 * ratio));
    EXPECT_NE(gradient.image.pixelColor(nearCorner), QColor(Qt::white));
    EXPECT_EQ(plain.image.pixelColor(nearCorner), QColor(Qt::white));
    EXPECT_LT(plain.image.height(), gradient.image.height()) << "no body padding in style 3";
}

TEST_F(SaveToImageSheet, ThemeAndFontSettingsReloadThePage)
{
    auto opened = openEditor(QStringLiteral("doc.md"), kText);
    MyPreferences &prfs = opened.document->environment().preferences();
    openSheet(*opened.editor);
    prfs.setSaveAsImageBorderSettingTag(1); // not a reason to reload
    prfs.setIsDarkThemes(!prfs.isDarkThemes());
    ASSERT_TRUE(waitForLoads(2));
    // Writing back the same name still has to reload the page: the sheet reacts to the setting
    // being stored, not to a changed value.
    prfs.setEditorV4ThemeName(prfs.editorV4ThemeName());
    ASSERT_TRUE(waitForLoads(3));
    QCoreApplication::processEvents();
    // The exact count also covers the frame setting above: one load for opening, one for the dark
    // theme and one for the theme name make 3, so a reload caused by the frame would show up as a
    // fourth.
    EXPECT_EQ(m_sheet->loadCount(), 3);
}

TEST_F(SaveToImageSheet, SaveWritesAJpegAndClosesAndAFailedWriteAlertsAndStays)
{
    auto opened = openEditor(QStringLiteral("doc.md"), kText);
    openSheet(*opened.editor);
    m_sheet->saveAsImageAction();
    // The page is captured before the panel appears, so the panel is not there yet when the action
    // returns.
    ASSERT_TRUE(waitFor([&] { return m_sheet->savePanel() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_TRUE(m_sheet->savePanel()->selectedFiles().value(0).endsWith(QStringLiteral("/doc.jpg")));

    // An unwritable place: the reason is shown, nothing written, the sheet stays.
    const QString bad = path(QStringLiteral("no/such/folder/page.jpg"));
    // The panel remains usable after the failed write, and the second attempt below sends its
    // choice through the same one.
    Q_EMIT m_sheet->savePanel()->fileSelected(bad);
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_TRUE(m_sheet->window()->isVisible());
    QMessageBox *alert = m_sheet->window()->findChild<QMessageBox *>();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->informativeText().isEmpty());
    alert->close();

    const QString good = path(QStringLiteral("page.jpg"));
    Q_EMIT m_sheet->savePanel()->fileSelected(good);
    QImageReader reader(good);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size().width(), qRound(760 * m_sheet->window()->devicePixelRatioF()));
    EXPECT_FALSE(m_sheet->window()->isVisible());
}

TEST_F(SaveToImageSheet, CopyPutsThePictureOnTheClipboardAndClosesAlsoAfterAFailure)
{
    auto opened = openEditor(QStringLiteral("doc.md"), kText);
    openSheet(*opened.editor);
    // Clearing first makes sure that the picture found later was put there by this copy.
    QApplication::clipboard()->clear();
    m_sheet->copyAsImageAction();
    // The copy ends by closing the sheet, so the window going away is the sign that the clipboard
    // can be read.
    ASSERT_TRUE(waitFor([&] { return !m_sheet->window()->isVisible(); }, std::chrono::seconds(60)));
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_EQ(copied.width(), qRound(760 * m_sheet->window()->devicePixelRatioF()));

    // A page with nothing to capture: the failure is told on the window beneath, the sheet closes.
    QMRSaveToImageWindowController::PageSource empty;
    // The body has no height, no margin and no content, so the page loads normally but gives the
    // capture nothing to take.
    empty.html = [](bool) {
        return QStringLiteral("<html><head><style>html,body{margin:0;height:0;overflow:hidden}</style></head>"
                              "<body></body></html>");
    };
    m_sheet->setPageSource(empty);
    // The close has just emptied the page; a load started before that has settled may go unreported.
    waitFor([] { return false; }, std::chrono::milliseconds(500));
    m_sheet->beginSheet(&m_window);
    m_sheet->updateContentData();
    ASSERT_TRUE(waitForLoads(2));
    // Emptied again because the first copy is still on the clipboard and would hide the fact that
    // the failed one added nothing.
    QApplication::clipboard()->clear();
    m_sheet->copyAsImageAction();
    ASSERT_TRUE(waitFor([&] { return !m_sheet->window()->isVisible(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());
    // The alert belongs to the window beneath because the sheet is closing and would take a child
    // alert with it.
    EXPECT_NE(m_window.findChild<QMessageBox *>(), nullptr);

    // Share reports the same failure and shares nothing.
    m_sheet->beginSheet(&m_window);
    m_sheet->shareToAction();
    // Sharing keeps the sheet open, so here the alert is a child of the sheet's own window, unlike
    // after a failed copy.
    ASSERT_TRUE(waitFor([&] { return m_sheet->window()->findChild<QMessageBox *>() != nullptr; },
                        std::chrono::seconds(60)));
    EXPECT_TRUE(m_sheet->sharedImagePath().isEmpty());
}

TEST_F(SaveToImageSheet, ShareWritesThePictureToTheCachesForTheShareMenu)
{
    auto opened = openEditor(QStringLiteral("doc.md"), kText);
    openSheet(*opened.editor);
    m_sheet->shareToAction();
    // The path is set only once the picture can be read from it, so a path that is no longer empty
    // marks the end of the capture and the write.
    ASSERT_TRUE(waitFor([&] { return !m_sheet->sharedImagePath().isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(m_sheet->sharedImagePath().contains(QStringLiteral("/velto_images/")));
    EXPECT_TRUE(m_sheet->sharedImagePath().endsWith(QStringLiteral("/doc.jpg")));
    EXPECT_FALSE(QImageReader(m_sheet->sharedImagePath()).size().isEmpty());
    // The menu appears after the path is known and may not exist yet, so the pointer is tested
    // before its visibility.
    ASSERT_TRUE(waitFor([&] { return m_sheet->shareMenu() && m_sheet->shareMenu()->isVisible(); }));
    for (QAction *action : m_sheet->shareMenu()->actions())
        EXPECT_TRUE(action->isEnabled());
    m_sheet->shareMenu()->close();
    EXPECT_TRUE(m_sheet->window()->isVisible()) << "sharing leaves the sheet open";
}

TEST_F(SaveToImageSheet, TheEditorsCommandOpensTheRegisteredSheet)
{
    auto opened = openEditor(QStringLiteral("doc.md"), kText);
    const DocumentEnvironment &env = opened.document->environment();
    // The editor's command finds its sheet through the shared hooks, so the registration has to
    // come first.
    registerImageExportSheets(env.preferences(), env.notifications());
    opened.editor->saveToImageAction();
    QDialog *sheet = nullptr;
    // The command may show the sheet later, so the search by object name is repeated until a
    // visible one turns up. The lambda also stores the pointer, which is therefore valid once the
    // wait succeeds.
    ASSERT_TRUE(waitFor([&] {
        sheet = opened.editor->window()->findChild<QDialog *>(QStringLiteral("QMRSaveToImageWindowController"));
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The registered sheets were given this document's preferences and notifications, so the
    // shared registries are put back before the next test.
    EditorExtrasHooks::shared() = EditorExtrasHooks::media();
    WindowExportServices::shared().reset();
}
