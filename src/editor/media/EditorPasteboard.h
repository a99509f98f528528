#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class EditorMediaFiles;
class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QPlainTextEdit;

// The Markdown-aware paste, copy, drag and drop of an editor text view: pictures become files
// beside the document with an image link, files are copied in and linked, spreadsheet cells
// become Markdown tables, and every kind of text arrives as plain text.
//
// Clipboard formats: pictures as image/png, image/jpeg, image/gif or application/x-qt-image; file
// names as local text/uri-list entries; URLs as text/uri-list or text/x-moz-url; rich text as
// text/html (its plain text is inserted); spreadsheet cells as LibreOffice Calc's
// application/x-libreoffice-tsvc, or text/html holding one table next to text/plain. The kinds are
// tried in the order picture, text, rich text, URL.
//
// Pictures and files are inserted only after write access to the document's folder was granted.
// Remote pictures are read off the main thread (time limit, size cap) and inserted when they
// arrive; a failed read is reported. Main thread only.
class EditorPasteboard : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kLibreOfficeTableType = "application/x-libreoffice-tsvc";
    static constexpr const char *kMozURLType = "text/x-moz-url";

    EditorPasteboard(QPlainTextEdit &textView, EditorMediaFiles &media, QObject *parent = nullptr);

    // The Paste command for these data; false when the view's own paste is to run.
    bool paste(const QMimeData *source);
    // Pastes the picture as a PNG file; false without a picture.
    bool pasteToPNG(const QMimeData *source);
    // Pastes the text as plain text; false without text.
    bool pasteToPainText(const QMimeData *source);
    // Plain text of the selection without attachment characters; empty when nothing is selected.
    QString copyText() const;

    // Menu enabling.
    static bool canPaste(const QMimeData *source);
    static bool canPasteToPNG(const QMimeData *source);
    static bool canPasteToPainText(const QMimeData *source);

    // The Markdown table the table script makes of spreadsheet text ("" when the script fails).
    static QString markdownTableFromString(const QString &text);
    // The script run by markdownTableFromString (resources/tbhelper.js unless set).
    static void setTableScriptPath(const QString &path);

    // Drop target. The drag-enter answer: copy for files, move for text dragged within this view,
    // copy otherwise; false when the drop is not taken.
    bool draggingEntered(QDragEnterEvent *event) const;
    // Performs the drop; false when the view's own drop is to run (text moved within the view).
    bool performDragOperation(QDropEvent *event);
    // The drop itself at a character index, once access is granted.
    bool performDragWithDraggingInfo(const QMimeData *data, qsizetype index);
    qsizetype characterIndexOfPoint(const QPoint &viewportPoint) const;

    // The local files and other paths of a file list (empty when the data lists no local file).
    static QStringList localFilePaths(const QMimeData *source);

Q_SIGNALS:
    // A remote read finished (inserted or failed): tests and the status of a paste.
    void remoteReadFinished(bool inserted);

private:
    QString readURLText(const QMimeData *source) const;
    void insertPlainInStyleFont(const QString &text);
    void pasteFiles(const QStringList &paths);
    void insertRemotePicture(const QUrl &url, int pictureType, qsizetype index, bool pathOnFailure);
    bool isSpreadsheetTable(const QMimeData *source) const;

    QPointer<QPlainTextEdit> m_textView;
    QPointer<EditorMediaFiles> m_media;
};
