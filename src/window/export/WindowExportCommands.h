#pragma once

#include "platform/ScopedObserver.h"
#include "window/export/WindowExportServices.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QMRBaseWindowController;
class QTextDocument;

// The export and copy commands of a document window that belong to no single editor: the current
// document copied as rich text, saved as RTF or Word through our own writers (or, instead of
// Word, a Pandoc run-script publishing service installed), the EPUB, PDF and image-combining
// sheets, and the publish menu popped up when the editor's own toolbar is hidden.
// Main thread only.
class WindowExportCommands : public QObject
{
    Q_OBJECT

public:
    enum class DocType { RTF, OfficeOpenXML, Other };

    // What the commands need of the current document.
    struct DocumentFacts
    {
        QString markdown;
        QString title;
        // The media folder with its external-folder media path type (11: paths from the root).
        QUrl mediaFolder;
        qint64 mediaFolderType = 0;
        // The folder of the document's file (its pictures may be embedded).
        QString documentFolder;
    };
    using DocumentFactsProvider = std::function<std::optional<DocumentFacts>()>;

    // The name of the Pandoc service (localised) and its script. The placeholders stand as bare
    // words: whoever runs the script replaces each with exactly one single-quoted shell word.
    static QString pandocServiceName();
    static const QString kPandocScript;

    explicit WindowExportCommands(QMRBaseWindowController &controller);
    ~WindowExportCommands() override;

    // Where the current document's facts come from (the window's current document by default).
    void setDocumentFactsProvider(DocumentFactsProvider provider) { m_factsProvider = std::move(provider); }
    std::optional<DocumentFacts> currentDocumentFacts() const;

    // The rich text of a Markdown string: rendered by the main engine into the page template and
    // read with the media folder as base; only pictures inside the media folder, the document's
    // folder and the allowed folders are taken in.
    static std::unique_ptr<QTextDocument> attributeStringWithMarkdown(const QString &markdown, const QUrl &mediaFolder,
                                                                      qint64 mediaFolderType,
                                                                      const QString &documentFolder = {});
    static QString pageTemplateWithBody(const QString &bodyHtml);
    // The clipboard form of rich text: HTML with pictures as data URLs, RTF and plain text.
    static QMimeData *mimeDataWithRichText(const QTextDocument &rich);
    // The file name proposed for a title: "/" and control characters become "-", nothing "Untitled".
    static QString proposedFileName(const QString &title);

    void copyMarkdownAttributeString(const QString &markdown);
    void copyRichText();
    void exportAsRTF();
    void exportAsDocx();
    void exportMarkdown(const QString &markdown, DocType type);
    void doExportMarkdown(const QString &markdown, DocType type);
    void createExportDocxByPandocService();

    void exportToEpub();
    void showEpubExportWindow();
    WindowExportSheet *saveToEpubWC();
    void setSaveToEpubWC(std::unique_ptr<WindowExportSheet> sheet);
    WindowExportSheet *saveToPDFWC();
    void setSaveToPDFWC(std::unique_ptr<WindowExportSheet> sheet);
    void imagesCombineAction();
    void shareSaveAsPDF(QObject *sender);
    void showShareMenuAction();
    // The menu popped up last (tests).
    QMenu *shareMenu() const { return m_shareMenu; }

private:
    void saveToEpubWCButtonClicked(int tag);
    void writeExport(const QString &path, DocType type, const QTextDocument &rich);

    QMRBaseWindowController &m_controller;
    DocumentFactsProvider m_factsProvider;
    std::unique_ptr<WindowExportSheet> m_saveToEpubWC;
    std::unique_ptr<WindowExportSheet> m_saveToPDFWC;
    std::unique_ptr<WindowExportSheet> m_imagesCombineWC;
    velto::platform::ScopedObserver m_epubObserver;
    QPointer<QMenu> m_shareMenu;
};
