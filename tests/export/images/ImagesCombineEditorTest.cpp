// The combine sheet opened from a real editor: Insert puts the JPEG picture into the document.
#include "editor/controller/EditorTestSupport.h"
#include "editor/textview/QMREditorTextView.h"
#include "export/images/ImageExportSheets.h"
#include "export/images/QMRImagesCombineContainerView.h"
#include "export/images/QMRImagesCombineWindowController.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using velto::test::waitFor;

namespace {

class ImagesCombineEditor : public velto::test::EditorTest
{
};

} // namespace

TEST_F(ImagesCombineEditor, InsertAddsTheCombinedJpegAtTheCaretAndEmptiesTheCanvas)
{
    // Position 8 is the start of "after": six letters and two line breaks come before it.
    auto opened = openEditor(QStringLiteral("doc.md"), "before\n\nafter\n");
    const DocumentEnvironment &env = opened.document->environment();
    // A fixed width makes the size of the picture predictable.
    env.preferences().setImageCombineSettingWidth(400);
    // Has to precede the action below, which opens the sheet through what is registered here.
    registerImageExportSheets(env.preferences(), env.notifications());
    setCaret(*opened.editor, 8);
    opened.editor->imagesCombineAction();
    QMRImagesCombineWindowController *sheet = nullptr;
    // The action does not hand back the sheet, so it is looked for among the window's children
    // until it is visible.
    ASSERT_TRUE(waitFor([&] {
        sheet = opened.editor->window()->findChild<QMRImagesCombineWindowController *>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QImage red(300, 150, QImage::Format_RGB32);
    red.fill(Qt::red);
    sheet->containerView()->addInputImage(red);
    sheet->containerView()->addInputImage(red);
    // Insert is expected to be enabled only after this, once there is a combined picture to
    // insert.
    sheet->containerView()->buildImageStyleView();
    ASSERT_TRUE(sheet->btnInsert()->isEnabled());

    QTest::mouseClick(sheet->btnInsert(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return opened.editor->textView()->toPlainText().contains(QStringLiteral("![")); }));
    const QString text = opened.editor->textView()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("before\n")));
    const QRegularExpressionMatch link = QRegularExpression(QStringLiteral("!\\[[^\\]]*\\]\\(([^)]+\\.jpe?g)\\)")).match(text);
    ASSERT_TRUE(link.hasMatch()) << text.toStdString();
    // The link is resolved against the document's own folder; filePath() leaves an absolute link
    // as it is. The height of 100 checked below is 200 x 150 / 300, the shape of the input.
    const QString file = QDir(QFileInfo(opened.document->fileURL().toLocalFile()).path()).filePath(link.captured(1));
    // Two cells of (400 - 0) / 2 = 200 pixels, 100 high.
    EXPECT_EQ(QImageReader(file).size(), QSize(400, 100));
    EXPECT_TRUE(sheet->containerView()->inputImages().isEmpty());
    EXPECT_FALSE(sheet->isVisible());

    // Hooks and services are shared by the process, so both are put back for the tests that
    // follow.
    EditorExtrasHooks::shared() = EditorExtrasHooks::media();
    WindowExportServices::shared().reset();
}

// Destroys the editor while the sheet is still there. The sheet is declared after `opened` and so
// is destroyed first, while the document's preferences it was given still exist.
TEST_F(ImagesCombineEditor, InsertEndsWithItsEditor)
{
    auto opened = openEditor(QStringLiteral("doc.md"), "text\n");
    QMRImagesCombineWindowController sheet(opened.document->environment().preferences());
    sheet.setEditorVC(opened.editor.get());
    QImage red(30, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    sheet.containerView()->addInputImage(red);
    sheet.containerView()->buildImageStyleView();
    EXPECT_TRUE(sheet.btnInsert()->isEnabled());
    // Only the editor goes; the document stays open. The change to the button is waited for, as it
    // may need a turn of the event loop.
    opened.editor.reset();
    ASSERT_TRUE(waitFor([&] { return !sheet.btnInsert()->isEnabled(); }));
    EXPECT_TRUE(sheet.btnSaveAs()->isEnabled()) << "the pictures stay and can still be saved";
}
