/*
 * Runs the image-combining dialog: it creates the widgets, fills them from the settings and passes
 * accepted choices to the canvas, which holds the images and makes the picture. Edited fields and
 * boxes go through buildImageWithChangeObject, style buttons straight to the canvas's
 * setStyleType; both end in a rebuild whose signal brings updateOutputButtons to enable or disable
 * Save and Insert. buildUI has to run before windowDidLoad, which fills and connects what it made.
 * Insert goes through a single handler, set either for an editor or by another caller.
 */
#include "export/images/QMRImagesCombineWindowController.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/media/EditorMediaFiles.h"
#include "editor/media/EditorTextViewMedia.h"
#include "editor/textview/QMREditorTextView.h"
#include "export/images/ImageExportFiles.h"
#include "export/images/ImagesCombineInput.h"
#include "export/images/QMRImagesCombineContainerView.h"
#include "export/images/QMRImagesCombineStyleButton.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/OnlyIntegerValueFormatter.h"
#include "foundation/helpers/PasteboardHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/SaveAsPanel.h"
#include "platform/Localization.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

constexpr qint64 kDefaultSide = 800;
constexpr qint64 kDefaultSpace = 8;
// Used for Insert and for Save As alike.
constexpr double kJPEGQuality = 0.9;

// Returns the widget with its own type, so a control is created, named and stored in one
// expression. The object name is what QObject::findChild looks for.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Empty or unreadable text gives 0, which the corrections below then judge like a typed zero: as a
// width it becomes 800, as a spacing it is accepted.
qint64 fieldValue(const QLineEdit *field)
{
    return field->text().trimmed().toLongLong();
}

// The corrections of the typed numbers, in the order they depend on each other.
qint64 correctedWidth(qint64 width, qint64 space)
{
    // Runs on each edit, so half-typed numbers pass through here too. Typing 1200 with a spacing
    // of 8 gives 800 for "1", 800 for "12", then 120 and 1200. The largest accepted width is 9999.
    if (width < 40 || width < space)
        width = kDefaultSide;
    if (width >= 10000)
        width = kDefaultSide;
    return width;
}

qint64 correctedSpace(qint64 space, qint64 width)
{
    // Zero and a spacing equal to the width are both accepted: with width 100, 0 and 100 stay and
    // 101 becomes 8.
    return (space < 0 || space > width) ? kDefaultSpace : space;
}

qint64 correctedHeight(qint64 height, qint64 space)
{
    // There is no fixed lower bound as for the width, only the spacing: with spacing 8, a height
    // of 20 stays, while 5 becomes 800.
    return (height < 0 || height > 99999 || height < space) ? kDefaultSide : height;
}

} // namespace

QMRImagesCombineWindowController::QMRImagesCombineWindowController(MyPreferences &prfs, QWidget *parent)
    : QDialog(parent), m_prfs(prfs)
{
    setObjectName(QStringLiteral("QMRImagesCombineWindowController"));
    buildUI();
    windowDidLoad();
}

QMRImagesCombineWindowController::~QMRImagesCombineWindowController() = default;

void QMRImagesCombineWindowController::buildUI()
{
    m_tranListStyle = named(new QLabel(this), "tranListStyle");
    m_tranListStyleNote = named(new QLabel(this), "tranListStyleNote");
    m_tranListStyleNote->setWordWrap(true);
    m_btnClear = named(new QPushButton(this), "tranBtnClearImgs");
    m_btnPaste = named(new QPushButton(this), "tranPaste");
    m_containerView = named(new QMRImagesCombineContainerView(this), "containerView");
    m_containerView->setMinimumSize(480, 320);
    m_dragImagesNote = named(new QLabel(m_containerView), "dragImagesNote");
    m_dragImagesNote->setAlignment(Qt::AlignCenter);
    // Mouse events over the note go to the canvas beneath it.
    m_dragImagesNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tranOutputSetting = named(new QLabel(this), "tranOutputSetting");
    m_tranWidth = named(new QLabel(this), "tranWidth");
    m_tranSpace = named(new QLabel(this), "tranSpace");
    m_tranTBHeight = named(new QLabel(this), "tranHeigh");
    m_tbWidth = named(new QLineEdit(this), "tbWidth");
    m_tbSpace = named(new QLineEdit(this), "tbSpace");
    m_tbHeight = named(new QLineEdit(this), "tbHeight");
    m_cbIsRetina = named(new QCheckBox(this), "cbIsRetina");
    m_cbIsCutImg = named(new QCheckBox(this), "cbIsCutImg");
    m_btnSaveAs = named(new QPushButton(this), "tranSaveAs");
    m_btnInsert = named(new QPushButton(this), "tranInsert");
    m_btnClose = named(new QPushButton(this), "tranClose");
    // Return presses Insert unless another auto-default button has the focus.
    m_btnInsert->setDefault(true);

    auto *styles = new QHBoxLayout;
    // Each button carries its own style number, and the later code asks the button for it instead
    // of relying on its place in the list.
    for (int style = 1; style <= 10; ++style) {
        auto *button = new QMRImagesCombineStyleButton(style, this);
        m_styleButtons.append(button);
        styles->addWidget(button);
        connect(button, &QToolButton::clicked, this, [this, button] { chooseStyleAction(button); });
    }
    styles->addStretch();
    styles->addWidget(m_btnPaste);
    styles->addWidget(m_btnClear);

    // A layout on the canvas itself keeps the note stretched over it when the dialog is resized.
    auto *noteLayout = new QVBoxLayout(m_containerView);
    noteLayout->addWidget(m_dragImagesNote);

    auto *fields = new QGridLayout;
    fields->addWidget(m_tranWidth, 0, 0);
    fields->addWidget(m_tbWidth, 0, 1);
    fields->addWidget(m_tranSpace, 1, 0);
    fields->addWidget(m_tbSpace, 1, 1);
    fields->addWidget(m_tranTBHeight, 2, 0);
    fields->addWidget(m_tbHeight, 2, 1);
    fields->addWidget(m_cbIsRetina, 3, 0, 1, 2);
    fields->addWidget(m_cbIsCutImg, 4, 0, 1, 2);
    fields->setRowStretch(5, 1);
    auto *settings = new QVBoxLayout;
    settings->addWidget(m_tranOutputSetting);
    settings->addLayout(fields);

    auto *middle = new QHBoxLayout;
    middle->addWidget(m_containerView, 1);
    middle->addLayout(settings);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnClose);
    buttons->addWidget(m_btnSaveAs);
    buttons->addWidget(m_btnInsert);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tranListStyle);
    layout->addLayout(styles);
    layout->addWidget(m_tranListStyleNote);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
}

void QMRImagesCombineWindowController::translateUI()
{
    setWindowTitle(localizedString("ImagesCombine/tranListStyle"));
    m_tranListStyle->setText(localizedString("ImagesCombine/tranListStyle"));
    m_tranListStyleNote->setText(localizedString("ImagesCombine/tranListStyleNote"));
    m_btnClear->setText(localizedString("ImagesCombine/tranBtnClearImgs"));
    m_tranOutputSetting->setText(localizedString("ImagesCombine/tranOutputSetting"));
    m_tranWidth->setText(localizedString("ImagesCombine/tranWidth"));
    m_tranSpace->setText(localizedString("ImagesCombine/tranSpace"));
    m_tranTBHeight->setText(localizedString("ImagesCombine/tranHeigh"));
    m_btnSaveAs->setText(localizedString("ImagesCombine/tranSaveAs"));
    m_btnInsert->setText(localizedString("ImagesCombine/tranInsert"));
    m_cbIsCutImg->setText(localizedString("ImagesCombine/CutImageByFirstAddSize"));
    m_cbIsRetina->setText(localizedString("Retina"));
    m_btnClose->setText(localizedString("Publish/tranCancel"));
    m_dragImagesNote->setText(localizedString("Drag Images Here"));
    m_btnPaste->setText(localizedString("Paste"));
}

void QMRImagesCombineWindowController::windowDidLoad()
{
    translateUI();

    // Stored numbers; never-set or unusable sides open as the defaults.
    m_width = m_prfs.imageCombineSettingWidth() <= 40 ? kDefaultSide : m_prfs.imageCombineSettingWidth();
    // 41 is the smallest stored side that is taken over; 40 opens as 800.
    m_height = m_prfs.imageCombineSettingHeight() <= 40 ? kDefaultSide : m_prfs.imageCombineSettingHeight();
    // Zero is a real spacing, with no gap between images, so only a negative number falls back to
    // 8.
    m_space = m_prfs.imageCombineSettingSpace() < 0 ? kDefaultSpace : m_prfs.imageCombineSettingSpace();
    // setText does not emit textEdited, so filling the fields does not run the corrections or
    // write the settings back.
    m_tbWidth->setText(QString::number(m_width));
    m_tbHeight->setText(QString::number(m_height));
    m_tbSpace->setText(QString::number(m_space));

    m_cbIsRetina->setChecked(m_prfs.isImageCombineOutpuRetina());
    // The setting holds the opposite of the box: 0 means that images are cropped. The box's
    // handler below turns it round in the same way when it stores.
    m_isCutImg = m_prfs.isImageCombinesettingNotCut() == 0;
    m_cbIsCutImg->setChecked(m_isCutImg);

    // Unlike the numbers and the boxes, the chosen layout is not read from the settings; a new
    // dialog starts with style 1.
    m_currentChooseStyle = 1;
    for (QMRImagesCombineStyleButton *button : m_styleButtons)
        button->setIsChooseItem(button->style() == 1);
    updateHeightFieldVisibility();

    m_clearMenu = new QMenu(this);
    // The tag is the number of images to keep. It serves as the index of the title, as the
    // action's data for updateClearMenu and as the argument of clearInputImagesAction, so the
    // titles have to stay in this order.
    const char *titles[] = {"Clear all Images", "Keep one Image", "Keep two Images", "Keep three Images"};
    for (int tag = 0; tag < 4; ++tag) {
        QAction *action = m_clearMenu->addAction(localizedString(titles[tag]));
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { clearInputImagesAction(tag); });
    }
    connect(m_clearMenu, &QMenu::aboutToShow, this, &QMRImagesCombineWindowController::updateClearMenu);

    // One integer check shared by the three fields.
    auto *formatter = new OnlyIntegerValueFormatter(this);
    // textEdited comes from the user's typing only. Each edit is corrected, stored and shown at
    // once; there is no separate step to apply it.
    for (QLineEdit *field : {m_tbWidth, m_tbSpace, m_tbHeight}) {
        field->setValidator(formatter);
        connect(field, &QLineEdit::textEdited, this, [this, field] { buildImageWithChangeObject(field); });
    }
    // clicked is not emitted by setChecked, so loading the stored state above does not store it
    // again. The box already has its new state when this runs, and null is passed because no
    // number field changed.
    connect(m_cbIsRetina, &QCheckBox::clicked, this, [this](bool on) {
        buildImageWithChangeObject(nullptr);
        m_prfs.setIsImageCombineOutpuRetina(on);
    });
    connect(m_cbIsCutImg, &QCheckBox::clicked, this, [this](bool on) {
        buildImageWithChangeObject(nullptr);
        m_prfs.setIsImageCombinesettingNotCut(on ? 0 : 1);
    });
    connect(m_btnClear, &QPushButton::clicked, this, &QMRImagesCombineWindowController::clearTheInputImages);
    connect(m_btnPaste, &QPushButton::clicked, this, &QMRImagesCombineWindowController::paste);
    connect(m_btnInsert, &QPushButton::clicked, this, &QMRImagesCombineWindowController::insertToDocumentAction);
    connect(m_btnSaveAs, &QPushButton::clicked, this, &QMRImagesCombineWindowController::saveAsJPEGAction);
    connect(m_btnClose, &QPushButton::clicked, this, &QMRImagesCombineWindowController::closeWindowController);
    auto *pasteShortcut = new QShortcut(QKeySequence::Paste, this);
    connect(pasteShortcut, &QShortcut::activated, this, &QMRImagesCombineWindowController::paste);
    // The clipboard outlives the dialog; with the dialog as receiver, the connection ends when the
    // dialog is destroyed.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
            &QMRImagesCombineWindowController::updatePasteButton);

    // The buttons depend on the number of images and on the built picture. Adding an image does
    // not rebuild by itself, so both signals are followed.
    connect(m_containerView, &QMRImagesCombineContainerView::inputImagesChangeCountChanged, this,
            &QMRImagesCombineWindowController::updateOutputButtons);
    connect(m_containerView, &QMRImagesCombineContainerView::outputImageChanged, this,
            &QMRImagesCombineWindowController::updateOutputButtons);

    // The canvas works in output pixels from the start, so the first picture has the stored size.
    buildImageWithChangeObject(nullptr);
    m_containerView->setFocus();
    updateOutputButtons();
    updatePasteButton();
}

void QMRImagesCombineWindowController::buildImageWithChangeObject(QLineEdit *changed)
{
    // Only the edited field is read, corrected and stored; the fields keep what was typed, and
    // the other numbers stay as last accepted (a corrected field never reaches the canvas raw).
    if (changed == m_tbWidth) {
        m_width = correctedWidth(fieldValue(m_tbWidth), m_space);
        m_prfs.setImageCombineSettingWidth(m_width);
    } else if (changed == m_tbSpace) {
        // Each number is checked against the accepted value of the other, not against the text of
        // its field. With an accepted width of 800, a typed spacing of 900 goes to the canvas and
        // the settings as 8, although the field still shows 900.
        m_space = correctedSpace(fieldValue(m_tbSpace), m_width);
        m_prfs.setImageCombineSettingSpace(m_space);
    } else if (changed == m_tbHeight) {
        m_height = correctedHeight(fieldValue(m_tbHeight), m_space);
        m_prfs.setImageCombineSettingHeight(m_height);
    }

    // All three numbers are doubled together, so the proportions stay: 800 by 800 with spacing 8
    // becomes 1600 by 1600 with spacing 16. The members and the settings keep the single size, and
    // the correction limits apply to that size.
    const qint64 factor = m_cbIsRetina->isChecked() ? 2 : 1;
    m_isCutImg = m_cbIsCutImg->isChecked();
    m_containerView->setOutputWidth(m_width * factor);
    m_containerView->setOutputHeight(m_height * factor);
    m_containerView->setItemSpace(m_space * factor);
    m_containerView->setIsCutImg(m_isCutImg);
    // This has to come last. The setters above only store their values, while setStyleType
    // rebuilds the picture; called earlier, it would build with the previous numbers.
    m_containerView->setStyleType(m_currentChooseStyle);
}

void QMRImagesCombineWindowController::chooseStyleAction(QMRImagesCombineStyleButton *button)
{
    // The buttons are not in an exclusive group, so this loop is what keeps exactly one chosen. It
    // also checks the current button again when it is clicked a second time.
    for (QMRImagesCombineStyleButton *each : m_styleButtons)
        each->setIsChooseItem(each == button);
    m_currentChooseStyle = quint64(button->style());
    updateHeightFieldVisibility();
    // The canvas already holds the numbers and the crop choice from the last
    // buildImageWithChangeObject, so the style alone is enough here.
    m_containerView->setStyleType(m_currentChooseStyle);
}

void QMRImagesCombineWindowController::updateHeightFieldVisibility()
{
    // Only the label and the field are hidden. m_height keeps its number and is passed to the
    // canvas for the other styles too, so it is still there when one of styles 7 to 10 is chosen
    // again.
    const bool shown = m_currentChooseStyle >= 7 && m_currentChooseStyle <= 10;
    m_tbHeight->setVisible(shown);
    m_tranTBHeight->setVisible(shown);
}

bool QMRImagesCombineWindowController::canPaste()
{
    // Looks at the same two sources as paste, files and picture; a new kind of content has to be
    // added in both places.
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    return !ImagesCombineInput::clipboardFilePaths(mime).isEmpty() || qmr::pasteboard::qmr_isHasImage();
}

void QMRImagesCombineWindowController::paste()
{
    const QStringList paths = ImagesCombineInput::clipboardFilePaths(QApplication::clipboard()->mimeData());
    // Files come first: when there are paths, the clipboard's picture is not read, even if none of
    // the files gives an image.
    if (!paths.isEmpty()) {
        for (const QImage &image : ImagesCombineInput::imagesFromPastedFiles(paths))
            m_containerView->addInputImage(image);
    } else if (qmr::pasteboard::qmr_isHasImage()) {
        m_containerView->addInputImage(qmr::pasteboard::qmr_readImage());
    }
    // addInputImage does not rebuild, so several pasted files cost one build, made here.
    m_containerView->buildImageStyleView();
}

void QMRImagesCombineWindowController::updateClearMenu()
{
    const qsizetype count = m_containerView->inputImages().size();
    // An entry is enabled only if it would remove something: with two images held, tags 0 and 1
    // are enabled, and tags 2 and 3 are not.
    for (QAction *action : m_clearMenu->actions())
        action->setEnabled(action->data().toInt() < count);
}

void QMRImagesCombineWindowController::clearTheInputImages()
{
    updateClearMenu();
    // popup returns at once; the choice arrives later through the action's triggered signal.
    m_clearMenu->popup(QCursor::pos());
}

void QMRImagesCombineWindowController::clearInputImagesAction(int tag)
{
    if (tag < 0 || tag > 3)
        return;
    const qsizetype count = m_containerView->inputImages().size();
    // Keeping as many images as are held, or more, changes nothing. This also keeps the number
    // passed below from being negative. Tag 0 passes even on an empty canvas, where it asks for 0
    // images to be removed.
    if (tag >= count && tag > 0)
        return;
    // Images go from the end, so the first ones added stay: with five held, tag 2 removes the last
    // three.
    m_containerView->clearTheInputImagesWithNumber(count - tag);
}

void QMRImagesCombineWindowController::setEditorVC(QMREditorVC *editor)
{
    // The null slot removes all connections of this signal to the dialog, which is how the lambda
    // made below for the earlier editor is reached. Without this, that editor's end would still
    // update the buttons.
    if (m_editorVC)
        disconnect(m_editorVC, &QObject::destroyed, this, nullptr);
    m_editorVC = editor;
    m_insertsIntoEditor = editor != nullptr;
    // The zero timer puts the update off until the event loop runs again, when the editor's
    // destructor has finished and m_editorVC reads as null. The dialog is the context of both the
    // connection and the timer, so neither runs after it is gone.
    if (editor) {
        // A closed editor takes Insert with it.
        connect(editor, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { updateOutputButtons(); }); });
    }
    if (!editor) {
        m_insertHandler = nullptr;
    } else {
        // The handler looks the editor up when it is called instead of capturing it, so it does
        // not hold a pointer to a destroyed editor. If the editor, its text view or its media
        // object is missing, nothing is pasted.
        m_insertHandler = [this](const QByteArray &jpegData) {
            QMREditorVC *editor = editorVC();
            QMREditorTextView *textView = editor ? editor->textView() : nullptr;
            EditorTextViewMedia *media = textView ? textView->media() : nullptr;
            if (media)
                media->files().pasteTheObject(jpegData, EditorMediaFiles::PictureJPEG);
        };
    }
    updateOutputButtons();
}

QMREditorVC *QMRImagesCombineWindowController::editorVC() const
{
    // The pointer is stored as a QWidget, but setEditorVC is the one place that assigns it, and
    // always from a QMREditorVC, so the cast holds. After the editor is destroyed this gives null.
    return static_cast<QMREditorVC *>(m_editorVC.data());
}

void QMRImagesCombineWindowController::setInsertHandler(InsertHandler handler)
{
    // With the flag off, Insert no longer depends on an editor being alive. A later setEditorVC
    // replaces this handler, even when it is called with null, so the last of the two calls
    // decides. An empty handler disables Insert.
    m_insertHandler = std::move(handler);
    m_insertsIntoEditor = false;
    updateOutputButtons();
}

void QMRImagesCombineWindowController::updateOutputButtons()
{
    const bool hasImages = !m_containerView->inputImages().isEmpty();
    // Images can be held without a picture when the result would be too large. Save and Insert are
    // then off, and the drag note stays hidden because it follows the images alone.
    const bool hasPicture = hasImages && !m_containerView->outputImage().isNull();
    m_dragImagesNote->setVisible(!hasImages);
    m_btnSaveAs->setEnabled(hasPicture);
    // The handler made by setEditorVC stays set after its editor is gone, so the editor pointer is
    // tested as well. A handler given through setInsertHandler needs no editor.
    const bool hasTarget = m_insertHandler && (!m_insertsIntoEditor || m_editorVC);
    m_btnInsert->setEnabled(hasPicture && hasTarget);
}

void QMRImagesCombineWindowController::updatePasteButton()
{
    m_btnPaste->setEnabled(canPaste());
}

QByteArray QMRImagesCombineWindowController::combinedJPEGData() const
{
    return qmr::image::convertImageToJpegImageDataWithQuality(m_containerView->outputImage(), kJPEGQuality);
}

void QMRImagesCombineWindowController::insertToDocumentAction()
{
    // Repeats the target test of updateOutputButtons, because this method is public and the button
    // is only updated some time after an editor closes.
    if (!m_insertHandler || (m_insertsIntoEditor && !m_editorVC))
        return;
    const QByteArray data = combinedJPEGData();
    // Without encoded data the sheet stays open and keeps its images.
    if (data.isEmpty())
        return;
    m_insertHandler(data);
    // The dialog is reused, so the images are removed here to start the next opening empty, while
    // Cancel leaves them. The JPEG data was made beforehand, as the clearing rebuilds the canvas.
    m_containerView->clearTheInputImagesWithNumber(m_containerView->inputImages().size());
    closeWindowController();
}

void QMRImagesCombineWindowController::saveAsJPEGAction()
{
    if (m_containerView->outputImage().isNull())
        return;
    QFileDialog *panel = velto::foundation::makeSaveAsPanel(this, QStringLiteral("jpg"), localizedString("untitled"));
    m_savePanel = panel;
    // fileSelected is not emitted when the panel is cancelled, so nothing is written then. The
    // picture is taken from the canvas when the file is chosen, not when the panel opens.
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &path) { writeJPEGToPath(path); });
    panel->open();
}

bool QMRImagesCombineWindowController::writeJPEGToPath(const QString &path)
{
    return ImageExportFiles::writeJPEGWithAlert(m_containerView->outputImage(), kJPEGQuality, path, this);
}

void QMRImagesCombineWindowController::closeWindowController()
{
    // Cancel and a finished Insert both end with result 1, so the result does not tell them apart.
    done(1);
}
