#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

class QTextDocument;

// One file of a document package as the document holds it in memory.
struct QMRFileWrapper
{
    QString filename;
    QByteArray regularFileContents;
};

// How foundation code sees an open document. The document class of the editor implements it;
// holders that must not keep the document alive keep a std::weak_ptr to it.
class QMRZNDocumentBaseInfo
{
public:
    virtual ~QMRZNDocumentBaseInfo() = default;

    // Whether the document's file type is one of the TextBundle types.
    virtual bool isTextBundleDocument() const = 0;
    // Whether the folder holding the document needs the user's permission before media are read.
    virtual bool checkIsNeedToAuthAssetFolder() const { return false; }
    // The folder that relative addresses in the document's Markdown start from; empty while the
    // document has no file.
    virtual QUrl previewMarkdownBaseURL() { return {}; }
    // The folder pasted and dropped files are copied into (empty without one).
    virtual QUrl assetSaveToURL() { return {}; }
    // The document's text without the marks of inline attachments.
    virtual QString documentPureString() const { return {}; }
    // Documents never lie in a synchronised cloud drive folder here.
    virtual bool isDocInICloudDrive() { return false; }
    // The document's file; empty while it has none.
    virtual QUrl docFileURL() const { return {}; }
    // The text the document's editor shows and edits; the document keeps ownership.
    virtual QTextDocument *textStorage() const { return nullptr; }
    virtual void setTextStorage(QTextDocument *) {}
    // Whether the text read is still going into the storage, piece by piece at its end.
    virtual bool isTextFilling() const { return false; }

    // The in-memory file of the package's assets folder that a document-relative path names
    // (see assetFileWrapper()); never reads the disk.
    virtual std::optional<QMRFileWrapper> textBundleFileWrapperByFileName(const QString &fileName) const = 0;

    // The lookup rule of textBundleFileWrapperByFileName() over a package's assets folder (file
    // name → file): the path is percent-decoded; when it begins, compared in lower case, with
    // "assets/" or "./assets/", the answer is the asset named like the path's last component.
    static std::optional<QMRFileWrapper> assetFileWrapper(const QMap<QString, QMRFileWrapper> &assets,
                                                          const QString &fileName);
};
