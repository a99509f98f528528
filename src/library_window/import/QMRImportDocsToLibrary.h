#pragma once

#include "library/QMRCatTreeItem.h"
#include "library_window/import/ImportDocsRun.h"
#include "library_window/import/QMRImportDocsDataItem.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class ImportDocsTableModel;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class QMRLibraryWindowController;

// The import dialog: the user chooses Markdown files, TextBundles and folders, sees every document
// that will be imported with its category, tags and number of local media, unticks what to leave
// out and confirms. The scan and the run work on background threads; progress shows as "n of m"
// and a run can be cancelled after the document in progress. Shown window-modal on the library
// window. Main thread only.
class QMRImportDocsToLibrary : public QDialog
{
    Q_OBJECT
public:
    explicit QMRImportDocsToLibrary(QWidget *parent = nullptr);
    ~QMRImportDocsToLibrary() override;

    // Registers the library window's import command: one dialog per window, made on first use.
    static void installInLibraryWindow();
    // Opens the dialog on the window for the target category (none: no target).
    static QMRImportDocsToLibrary *openOnWindow(QWidget *window, const QMRCatTreeItem::Ptr &target);

    // Where the import writes; by default the library window's library, store and sidebar tree.
    using EnvironmentProvider = std::function<ImportDocsEnvironment()>;
    void setEnvironmentProvider(EnvironmentProvider provider) { m_environmentProvider = std::move(provider); }
    // The open panels (tests replace them): each answers the chosen URLs, or none.
    using ChooseProvider = std::function<void(QWidget *parent, bool folder, std::function<void(QList<QUrl>)> chosen)>;
    void setChooseProvider(ChooseProvider provider) { m_chooseProvider = std::move(provider); }

    QMRCatTreeItem::Ptr importCatTreeItem;
    bool isAutoCategoriesAndTagsFiles() const { return m_options.isAutoCategoriesAndTagsFiles; }
    bool isUseFileNameAsDocTitle() const { return m_options.isUseFileNameAsDocTitle; }
    QString firstTopFolderName() const { return m_firstTopFolderName; }
    const QList<QMRImportDocsDataItem::Ptr> &listDataArr() const;
    // The result of the record's file: "Y", the reason, or empty.
    QString resultOfRecord(const QMRImportDocsDataItem &record) const;
    const ImportCategoryState &categoryState() const { return m_categoryState; }
    bool isScanning() const { return m_scanStop != nullptr; }
    bool isImporting() const { return m_runStop != nullptr; }

    // Back to the empty dialog (stops a running scan).
    void clearData();
    // Scans the chosen URLs on a background thread and lists the records (the open panels call it).
    void startScanWithURLs(const QList<QUrl> &urls);
    // The count text of the records to import.
    QString countWillImportFilesAndAttachments() const;
    // The category name shown for the root: the chosen category's, else the first folder's.
    QString theCurrentCatName() const;

    // Actions.
    void okAction();
    void closeAction();
    void chooseDocsToImportAction(bool folder);
    void changeIsAutoCatAndTagsFilesAction(bool on);
    void showErrorInfoAction(int row);

    QTableView *tableViewDocList() const { return m_table; }
    ImportDocsTableModel *model() const { return m_model; }
    QLabel *lbImportInfo() const { return m_lbImportInfo; }
    QPushButton *btnConfirmImport() const { return m_btnConfirm; }
    QPushButton *btnChooseFileORFolder() const { return m_btnChoose; }
    QPushButton *btnCancel() const { return m_btnCancel; }
    QCheckBox *cbIsAutoCategoriesDocs() const { return m_cbAuto; }
    QCheckBox *cbIsUseFileNameAsDocTitle() const { return m_cbFileName; }
    QProgressBar *progressBar() const { return m_progress; }

Q_SIGNALS:
    void scanFinished();
    void importFinished(int failures, bool cancelled);

protected:
    void reject() override;

private:
    void traslateUI();
    void showLoaddingPI();
    void hideLoaddingPIAndShowResult();
    void showProgress(qint64 done, qint64 total);
    void showProgressSoon(qint64 done, qint64 total);
    void hideProgress();
    void refreshCategoryColumn();
    void installErrorButtons();
    ImportDocsEnvironment environment() const;

    ImportDocsTableModel *m_model = nullptr;
    QSortFilterProxyModel *m_proxy = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_lbInfo = nullptr;
    QLabel *m_lbImportInfo = nullptr;
    QPushButton *m_btnChoose = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QPushButton *m_btnConfirm = nullptr;
    QCheckBox *m_cbAuto = nullptr;
    QCheckBox *m_cbFileName = nullptr;
    QProgressBar *m_progress = nullptr;
    QTimer *m_progressTimer = nullptr;
    std::pair<qint64, qint64> m_pendingProgress;

    ImportDocsOptions m_options;
    ImportCategoryState m_categoryState;
    QString m_firstTopFolderName;
    bool m_isDoImportedFiles = false;
    std::shared_ptr<std::atomic_bool> m_scanStop;
    std::shared_ptr<std::atomic_bool> m_runStop;
    quint64 m_scanGeneration = 0;
    qint64 m_runDone = 0;
    qint64 m_runTotal = 0;
    EnvironmentProvider m_environmentProvider;
    ChooseProvider m_chooseProvider;
};
