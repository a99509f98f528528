/*
 * Builds the dialog and drives its cycle of scanning, listing and deleting. setupClearURL() stores
 * the folder and source root and starts doClearAction(), which takes a new scan number, runs the
 * scanner in the background and posts the result to showResult() on the main thread. A result
 * whose number is still current becomes m_contentLists, from which reloadTable() builds the rows.
 * Row and list index are the same, which is how deleteSelectionAction() gets from ticks to files.
 * A delete ends by scheduling another doClearAction(), so the table is refilled from disk rather
 * than edited in place.
 */
#include "external/cleaner/QMRClearUnReferenceImagesWindowController.h"

#include "external/cleaner/QMRUnreferencedImageScanner.h"
#include "foundation/helpers/QMRCommon.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using velto::platform::Dispatch;
using velto::platform::Files;
using velto::platform::localizedString;

QMRClearUnReferenceImagesWindowController::QMRClearUnReferenceImagesWindowController(QWidget *parent)
    : QDialog(parent)
{
    // Blocks the parent window while the dialog is open; unrelated top-level windows stay usable.
    setWindowModality(Qt::WindowModal);
    resize(640, 480);
    auto *layout = new QVBoxLayout(this);
    auto *info = new QLabel(localizedString("External/Clear/traninfoMsg"), this);
    info->setObjectName(QStringLiteral("traninfoMsg"));
    info->setWordWrap(true);
    layout->addWidget(info);
    m_tableView = new QTableWidget(0, 3, this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->horizontalHeader()->setVisible(false);
    m_tableView->verticalHeader()->setVisible(false);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setColumnWidth(0, 28);
    m_tableView->setColumnWidth(1, 64);
    m_tableView->setIconSize(QSize(60, 60));
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tableView, 1);
    auto *status = new QHBoxLayout;
    m_lbMsg = new QLabel(this);
    m_lbMsg->setObjectName(QStringLiteral("lbMsg"));
    m_lbMsg->setWordWrap(true);
    status->addWidget(m_lbMsg, 1);
    m_progressIndicator = new QProgressBar(this);
    // A range of 0 to 0 puts the bar in Qt's busy state, since the scanner reports no progress
    // while it runs.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setVisible(false);
    m_progressIndicator->setMaximumWidth(80);
    status->addWidget(m_progressIndicator);
    layout->addLayout(status);
    auto *buttons = new QHBoxLayout;
    m_selectAll = new QPushButton(localizedString("External/Clear/transelectAll"), this);
    m_inverseSelection = new QPushButton(localizedString("External/Clear/traninverseSelection"), this);
    m_deleteSelection = new QPushButton(localizedString("External/Clear/trandelSelection"), this);
    m_closeBtn = new QPushButton(localizedString("Publish/tranClose"), this);
    for (QPushButton *button : {m_selectAll, m_inverseSelection, m_deleteSelection})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(m_closeBtn);
    layout->addLayout(buttons);
    connect(m_selectAll, &QPushButton::clicked, this, &QMRClearUnReferenceImagesWindowController::selectAllAction);
    connect(m_inverseSelection, &QPushButton::clicked, this,
            &QMRClearUnReferenceImagesWindowController::inverseSelectionAction);
    connect(m_deleteSelection, &QPushButton::clicked, this,
            &QMRClearUnReferenceImagesWindowController::deleteSelectionAction);
    connect(m_closeBtn, &QPushButton::clicked, this, &QMRClearUnReferenceImagesWindowController::closeAction);
}

QMRClearUnReferenceImagesWindowController::~QMRClearUnReferenceImagesWindowController() = default;

// Starts a scan at once, so a provider given later through setOpenTextsProvider() misses this
// first scan. With an empty sourceRoot the scanner looks for documents in the folder itself.
void QMRClearUnReferenceImagesWindowController::setupClearURL(const QUrl &url, const QString &sourceRoot)
{
    m_clearURL = url;
    m_sourceRoot = sourceRoot;
    doClearAction();
}

QString QMRClearUnReferenceImagesWindowController::messageText() const
{
    return m_lbMsg->text();
}

void QMRClearUnReferenceImagesWindowController::doClearAction()
{
    // Taking the number first invalidates whatever is in flight, even when the branch below
    // returns early. If scan 4 is running and this makes 5, showResult() drops the result of 4,
    // and late thumbnails of 4 are dropped too.
    const quint64 scanNumber = ++m_scanNumber;
    m_contentLists.clear();
    // A URL that is not a local file gives an empty list and no message, but scanFinished() is
    // still emitted, so a listener is not left waiting.
    if (!m_clearURL.isLocalFile()) {
        m_scanning = false;
        m_lbMsg->clear();
        m_progressIndicator->setVisible(false);
        reloadTable();
        Q_EMIT scanFinished();
        return;
    }
    const QString folder = QDir::cleanPath(m_clearURL.toLocalFile());
    m_lbMsg->setText(localizedString("Searching Folder \"%@\"...").replace(QStringLiteral("%@"), QFileInfo(folder).fileName()));
    m_progressIndicator->setVisible(true);
    m_scanning = true;
    // The list was cleared above, so this empties the table and no old row can be ticked during
    // the scan.
    reloadTable();
    // The open texts are fetched here on the main thread and captured by value like the paths, so
    // the scan itself reads no member of the dialog.
    const QStringList openTexts = m_openTexts ? m_openTexts() : QStringList();
    const QString root = m_sourceRoot;
    QPointer<QMRClearUnReferenceImagesWindowController> self(this);
    Dispatch::globalAsync([self, scanNumber, folder, root, openTexts] {
        const auto result = QMRUnreferencedImageScanner::scan(folder, root, openTexts);
        // The dialog may be destroyed during the scan; its QPointer is then null and the result is
        // dropped.
        Dispatch::mainAsync([self, scanNumber, result] {
            if (self)
                self->showResult(scanNumber, result.items, result.documentCount);
        });
    });
}

// Last step of a scan. With the folder "Notes" and 3 items the untranslated message reads: In
// Folder "Notes", Found 3 Unreference Images. A documentCount of 0 adds a sentence, because the
// scanner then lists every image it found.
void QMRClearUnReferenceImagesWindowController::showResult(quint64 scanNumber, const QList<QMRLibraryMediaItem> &items,
                                                           int documentCount)
{
    // A scan that a newer one replaced hands in nothing.
    if (scanNumber != m_scanNumber)
        return;
    m_scanning = false;
    m_contentLists = items;
    const QString folderName = QFileInfo(QDir::cleanPath(m_clearURL.toLocalFile())).fileName();
    QString message = localizedString("In Folder \"%@\", Found %ld Unreference Images.");
    message.replace(QStringLiteral("%@"), folderName).replace(QStringLiteral("%ld"), QString::number(items.size()));
    if (documentCount == 0)
        message += u' ' + localizedString("No documents were found, so no image is referenced.");
    m_lbMsg->setText(message);
    m_progressIndicator->setVisible(false);
    reloadTable();
    Q_EMIT scanFinished();
}

// Makes one row per item, in list order and unticked. Sorting the table or adding other rows would
// break the match between row and list index that deletion depends on.
void QMRClearUnReferenceImagesWindowController::reloadTable()
{
    m_tableView->clearContents();
    m_tableView->setRowCount(int(m_contentLists.size()));
    for (int row = 0; row < m_contentLists.size(); ++row) {
        const QMRLibraryMediaItem &item = m_contentLists.at(row);
        auto *check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        check->setCheckState(Qt::Unchecked);
        m_tableView->setItem(row, 0, check);
        auto *image = new QTableWidgetItem;
        image->setFlags(Qt::ItemIsEnabled);
        m_tableView->setItem(row, 1, image);
        auto *name = new QTableWidgetItem(item.fileName);
        name->setFlags(Qt::ItemIsEnabled);
        name->setToolTip(item.realPath);
        m_tableView->setItem(row, 2, name);
        m_tableView->setRowHeight(row, 64);
    }
    // Thumbnails are made off the main thread and set when the row still shows the same file.
    const quint64 scanNumber = m_scanNumber;
    // The worker gets its own copy, as m_contentLists may be replaced while thumbnails are still
    // being made.
    const QList<QMRLibraryMediaItem> items = m_contentLists;
    if (items.isEmpty())
        return;
    QPointer<QMRClearUnReferenceImagesWindowController> self(this);
    Dispatch::globalAsync([self, scanNumber, items] {
        for (int row = 0; row < items.size(); ++row) {
            QMRLibraryMediaItem item = items.at(row);
            const QImage image = item.displayImage();
            // Icons arrive one at a time. The QImage can be made in the worker, but QPixmap
            // belongs to the GUI thread and is therefore created in this callback.
            Dispatch::mainAsync([self, scanNumber, row, image] {
                if (!self || scanNumber != self->m_scanNumber || row >= self->m_tableView->rowCount())
                    return;
                if (QTableWidgetItem *cell = self->m_tableView->item(row, 1))
                    cell->setIcon(QIcon(QPixmap::fromImage(image)));
            });
            if (!self)
                return;
        }
    });
}

// A row without a cell, such as one out of range, is ignored here and reads as unticked in
// isChecked().
void QMRClearUnReferenceImagesWindowController::setChecked(int row, bool on)
{
    if (QTableWidgetItem *cell = m_tableView->item(row, 0))
        cell->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

bool QMRClearUnReferenceImagesWindowController::isChecked(int row) const
{
    const QTableWidgetItem *cell = m_tableView->item(row, 0);
    return cell && cell->checkState() == Qt::Checked;
}

void QMRClearUnReferenceImagesWindowController::selectAllAction()
{
    for (int row = 0; row < m_tableView->rowCount(); ++row)
        setChecked(row, true);
}

void QMRClearUnReferenceImagesWindowController::inverseSelectionAction()
{
    for (int row = 0; row < m_tableView->rowCount(); ++row)
        setChecked(row, !isChecked(row));
}

void QMRClearUnReferenceImagesWindowController::deleteSelectionAction()
{
    // During a scan the list is empty and about to be replaced, so there is nothing to delete.
    if (m_scanning || !m_clearURL.isLocalFile())
        return;
    const QString folder = QDir::cleanPath(m_clearURL.toLocalFile());
    QList<QMRLibraryMediaItem> ticked;
    for (int row = 0; row < m_tableView->rowCount() && row < m_contentLists.size(); ++row)
        if (isChecked(row))
            ticked.append(m_contentLists.at(row));
    // With nothing ticked the button acts as a refresh.
    if (ticked.isEmpty()) {
        doClearAction();
        return;
    }
    // A fresh read decides: a file named since the list was made, or replaced by another, stays.
    const QStringList openTexts = m_openTexts ? m_openTexts() : QStringList();
    // Runs on the main thread, so the dialog does not respond until the folder and documents have
    // been read again.
    const auto fresh = QMRUnreferencedImageScanner::scan(folder, m_sourceRoot, openTexts);
    QStringList skipped;
    QStringList failed;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    for (const QMRLibraryMediaItem &item : std::as_const(ticked)) {
        const auto attributes = Files::attributes(item.realPath);
        const QString canonical = QFileInfo(item.realPath).canonicalFilePath();
        // Size and inode must both equal those recorded in the item; an item lacking either fails,
        // and the order of the tests keeps the optionals from being dereferenced when empty. The
        // added slash keeps siblings out: for the folder /a/img, /a/img/x.png passes and
        // /a/img2/x.png does not. Canonical paths resolve links, so a parent folder swapped for a
        // link to elsewhere fails as well.
        bool still = attributes && !attributes->isSymLink && !attributes->isFolder && item.fileSize
                  && item.systemFileNumber && attributes->size == *item.fileSize
                  && attributes->inode == *item.systemFileNumber && canonical.startsWith(canonicalFolder + u'/');
        // An unchanged file must also be in the fresh result, which leaves out images mentioned by
        // now. If some document could not be read, that result is empty and every ticked file is
        // kept.
        if (still) {
            still = std::any_of(fresh.items.cbegin(), fresh.items.cend(),
                                [&](const QMRLibraryMediaItem &other) { return other.realPath == item.realPath; });
        }
        if (!still) {
            skipped.append(item.fileName);
            continue;
        }
        // A failed move does not stop the loop; its error joins the single message shown at the
        // end.
        const auto outcome = Files::moveToTrash(item.realPath);
        if (!outcome)
            failed.append(item.fileName + QStringLiteral(": ") + outcome.error());
    }
    QString message;
    if (!skipped.isEmpty())
        message += localizedString("These files changed or are referenced now and were kept:") + u'\n'
                 + skipped.join(u'\n');
    if (!failed.isEmpty()) {
        if (!message.isEmpty())
            message += QStringLiteral("\n\n");
        message += localizedString("These files could not be moved to the Trash:") + u'\n' + failed.join(u'\n');
    }
    if (!message.isEmpty())
        QMRCommon::showAlertWithMessage(message, 1, this);
    // The rescan follows whether or not moves failed; the QPointer covers a dialog destroyed
    // during the half second.
    QPointer<QMRClearUnReferenceImagesWindowController> self(this);
    Dispatch::mainAfter(500, [self] {
        if (self)
            self->doClearAction();
    });
}

void QMRClearUnReferenceImagesWindowController::closeAction()
{
    // Ends the dialog with 0, the value of QDialog::Rejected. A running scan is not cancelled.
    done(0);
}
