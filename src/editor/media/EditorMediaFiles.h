#pragma once

#include "editor/extras/EditorExtrasHooks.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QMRZNDocument;
class QPlainTextEdit;
class QWidget;

// kQMRMDTextViewDidChangedAttachmentNotification is posted with no sender when media of a
// document were added or removed: user info "docURL" (the document's file URL) and, for a file
// moved to the Trash, "delURL".

// Pictures and files entering a document through one editor text view: where they are saved
// (the TextBundle's assets, the library's "media/<id>" folder, an external folder's media folder
// made from its template, or "assets" beside the document), how they are named (a new identifier
// for pictures, the cleaned name for files, "-1", "-2" ... when taken), the reuse of an identical
// file already there, write access to the folder, and the Markdown that links them.
//
// Nothing is lost silently: a failed write, copy or folder creation, a document without a base
// folder or an object that gives no data is reported (failureReporter()) and inserts no link.
//
// Main thread only.
class EditorMediaFiles : public QObject
{
    Q_OBJECT

public:
    // An image as a picture, or encoded bytes saved as they are.
    using MediaObject = std::variant<QImage, QByteArray>;
    using Completion = std::function<void(bool granted)>;
    // Asks the user for a folder (window-modal on `window`, starting in `start`, prompt "Allow");
    // calls `chosen` with the folder, or an empty URL when the user cancelled.
    using FolderChooser = std::function<void(QWidget *window, const QUrl &start, std::function<void(const QUrl &chosen)> chosen)>;
    // Tells the user about a failure, on the window.
    using FailureReporter = std::function<void(QWidget *window, const QString &title, const QString &message)>;

    // Picture types of the paste and drop operations.
    enum PictureType : int { PictureJPEG = 1, PicturePNG = 2, PictureGIF = 3 };

    explicit EditorMediaFiles(QPlainTextEdit &textView, QObject *parent = nullptr);

    std::shared_ptr<QMRZNDocument> document() const { return m_document.lock(); }
    void setDocument(const std::weak_ptr<QMRZNDocument> &document) { m_document = document; }
    QPlainTextEdit &textView() const { return *m_textView; }

    // ---- write access ----
    // The folder (the document's asset folder when empty) may be written: an untitled document
    // becomes a TextBundle first and a TextBundle is always granted; a writable or authorised
    // folder is granted before this returns; otherwise the folder chooser asks and the answer
    // comes later. A folder the system still refuses after the choice is reported and refused.
    void requestUserAllowURLCanWrite(const QUrl &folderURL, Completion completion);

    // ---- where and how media are saved ----
    // A free full path for the name and extension, its folder made; `linkPath` receives the path
    // written in the Markdown. Nothing (with `error`) when the document names no base folder,
    // the media-folder template is refused or the folder cannot be made.
    std::optional<QString> fetchMediaSavePathWithNoExtPath(const QString &name, const QString &fileExt,
                                                           QString *linkPath, QString *error = nullptr);
    // The folder template filled for today and the document's name ("{year}", "{mon}", "{day}",
    // "{filename}"), one leading and one trailing "/" removed. Nothing when the filled folder is
    // absolute or has a ".." component (it must stay under the base folder).
    static std::optional<QString> realExternalMediaFolderWithCodeFolderName(const QString &folderTemplate,
                                                                            const QString &fileName,
                                                                            const QDate &today = QDate::currentDate());
    // The name of a file in the planned path's folder with the planned extension and the same
    // content (SHA-1) as the data or the source file; nothing when none.
    static std::optional<QString> checkIsMediaAlreadyAddWithObj(const std::variant<QByteArray, QString> &dataOrPath,
                                                                const QString &saveToPath);
    static bool createDirIfNotExistWithFilePath(const QString &filePath);
    // A file's name without extension with "(", ")" and "&" replaced by "-".
    static QString cleanedFileName(const QString &baseName);

    // ---- Markdown of saved media (nothing, after reporting, when nothing could be saved) ----
    std::optional<QString> markdownSyntaxBySaveFile(const QString &sourcePath);
    std::optional<QString> markdownSyntaxByObj(const MediaObject &object, const QString &fileExt, QString *path = nullptr);
    std::optional<QString> markdownSyntaxByObj(const MediaObject &object, int pictureType);
    static QString extensionWithPictureType(int pictureType);

    // ---- inserting ----
    // Asks for write access, then inserts the picture's Markdown at the index (negative: the
    // selection's start) without replacing anything.
    void pasteTheObject(const MediaObject &object, int pictureType, qsizetype characterIndex = -1);
    // Copies the files (folders skipped) and inserts their Markdown at the index; without a media
    // folder the paths are inserted as text. Answers whether anything was inserted.
    bool doCopyFilesInLibrary(const QStringList &paths, qsizetype characterIndex, bool isFixDrag);
    // An index right after a line break moves before it.
    qsizetype fixDragLocationCharacterIndex(qsizetype index) const;

    // ---- announcing ----
    void postAddAttachmentNotificationWithUserInfo(const std::optional<QVariantMap> &userInfo);
    void postAddAttachmentNotification() { postAddAttachmentNotificationWithUserInfo(std::nullopt); }

    // Reports a failure to the user on the text view's window.
    void reportFailure(const QString &message);

    // The process's folder chooser and failure reporter (tests replace them).
    static FolderChooser &folderChooser();
    static FailureReporter &failureReporter();

Q_SIGNALS:
    // After a picture or files were inserted at a position.
    void mediaInserted(qsizetype position, const QString &markdown);
    void mediaFailed(const QString &message);

private:
    // Saves the bytes, or copies the file, under a free path (an identical file already there is
    // reused); answers the link path, or nothing after reporting the failure.
    std::optional<QString> storeUnlessPresent(const std::variant<QByteArray, QString> &content, const QString &name,
                                              const QString &ext);
    std::optional<QString> saveData(const QByteArray &data, const QString &identifierName, const QString &ext,
                                    QString *path);

    QPointer<QPlainTextEdit> m_textView;
    std::weak_ptr<QMRZNDocument> m_document;
};
