/*
 * Connects the EPUB export dialog to the document window's export services. Registration stores
 * the media exporter and a factory; the factory later makes a wrapper for a given window, which
 * forwards the document, list or category to the dialog.
 */
#include "export/epub/EpubExportSheets.h"

#include "editor/document/QMRZNDocument.h"
#include "platform/NotificationCenter.h"
#include "window/export/WindowExportServices.h"

#include <QPointer>

namespace {

// The sheet as a document window keeps it: the dialog is the controller, a child of the window.
class EpubWindowExportSheet : public WindowExportSheet
{
public:
    explicit EpubWindowExportSheet(QWidget *window) : m_sheet(new QMRSaveToEpubWindowController(window))
    {
        m_sheet->setWindowFlag(Qt::Dialog);
        m_sheet->setNotificationTarget(&velto::platform::NotificationCenter::defaultCenter(), this);
    }
    // The parent window may delete the dialog first. The QPointer is then null and deleting it
    // does nothing; the forwarding methods test it for the same reason.
    ~EpubWindowExportSheet() override { delete m_sheet.data(); }

    QDialog *dialog() override { return m_sheet.data(); }
    void setDoc(const std::shared_ptr<QMRZNDocument> &doc) override
    {
        if (m_sheet)
            m_sheet->setDoc(doc.get());
    }
    void setupExportToLibraryListItems(const QList<std::shared_ptr<QMRLibraryListDataItem>> &items,
                                       const QUrl &libraryURL) override
    {
        if (m_sheet)
            m_sheet->setupExportToLibraryListItems(items, libraryURL);
    }
    void setupExportToLibraryCat(const std::shared_ptr<QMRCatTreeItem> &cat, const QUrl &libraryURL) override
    {
        if (m_sheet)
            m_sheet->setupExportToLibraryCat(cat, libraryURL);
    }

private:
    QPointer<QMRSaveToEpubWindowController> m_sheet;
};

} // namespace

// Call this before an EPUB sheet is requested. The exporter is set on the class, not on one
// dialog.
void registerEpubExportSheets(QMRSaveToEpubWindowController::MediaExporter mediaExporter)
{
    QMRSaveToEpubWindowController::setMediaExporter(std::move(mediaExporter));
    // The factory ignores its document argument, because the source is set afterwards through the
    // wrapper.
    WindowExportServices::shared().setSheetFactory(
        WindowExportServices::Sheet::Epub,
        [](const std::shared_ptr<QMRZNDocument> &, QWidget *window) -> std::unique_ptr<WindowExportSheet> {
            return std::make_unique<EpubWindowExportSheet>(window);
        });
}
