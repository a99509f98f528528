#pragma once

#include "library/QMRLibraryMediaItem.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The sheet that lists the images below a folder that no document names and moves the ticked
// ones to the Trash. Scans run off the main thread; a scan number drops the results of a scan
// that a newer one replaced. Ticks live in the rows and go when the list reloads. Before a ticked
// file goes to the Trash it is checked again (same file, still inside the folder, still named by
// no document nor open document); files that fail the check are skipped and named.
//
// Main thread only.
class QMRClearUnReferenceImagesWindowController : public QDialog
{
    Q_OBJECT

public:
    // The texts of the open documents, asked at each scan and before each delete.
    using OpenTextsProvider = std::function<QStringList()>;

    explicit QMRClearUnReferenceImagesWindowController(QWidget *parent = nullptr);
    ~QMRClearUnReferenceImagesWindowController() override;

    // The folder to scan and the root of its external source (documents there count too).
    void setupClearURL(const QUrl &url, const QString &sourceRoot = {});
    QUrl clearURL() const { return m_clearURL; }
    void setOpenTextsProvider(OpenTextsProvider provider) { m_openTexts = std::move(provider); }

    void doClearAction();
    void selectAllAction();
    void inverseSelectionAction();
    void deleteSelectionAction();
    void closeAction();

    const QList<QMRLibraryMediaItem> &contentLists() const { return m_contentLists; }
    QTableWidget *tableView() const { return m_tableView; }
    QString messageText() const;
    bool isScanning() const { return m_scanning; }
    void setChecked(int row, bool on);
    bool isChecked(int row) const;

Q_SIGNALS:
    // A scan's list is on screen.
    void scanFinished();

private:
    void showResult(quint64 scanNumber, const QList<QMRLibraryMediaItem> &items, int documentCount);
    void reloadTable();

    QUrl m_clearURL;
    QString m_sourceRoot;
    QList<QMRLibraryMediaItem> m_contentLists;
    OpenTextsProvider m_openTexts;
    quint64 m_scanNumber = 0;
    bool m_scanning = false;
    QTableWidget *m_tableView = nullptr;
    QLabel *m_lbMsg = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_inverseSelection = nullptr;
    QPushButton *m_deleteSelection = nullptr;
    QPushButton *m_closeBtn = nullptr;
};
