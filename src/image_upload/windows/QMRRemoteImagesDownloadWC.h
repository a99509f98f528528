#pragma once

#include "window/WindowServices.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class EditorMediaFiles;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QMRZNDocument;
class RemoteImageDownloader;
class WindowEditor;

// The sheet that downloads the web images of a document into its own media folder and relinks
// them. It lists the remote images of the editor's document (Markdown images and `<img>` sources
// that begin with "//", "http://" or "https://"); Download stores each picture (from the disk cache
// when the list already fetched it, else from the web) with a new time-based name in the media
// folder and rewrites the image destinations in one undoable edit. Pictures that could not be
// fetched keep their address, their row says why, and the sheet stays open.
//
// One sheet per document window, kept. Main thread only.
class QMRRemoteImagesDownloadWC : public QDialog
{
    Q_OBJECT

public:
    // The list's columns.
    enum Column { ColumnRemote = 0, ColumnLocal = 1, ColumnStatus = 2, ColumnCount = 3 };

    struct Entry
    {
        QString url;     // the absolute address ("https:" put before a "//" one)
        QString written; // the address as the document writes it
        QString local;   // the stored copy as the document links it; empty until stored
        QString error;   // why the picture could not be fetched
    };

    explicit QMRRemoteImagesDownloadWC(QWidget *parent = nullptr);
    ~QMRRemoteImagesDownloadWC() override;

    void setEditorVC(WindowEditor *editor);
    // The document to work on (what setEditorVC takes from the editor).
    void setDocument(const std::shared_ptr<QMRZNDocument> &document);
    void updateContentData();
    // Whether rows fetch their thumbnails (which fills the disk cache).
    void setLoadsThumbnails(bool on) { m_loadsThumbnails = on; }

    const QList<Entry> &mediaDataArr() const { return m_mediaDataArr; }
    bool isDownloading() const { return m_downloading; }

    // The scan: the remote images of a Markdown text, HTML sources first, then Markdown images.
    static QList<Entry> allMediasWithHtml(const QString &markdown);

    void downloadAction();
    void cancelButtonAction();
    void openUploadedImageAction(int row);

    QPushButton *btnDownload = nullptr;
    QPushButton *btnClose = nullptr;
    QLabel *lbTitle = nullptr;
    QTableView *tableView = nullptr;
    QProgressBar *progressIndicator = nullptr;

Q_SIGNALS:
    // After a download run ended (the sheet closed, or stayed open with failures).
    void downloadFinished();

private:
    void translateUI();
    void reloadTable();
    void loadThumbnail(int row);
    // Stores the bytes in the media folder; the link path, or empty.
    QString saveRemoteURL(const QString &url, const QByteArray &data);
    void replaceDocumentRemoteURLWithDic(const QHash<QString, QString> &table);
    void endDownload();

    std::weak_ptr<QMRZNDocument> m_document;
    QList<Entry> m_mediaDataArr;
    QHash<QString, QString> m_replacements;
    QStandardItemModel *m_model = nullptr;
    RemoteImageDownloader *m_downloader = nullptr;
    QPlainTextEdit *m_mediaTextView = nullptr;
    std::unique_ptr<EditorMediaFiles> m_mediaFiles;
    bool m_loadsThumbnails = true;
    bool m_downloading = false;
};

// The window shell's handle on a window's sheet (the sheet belongs to the window it opens on).
class RemoteImagesDownloadSheetHandle : public RemoteImagesDownloadSheet
{
public:
    ~RemoteImagesDownloadSheetHandle() override;
    void beginForEditor(WindowEditor *editor, QWidget *window) override;
    QMRRemoteImagesDownloadWC *sheet() const { return m_sheet.data(); }

private:
    QPointer<QMRRemoteImagesDownloadWC> m_sheet;
};
