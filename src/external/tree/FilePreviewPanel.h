#pragma once

#include <QDialog>
#include <QStringList>

#include <atomic>
#include <memory>

class QImage;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// A floating panel that previews files the editor does not open: an image, the first page of a
// PDF, the first 64 KB of a text, else the file's icon and name with "Open With Default
// Application". It pages through a list of files with Left and Right; Escape closes it.
//
// A PDF is read and its first page drawn on a background thread (a long one takes a noticeable
// time to open): the panel shows the file's name at once and the page when it is ready. A page
// that arrives after another file was picked, or after the panel was closed, is dropped.
//
// Main thread only.
class FilePreviewPanel : public QDialog
{
    Q_OBJECT

public:
    enum class Kind { None, Image, Pdf, Text, Other };

    static constexpr qint64 kTextPreviewBytes = 64 * 1024;

    explicit FilePreviewPanel(QWidget *parent = nullptr);
    ~FilePreviewPanel() override;

    // The files to page through and the one shown first (0 when `current` is not listed).
    void setItems(const QStringList &paths, const QString &current);
    const QStringList &items() const { return m_items; }
    int currentIndex() const { return m_current; }
    QString currentPath() const;
    Kind currentKind() const { return m_kind; }
    // True while the current file's preview is being read off the main thread.
    bool isPreviewPending() const { return m_isPreviewPending; }
    // Shows the file at an index (wrapping neither way: out-of-range indexes do nothing).
    void showItemAtIndex(int index);
    void showNext() { showItemAtIndex(m_current + 1); }
    void showPrevious() { showItemAtIndex(m_current - 1); }

    // The start of a text file as the panel shows it (at most kTextPreviewBytes bytes decoded).
    static QString textPreviewOfFile(const QString &path);
    static Kind kindOfFile(const QString &path);
    // The first page of the PDF at `path` as the panel shows it; null when it cannot be read.
    // Any thread.
    static QImage firstPageOfPdf(const QString &path);

Q_SIGNALS:
    // The current file's preview, read off the main thread, is shown (also when it could not be
    // read and the file is shown like any other).
    void previewShown();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showCurrent();
    void showPicture(const QImage &picture);
    void showAsOtherFile();

    // Counts the files shown: a background read that finds it moved on is dropped.
    std::shared_ptr<std::atomic<quint64>> m_shownCount = std::make_shared<std::atomic<quint64>>(0);
    bool m_isPreviewPending = false;
    // A read dropped when the panel was closed: the file is read again when it opens.
    bool m_isPreviewDropped = false;

    QStringList m_items;
    int m_current = -1;
    Kind m_kind = Kind::None;
    QLabel *m_title = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_image = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QPushButton *m_openButton = nullptr;
};
