#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QDialog;
class QMRCatTreeItem;
class QMRLibraryListDataItem;
class QMRZNDocument;
class QWidget;

// Posted by the EPUB sheet when one of its buttons ends it: the sender is the sheet
// (its WindowExportSheet pointer), the user info's "tag" the button (12 exports, 11 cancels).
inline const QString kQMRSaveToEpubWindowControllerButtonClicked =
    QStringLiteral("kQMRSaveToEpubWindowControllerButtonClicked");

// An export sheet a document window shows: the EPUB export, the PDF export of several documents
// and the image combining. The export subsystem makes them; a window keeps each for its life.
class WindowExportSheet
{
public:
    virtual ~WindowExportSheet() = default;
    // The dialog the window shows window-modal, a child of the window the sheet was made for
    // (the sheet keeps it in a QPointer); null once gone.
    virtual QDialog *dialog() = 0;
    // The document the sheet exports (EPUB).
    virtual void setDoc(const std::shared_ptr<QMRZNDocument> &doc) { (void)doc; }
    // Fills the sheet's list of library documents (EPUB from the library).
    virtual void setupExportToLibraryListItems() {}
    // Exports these library documents, in order, or a category with its sub-categories, of the
    // library in that folder (EPUB from the document list or the sidebar).
    virtual void setupExportToLibraryListItems(const QList<std::shared_ptr<QMRLibraryListDataItem>> &items,
                                               const QUrl &libraryURL)
    {
        (void)items;
        (void)libraryURL;
    }
    virtual void setupExportToLibraryCat(const std::shared_ptr<QMRCatTreeItem> &cat, const QUrl &libraryURL)
    {
        (void)cat;
        (void)libraryURL;
    }
    // Exports these library documents, in order, with the library's documents folder as base
    // (PDF of a list).
    virtual void setupExportLibraryDocs(const QList<QUrl> &documents, const QUrl &baseURL)
    {
        (void)documents;
        (void)baseURL;
    }
};

// The publishing services as the window's export commands see them (the publishing subsystem
// registers the real list; tests a fake).
class WindowPublishingServices
{
public:
    virtual ~WindowPublishingServices() = default;
    // The names of the installed services.
    virtual QStringList serviceNames() = 0;
    // Installs a run-script service and stores the list.
    virtual void addRunScriptService(const QString &name, const QString &serviceKey, const QString &script) = 0;
};

// Where the export commands find the parts later subsystems provide. Every hook is optional:
// without one, its command does nothing and logs that once.
class WindowExportServices
{
public:
    enum class Sheet { Epub, Pdf, ImagesCombine };
    using SheetFactory =
        std::function<std::unique_ptr<WindowExportSheet>(const std::shared_ptr<QMRZNDocument> &doc, QWidget *window)>;

    static WindowExportServices &shared();

    void setSheetFactory(Sheet sheet, SheetFactory factory);
    bool hasSheetFactory(Sheet sheet) const { return bool(m_factories[int(sheet)]); }
    // A new sheet, or null when no factory is registered.
    std::unique_ptr<WindowExportSheet> makeSheet(Sheet sheet, const std::shared_ptr<QMRZNDocument> &doc,
                                                 QWidget *window) const;

    WindowPublishingServices *publishingServices() const { return m_publishing.get(); }
    void setPublishingServices(std::shared_ptr<WindowPublishingServices> services) { m_publishing = std::move(services); }

    // Logs, once per process and key, that a part is missing.
    static void logMissingOnce(const char *what);

    // Forget everything registered (tests).
    void reset();

private:
    SheetFactory m_factories[3];
    std::shared_ptr<WindowPublishingServices> m_publishing;
};
