/*
 * Puts the PDF save sheet's controller behind the two interfaces that callers know, with one thin
 * adapter for each, and registers factories that make these adapters. Each adapter holds its
 * controller by value, so a sheet's state is its own and ends with the adapter. Calls pass
 * straight through to the controller.
 */
#include "export/pdf/PdfExportSheets.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "export/pdf/QMRSaveToPDFWindowController.h"
#include "window/export/WindowExportServices.h"

namespace {

// The sheet as an editor opens it.
class PdfEditorExportSheet : public EditorExportSheet
{
public:
    void setEditorVC(QMREditorVC *editor) override { m_sheet.setEditorVC(editor); }
    void setupUIData() override {}
    void updateContentData() override { m_sheet.updateContentData(); }
    void show(QWidget *window) override { m_sheet.beginSheet(window); }

private:
    QMRSaveToPDFWindowController m_sheet;
};

// The sheet as a document window keeps it for list exports.
class PdfWindowExportSheet : public WindowExportSheet
{
public:
    explicit PdfWindowExportSheet(QWidget *window)
    {
        // Setting the parent of a widget without giving flags clears its window flags and would
        // embed the sheet in the window. Passing them with Qt::Dialog added keeps it a separate
        // dialog.
        if (window)
            m_sheet.window()->setParent(window, m_sheet.window()->windowFlags() | Qt::Dialog);
    }
    QDialog *dialog() override { return m_sheet.window(); }
    void setupExportLibraryDocs(const QList<QUrl> &documents, const QUrl &baseURL) override
    {
        m_sheet.setupExportLibraryDocs(documents, baseURL);
    }

private:
    QMRSaveToPDFWindowController m_sheet;
};

} // namespace

void registerPdfExportSheets()
{
    EditorExtrasHooks &hooks = EditorExtrasHooks::shared();
    auto previous = hooks.makeExportSheet;
    // The earlier factory is captured by value, so registrations form a chain. With none before, a
    // kind other than "pdf" gives null.
    hooks.makeExportSheet = [previous](const QString &kind) -> std::unique_ptr<EditorExportSheet> {
        if (kind == QLatin1String("pdf"))
            return std::make_unique<PdfEditorExportSheet>();
        return previous ? previous(kind) : nullptr;
    };
    WindowExportServices::shared().setSheetFactory(
        WindowExportServices::Sheet::Pdf,
        [](const std::shared_ptr<QMRZNDocument> &, QWidget *window) -> std::unique_ptr<WindowExportSheet> {
            return std::make_unique<PdfWindowExportSheet>(window);
        });
}
