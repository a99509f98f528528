#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// A floating panel that previews files the editor does not open: an image, the first page of a
// PDF, the first 64 KB of a text, else the file's icon and name with "Open With Default
// Application". It pages through a list of files with Left and Right; Escape closes it.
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
    // Shows the file at an index (wrapping neither way: out-of-range indexes do nothing).
    void showItemAtIndex(int index);
    void showNext() { showItemAtIndex(m_current + 1); }
    void showPrevious() { showItemAtIndex(m_current - 1); }

    // The start of a text file as the panel shows it (at most kTextPreviewBytes bytes decoded).
    static QString textPreviewOfFile(const QString &path);
    static Kind kindOfFile(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showCurrent();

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
