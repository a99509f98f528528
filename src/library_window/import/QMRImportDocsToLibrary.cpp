/*
 * Drives an import from choosing files to showing the outcome: a background scan fills the table
 * model with records, the user ticks them, and okAction() hands the ticked ones to ImportDocsRun,
 * whose callbacks write results back into the model. Scan and run each share an atomic stop flag
 * with the dialog, and a generation number lets the answers of a replaced scan be dropped.
 * Callbacks hold a QPointer, since the dialog may be gone when they arrive. Choosing, scanning and
 * clearing are refused during a run. Category state passes from one run to its retry until
 * clearData() resets it.
 */
#include "library_window/import/QMRImportDocsToLibrary.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/import/ImportDocsScan.h"
#include "library_window/import/ImportDocsTableModel.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "window/QMRWindow.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {

constexpr int kRowHeight = 24;
// The progress bar shows the latest count at most this often (ms).
constexpr int kProgressInterval = 16;
const char *const kDialogObjectName = "QMRImportDocsToLibrary";

// Returns at once; `chosen` is called later and only when the panel is accepted, so a cancelled
// choice calls nothing. The panel deletes itself on closing.
void defaultChoose(QWidget *parent, bool folder, std::function<void(QList<QUrl>)> chosen)
{
    auto *panel = new QFileDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setLabelText(QFileDialog::Accept, localizedString("OK"));
    panel->setWindowTitle(localizedString("ImportMarkdownFilesNotes"));
    panel->setOption(QFileDialog::DontUseNativeDialog, false);
    if (folder) {
        // A folder, or a TextBundle (itself a folder).
        panel->setFileMode(QFileDialog::Directory);
    } else {
        panel->setFileMode(QFileDialog::ExistingFiles);
        QStringList patterns;
        for (const QString &ext : QMRCommon::supportedDocumentExt())
            patterns.append(QStringLiteral("*.") + ext);
        panel->setNameFilter(QStringLiteral("%1 (%2)").arg(localizedString("Documents"), patterns.join(QLatin1Char(' '))));
    }
    QObject::connect(panel, &QFileDialog::accepted, panel, [panel, chosen] { chosen(panel->selectedUrls()); });
    panel->open();
}

} // namespace

QMRImportDocsToLibrary::QMRImportDocsToLibrary(QWidget *parent) : QDialog(parent)
{
    // openOnWindow() finds an existing dialog by this name.
    setObjectName(QLatin1String(kDialogObjectName));
    setWindowModality(Qt::WindowModal);
    resize(900, 520);

    m_model = new ImportDocsTableModel(this);
    // The proxy sorts, so a row of the view is not a row of the model: indexes taken from the view
    // have to be mapped to the source before a record is looked up.
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(ImportDocsTableModel::SortRole);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);

    m_lbInfo = new QLabel(this);
    m_lbInfo->setWordWrap(true);
    m_table = new QTableView(this);
    m_table->setModel(m_proxy);
    m_table->setSortingEnabled(true);
    // Enabling sorting sorts by the header's current column at once; column -1 goes back to the
    // order of the scan.
    m_table->sortByColumn(-1, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(ImportDocsTableModel::ColFileName, QHeaderView::Stretch);
    m_table->setColumnWidth(ImportDocsTableModel::ColIsImport, 90);

    m_cbAuto = new QCheckBox(this);
    m_cbAuto->setChecked(true);
    m_cbFileName = new QCheckBox(this);
    m_lbImportInfo = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setFormat(localizedString("%v of %m"));
    m_progress->setTextVisible(true);
    m_progress->hide();
    // The status row is as tall with the progress bar as without it: showing or hiding the bar
    // then leaves the list where it is, which would otherwise be laid out and drawn again whole
    // (thousands of rows' worth of a frame) as a run starts.
    m_lbImportInfo->setMinimumHeight(m_progress->sizeHint().height());
    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(true);
    m_progressTimer->setInterval(kProgressInterval);
    // A timeout may still come after the work has ended; without this test it would bring the
    // hidden bar back.
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        if (isScanning() || isImporting())
            showProgress(m_pendingProgress.first, m_pendingProgress.second);
    });

    m_btnChoose = new QPushButton(this);
    auto *menu = new QMenu(m_btnChoose);
    menu->addAction(localizedString("Choose Files…"), this, [this] { chooseDocsToImportAction(false); });
    menu->addAction(localizedString("Choose Folder…"), this, [this] { chooseDocsToImportAction(true); });
    m_btnChoose->setMenu(menu);
    m_btnCancel = new QPushButton(this);
    m_btnConfirm = new QPushButton(this);
    m_btnConfirm->setDefault(true);

    auto *options = new QHBoxLayout;
    options->addWidget(m_cbAuto);
    options->addWidget(m_cbFileName);
    options->addStretch();
    auto *status = new QHBoxLayout;
    status->addWidget(m_lbImportInfo, 1);
    status->addWidget(m_progress);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnChoose);
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnConfirm);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_lbInfo);
    layout->addWidget(m_table, 1);
    layout->addLayout(options);
    layout->addLayout(status);
    layout->addLayout(buttons);

    connect(m_btnCancel, &QPushButton::clicked, this, &QMRImportDocsToLibrary::closeAction);
    connect(m_btnConfirm, &QPushButton::clicked, this, &QMRImportDocsToLibrary::okAction);
    connect(m_cbAuto, &QCheckBox::toggled, this, &QMRImportDocsToLibrary::changeIsAutoCatAndTagsFilesAction);
    connect(m_cbFileName, &QCheckBox::toggled, this, [this](bool on) { m_options.isUseFileNameAsDocTitle = on; });

    traslateUI();
    m_btnConfirm->setEnabled(false);
    // The box was ticked before its signal was connected, so the option has to be set here by
    // hand.
    m_options.isAutoCategoriesAndTagsFiles = true;
    refreshCategoryColumn();
}

QMRImportDocsToLibrary::~QMRImportDocsToLibrary()
{
    // The scan holds its own reference to the flag, so the flag outlives the dialog and the scan
    // can still read it.
    if (m_scanStop)
        m_scanStop->store(true);
    if (m_runStop)
        m_runStop->store(true);
}

void QMRImportDocsToLibrary::installInLibraryWindow()
{
    LibraryWindowServices::shared().importToLibrary = [](QMRLibraryWindowController &window,
                                                         const QMRCatTreeItem::Ptr &target) {
        openOnWindow(window.window(), target);
    };
}

// Keeps one dialog per window, reused on the next call. While an import goes on the dialog is only
// shown again, with its target and list untouched; otherwise it takes the new target and starts
// empty. Without a window each call makes a new dialog.
QMRImportDocsToLibrary *QMRImportDocsToLibrary::openOnWindow(QWidget *window, const QMRCatTreeItem::Ptr &target)
{
    auto *dialog = window ? window->findChild<QMRImportDocsToLibrary *>(QLatin1String(kDialogObjectName),
                                                                        Qt::FindDirectChildrenOnly)
                          : nullptr;
    if (!dialog)
        dialog = new QMRImportDocsToLibrary(window);
    if (!dialog->isImporting()) {
        dialog->importCatTreeItem = target;
        dialog->clearData();
    }
    dialog->open();
    return dialog;
}

void QMRImportDocsToLibrary::traslateUI()
{
    setWindowTitle(localizedString("Choose files or folder to import..."));
    m_btnCancel->setText(localizedString("Cancel"));
    m_btnConfirm->setText(localizedString("Confirm import"));
    m_btnChoose->setText(localizedString("Choose files or folder to import..."));
    m_lbInfo->setText(localizedString("LibraryImportDocsInfo"));
    m_lbImportInfo->setText(localizedString("LibraryDocsWillImportNote"));
    m_cbAuto->setText(localizedString("LibraryAutoCategoriesImportedDocs"));
    m_cbFileName->setText(localizedString("LibraryImportDocsIsUseFileNameAsTitle"));
}

const QList<QMRImportDocsDataItem::Ptr> &QMRImportDocsToLibrary::listDataArr() const
{
    return m_model->records();
}

QString QMRImportDocsToLibrary::resultOfRecord(const QMRImportDocsDataItem &record) const
{
    return m_model->resultOf(record);
}

// A provider, when set, replaces everything. Otherwise the database and the folder are each taken
// from the window services if those supply them, else from the library helper.
ImportDocsEnvironment QMRImportDocsToLibrary::environment() const
{
    if (m_environmentProvider)
        return m_environmentProvider();
    ImportDocsEnvironment env;
    auto &services = LibraryWindowServices::shared();
    QMRLibraryHelper &helper = QMRLibraryHelper::shared();
    env.dbManager = services.dbManager ? services.dbManager() : helper.mainLibraryDBManager();
    env.libraryFolder = (services.libraryURL ? services.libraryURL() : helper.mainLibraryURL()).toLocalFile();
    env.treeRoot = LibraryTreeData::shared().root();
    return env;
}

// The tree item the dialog was opened on goes first; else the first chosen folder names the root.
// The name is empty when only files were chosen, and the category column then shows no parent.
QString QMRImportDocsToLibrary::theCurrentCatName() const
{
    if (importCatTreeItem)
        return importCatTreeItem->name;
    return m_firstTopFolderName;
}

void QMRImportDocsToLibrary::refreshCategoryColumn()
{
    m_model->setCategoryDisplay(theCurrentCatName(), m_options.isAutoCategoriesAndTagsFiles);
}

// Counts ticked records only: one with 3 images and 1 attachment and one with 2 images give 2
// files and 6 media.
QString QMRImportDocsToLibrary::countWillImportFilesAndAttachments() const
{
    qint64 files = 0;
    qint64 media = 0;
    for (const QMRImportDocsDataItem::Ptr &record : m_model->records()) {
        if (!record->isImport)
            continue;
        ++files;
        media += record->imagesAndAttachmentsCount();
    }
    return QStringLiteral("%1 %2").arg(localizedString("LibraryDocsWillImportNote"),
                                       localizedString("Files: %1, Images and Attachments: %2").arg(files).arg(media));
}

void QMRImportDocsToLibrary::clearData()
{
    if (isImporting())
        return;
    // Forgets the categories an earlier run made; they are kept only for a retry of the same list.
    m_categoryState = ImportCategoryState();
    m_isDoImportedFiles = false;
    m_lbImportInfo->clear();
    // The scan is asked to stop but not disowned: its generation stays current, so its last
    // callback still arrives and ends it.
    if (m_scanStop)
        m_scanStop->store(true);
    m_model->clearResults();
    m_model->setShowsResults(false);
    m_model->setRecords({});
    m_btnConfirm->setEnabled(false);
    m_btnChoose->setEnabled(true);
    // With a scan still winding down, its last callback hides the bar.
    if (!isScanning())
        hideProgress();
}

void QMRImportDocsToLibrary::closeAction()
{
    // A run cannot be dropped midway, so the dialog stays open and Cancel is disabled until the
    // finish callback enables it again.
    if (isImporting()) {
        // Stops after the document in progress; the list then shows what was imported.
        m_runStop->store(true);
        m_btnCancel->setEnabled(false);
        return;
    }
    clearData();
    // The base class is named because this class's own reject() leads back here and would recurse
    // without end.
    QDialog::reject();
}

// Escape and the window's close button come through here too, so they stop a run just as Cancel
// does.
void QMRImportDocsToLibrary::reject()
{
    closeAction();
}

void QMRImportDocsToLibrary::chooseDocsToImportAction(bool folder)
{
    if (isImporting())
        return;
    // The choice may be made long after this method has returned, when the dialog may no longer
    // exist.
    QPointer<QMRImportDocsToLibrary> self(this);
    const ChooseProvider choose = m_chooseProvider ? m_chooseProvider : ChooseProvider(defaultChoose);
    choose(this, folder, [self](const QList<QUrl> &urls) {
        if (self && !urls.isEmpty())
            self->startScanWithURLs(urls);
    });
}

void QMRImportDocsToLibrary::changeIsAutoCatAndTagsFilesAction(bool on)
{
    m_options.isAutoCategoriesAndTagsFiles = on;
    // Serves callers other than the check box. setChecked() emits toggled and enters this method
    // again, where the states now agree, so it goes no deeper.
    if (m_cbAuto->isChecked() != on)
        m_cbAuto->setChecked(on);
    refreshCategoryColumn();
}

// `row` is a row of the model, not of the sorted view. The run's message goes before the scan's.
void QMRImportDocsToLibrary::showErrorInfoAction(int row)
{
    const QMRImportDocsDataItem::Ptr record = m_model->recordAt(row);
    if (!record)
        return;
    const QString message = m_model->resultOf(*record).isEmpty() ? record->scanError : m_model->resultOf(*record);
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertInfo, this);
}

// Prepares the dialog for a new scan; startScanWithURLs() relies on it to have made the new stop
// flag.
void QMRImportDocsToLibrary::showLoaddingPI()
{
    m_firstTopFolderName.clear();
    if (m_scanStop)
        m_scanStop->store(true);
    // A new flag rather than the old one set back to false, which would set the stopped scan going
    // again.
    m_scanStop = std::make_shared<std::atomic_bool>(false);
    m_isDoImportedFiles = false;
    m_btnConfirm->setEnabled(false);
    // Rows are to appear in the order of the scan; sorting the proxy leaves the header's arrow
    // alone, so that is cleared separately.
    m_proxy->sort(-1);
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_model->clearResults();
    m_model->setShowsResults(false);
    m_model->setRecords({});
    m_lbImportInfo->setText(QStringLiteral("      %1").arg(localizedString("Statistics are in progress...")));
    // A range of 0 to 0 makes the bar a busy indicator until the first count arrives.
    showProgress(0, 0);
}

void QMRImportDocsToLibrary::hideLoaddingPIAndShowResult()
{
    m_lbImportInfo->setText(countWillImportFilesAndAttachments());
    hideProgress();
    refreshCategoryColumn();
    // Follows the list, not the ticks: with nothing ticked okAction() returns without a run.
    m_btnConfirm->setEnabled(!m_model->records().isEmpty());
}

void QMRImportDocsToLibrary::showProgress(qint64 done, qint64 total)
{
    m_progress->setRange(0, int(total));
    m_progress->setValue(int(done));
    m_progress->show();
}

void QMRImportDocsToLibrary::showProgressSoon(qint64 done, qint64 total)
{
    // A progress bar whose text changes paints at once: results come by the thousand, so the bar
    // takes the latest count once per frame rather than once per result.
    m_pendingProgress = {done, total};
    // A timer already running is not restarted: with results less than 16 ms apart, restarting
    // would put the update off again and again.
    if (!m_progressTimer->isActive())
        m_progressTimer->start();
}

void QMRImportDocsToLibrary::hideProgress()
{
    // A pending timeout would otherwise still be due after the bar is hidden.
    m_progressTimer->stop();
    m_progress->hide();
}

void QMRImportDocsToLibrary::startScanWithURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty() || isImporting())
        return;
    showLoaddingPI();
    // Raised for each scan and compared in the callbacks: once a second scan has made it 2,
    // whatever the first one still posts is ignored.
    const quint64 generation = ++m_scanGeneration;
    // The thread gets its own pointer, because m_scanStop may be replaced or cleared while the
    // scan still reads the flag.
    const std::shared_ptr<std::atomic_bool> stop = m_scanStop;
    QPointer<QMRImportDocsToLibrary> self(this);
    Dispatch::globalAsync([self, urls, stop, generation] {
        const auto progress = [self, generation](qint64 done, qint64 total) {
            // Limits the calls posted to the main thread: of 60 records, the counts 25, 50 and 60
            // get through.
            if (done % 25 != 0 && done != total)
                return;
            // The dialog is looked at only on the main thread, where it lives and is destroyed;
            // the scanning thread just carries the pointer.
            Dispatch::mainAsync([self, generation, done, total] {
                if (self && self->m_scanGeneration == generation && self->isScanning())
                    self->showProgressSoon(done, total);
            });
        };
        ImportDocsScan::Result result = ImportDocsScan::fetchImportDocsDataWithURLs(urls, *stop, progress);
        Dispatch::mainAsync([self, generation, result = std::move(result)] {
            // A replaced scan leaves before touching m_scanStop, which by then belongs to the
            // newer scan.
            if (!self || self->m_scanGeneration != generation)
                return;
            // A scan stopped by clearing still lists the records it had made.
            self->m_scanStop = nullptr;
            self->m_firstTopFolderName = result.firstTopFolderName;
            // The category column takes the first folder's name before the rows come, so the
            // list is built once.
            self->refreshCategoryColumn();
            self->m_model->setRecords(self->m_model->records() + result.records);
            self->hideLoaddingPIAndShowResult();
            // Emitted last, when list, label and buttons are already in their final state.
            Q_EMIT self->scanFinished();
        });
    });
}

void QMRImportDocsToLibrary::okAction()
{
    if (isImporting() || isScanning())
        return;
    // Ticked records without success: after a run with errors or a cancel, confirming again takes
    // up the failed and unreached ones and does not import the others twice.
    QList<QMRImportDocsDataItem::Ptr> pending;
    for (const QMRImportDocsDataItem::Ptr &record : m_model->records())
        if (record->isImport && m_model->resultOf(*record) != ImportDocsRun::kImportedResult)
            pending.append(record);
    if (pending.isEmpty())
        return;

    m_btnChoose->setEnabled(false);
    m_btnConfirm->setEnabled(false);
    m_btnCancel->setEnabled(true);
    // The run works on the records picked above, so ticks must not change under it; the finish
    // callback unlocks them.
    m_model->setLocked(true);
    m_isDoImportedFiles = true;

    ImportDocsRun::RunRequest request;
    request.options = m_options;
    request.env = environment();
    request.chosenCategory = importCatTreeItem;
    request.firstTopFolderName = m_firstTopFolderName;
    request.categoryState = m_categoryState;

    // Made before the start, since closeAction() sets this flag to stop the run.
    m_runStop = std::make_shared<std::atomic_bool>(false);
    m_runDone = 0;
    m_runTotal = pending.size();
    showProgress(0, m_runTotal);
    QPointer<QMRImportDocsToLibrary> self(this);
    // Both callbacks change the model and widgets directly, so they have to be called on the main
    // thread.
    ImportDocsRun::start(
        pending, request, m_runStop,
        [self](const QMRImportDocsDataItem::Ptr &record, const QString &result) {
            if (!self)
                return;
            // In a retry the rows already show results, so this one appears at once; in a first
            // run it stays hidden until the end.
            self->m_model->setResult(record, result);
            self->showProgressSoon(++self->m_runDone, self->m_runTotal);
        },
        [self](int failures, bool cancelled, const ImportCategoryState &state) {
            if (!self)
                return;
            // Categories made stay recorded for a retry.
            self->m_categoryState = state;
            // Has to come before clearData() below, which returns at once while an import counts
            // as running.
            self->m_runStop = nullptr;
            self->m_model->setLocked(false);
            self->m_btnChoose->setEnabled(true);
            self->m_btnConfirm->setEnabled(true);
            self->m_btnCancel->setEnabled(true);
            self->hideProgress();
            // The dialog closes only when everything went in. After a cancel it stays open to show
            // what was imported, without the error alert.
            if (failures == 0 && !cancelled) {
                self->clearData();
                self->QDialog::accept();
            } else {
                // Must come before the buttons: while results are hidden, ResultRole is empty and
                // installErrorButtons() would find no failed row.
                self->m_model->setShowsResults(true);
                self->installErrorButtons();
                if (!cancelled)
                    QMRCommon::showAlertWithMessage(
                        localizedString("Some errors occurred during import, please check the list for details."),
                        QMRCommon::AlertError, self);
            }
            Q_EMIT self->importFinished(failures, cancelled);
        });
}

// Puts a button with the message on each failed row, walking the rows of the proxy because the
// table is built on its indexes.
void QMRImportDocsToLibrary::installErrorButtons()
{
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        const QModelIndex proxyIndex = m_proxy->index(row, ImportDocsTableModel::ColIsImport);
        const QString result = proxyIndex.data(ImportDocsTableModel::ResultRole).toString();
        if (result.isEmpty() || result == ImportDocsRun::kImportedResult) {
            // Takes away the button a failed earlier run left on a row that has since been
            // imported.
            m_table->setIndexWidget(proxyIndex, nullptr);
            continue;
        }
        auto *button = new QPushButton(localizedString("Error"));
        button->setToolTip(result);
        // A persistent index of the model follows its record when the user sorts the table, and
        // turns invalid when the list is replaced, which the click handler checks.
        const QPersistentModelIndex source = m_proxy->mapToSource(proxyIndex);
        connect(button, &QPushButton::clicked, this, [this, source] {
            if (source.isValid())
                showErrorInfoAction(source.row());
        });
        // The view takes ownership of the button and removes one set there before.
        m_table->setIndexWidget(proxyIndex, button);
    }
}
