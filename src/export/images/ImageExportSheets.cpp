/*
 * Adapts the image dialogs to the sheet interfaces of the editor and the document window.
 * Registration installs factories, and a sheet is made when a factory is called for its kind. The
 * editor's combine sheet puts off its dialog until the first show, which supplies the parent
 * window, and remembers the editor until then; the other two sheets make their controllers at
 * once.
 */
#include "export/images/ImageExportSheets.h"

#include "editor/controller/QMREditorVC.h"
#include "export/images/QMRImagesCombineWindowController.h"
#include "export/images/QMRSaveToImageWindowController.h"

ImagesCombineEditorSheet::ImagesCombineEditorSheet(MyPreferences &prfs) : m_prfs(prfs) {}

ImagesCombineEditorSheet::~ImagesCombineEditorSheet()
{
    // The dialog has a parent window that can destroy it first; the QPointer is then null and the
    // delete does nothing.
    delete m_controller.data();
}

void ImagesCombineEditorSheet::setEditorVC(QMREditorVC *editor)
{
    m_editor = editor;
    if (m_controller)
        m_controller->setEditorVC(editor);
}

void ImagesCombineEditorSheet::show(QWidget *window)
{
    if (!m_controller) {
        m_controller = new QMRImagesCombineWindowController(m_prfs, window);
    } else if (m_controller->parentWidget() != window) {
        // The flags are passed along because setParent without them would turn the dialog into a
        // child embedded in the window.
        m_controller->setParent(window, m_controller->windowFlags());
    }
    // The cast holds because setEditorVC is the only place that fills m_editor; an editor
    // destroyed meanwhile gives null here.
    m_controller->setEditorVC(static_cast<QMREditorVC *>(m_editor.data()));
    m_controller->setWindowModality(Qt::WindowModal);
    m_controller->open();
}

SaveToImageEditorSheet::SaveToImageEditorSheet(MyPreferences &prfs, velto::platform::NotificationCenter &center)
    : m_controller(std::make_unique<QMRSaveToImageWindowController>(prfs, center))
{
}

SaveToImageEditorSheet::~SaveToImageEditorSheet() = default;

void SaveToImageEditorSheet::setEditorVC(QMREditorVC *editor)
{
    m_controller->setEditorVC(editor);
}

void SaveToImageEditorSheet::setupUIData()
{
    m_controller->setupUIData();
}

void SaveToImageEditorSheet::updateContentData()
{
    m_controller->updateContentData();
}

void SaveToImageEditorSheet::show(QWidget *window)
{
    m_controller->beginSheet(window);
}

ImagesCombineWindowSheet::ImagesCombineWindowSheet(MyPreferences &prfs, QWidget *window)
    : m_controller(new QMRImagesCombineWindowController(prfs, window))
{
}

ImagesCombineWindowSheet::~ImagesCombineWindowSheet()
{
    delete m_controller.data();
}

QDialog *ImagesCombineWindowSheet::dialog()
{
    return m_controller;
}

void registerImageExportSheets(MyPreferences &prfs, velto::platform::NotificationCenter &center)
{
    auto &hooks = EditorExtrasHooks::shared();
    auto previous = hooks.makeExportSheet;
    // The preferences and the center are captured by reference, so both must outlive the hook. The
    // earlier hook is copied, which keeps the chain intact after this assignment.
    hooks.makeExportSheet = [&prfs, &center, previous](const QString &kind) -> std::unique_ptr<EditorExportSheet> {
        if (kind == QLatin1String("combine"))
            return std::make_unique<ImagesCombineEditorSheet>(prfs);
        if (kind == QLatin1String("image"))
            return std::make_unique<SaveToImageEditorSheet>(prfs, center);
        return previous ? previous(kind) : nullptr;
    };
    WindowExportServices::shared().setSheetFactory(
        WindowExportServices::Sheet::ImagesCombine,
        [&prfs](const std::shared_ptr<QMRZNDocument> &, QWidget *window) -> std::unique_ptr<WindowExportSheet> {
            return std::make_unique<ImagesCombineWindowSheet>(prfs, window);
        });
}
