// Following the document's file on disk: the baseline of its date and size, the debounced check
// every outside-change signal ends in, reloads, moves, deletions and the conflict between an
// outside change and unsaved edits.

#include "editor/document/DocumentPrompts.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/document/QMRZNDocumentWatcher.h"
#include "foundation/data/QMRData.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"
#include "platform/Localization.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>

#include <utility>

#include <execinfo.h>

#include <algorithm>

// Category for both logging helpers at the end of the file. Their info lines also depend on
// enableChangeDetectionLogging, so turning on the category alone prints nothing.
Q_LOGGING_CATEGORY(lcDocument, "velto.document")

using velto::platform::Dispatch;
using velto::platform::Files;
using velto::platform::RegularFiles;

namespace {

// Milliseconds are kept in the log text because the date comparison works in milliseconds; with
// whole seconds, two dates that count as different could print the same.
QString describe(const QDateTime &date)
{
    return date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("(null)");
}

QString describe(const std::optional<qint64> &size)
{
    return size ? QString::number(*size) : QStringLiteral("(null)");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Disk facts

void QMRZNDocument::qmr_fetchDiskMetadataForURL(const QUrl &url, QDateTime *modificationDate, std::optional<qint64> *fileSize)
{
    *modificationDate = QDateTime();
    *fileSize = std::nullopt;
    // The outputs are cleared before this test, so callers read an invalid date as "nothing on
    // disk to compare with". That covers a URL that is not local as well as a missing file.
    if (!url.isLocalFile())
        return;
    // A fresh stat of the resolved file every time: cached answers would hide a change.
    QFileInfo info(url.toLocalFile());
    info.setCaching(false);
    if (!info.exists())
        return;
    *modificationDate = info.lastModified();
    *fileSize = info.size();
}

// Sets what later checks compare the disk against. If the file gives no date, the fallback is
// taken even when it is null, and a null baseline date means the next check adopts the disk facts
// instead of reloading. A size that cannot be read leaves the previous one in place.
void QMRZNDocument::qmr_captureBaselineMetadataFromURL(const QUrl &url, const QDateTime &fallbackDate)
{
    QDateTime date;
    std::optional<qint64> size;
    qmr_fetchDiskMetadataForURL(url, &date, &size);
    m_saveDocDate = date.isValid() ? date : fallbackDate;
    if (size)
        m_saveDocFileSize = size;
    if (url.isLocalFile()) {
        // The canonical path follows symbolic links, so the inode is that of the real file. It
        // comes back empty when the file does not exist, hence the plain path as second choice. If
        // no attributes can be had, the old inode stays, and movedFilePath() can still search for
        // it.
        const QString resolved = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (const auto attributes = Files::attributes(resolved.isEmpty() ? url.toLocalFile() : resolved))
            m_baselineInode = attributes->inode;
    }
}

// A folder counts as the document's file only for a text bundle. If a folder takes the place of a
// plain text file, the file is treated as gone. URLs that are not local count as not existing.
bool QMRZNDocument::qmr_fileExistsAtURL(const QUrl &url) const
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists())
        return false;
    return !info.isDir() || isTextBundleDocument();
}

// Used before a save, with the same thresholds as reloadFromDiskIfNeeded(). The date has to be
// later than the baseline by more than the tolerance; failing that, a different size is enough.
// With no valid date on either side there is nothing to compare and the answer is "no difference".
bool QMRZNDocument::diskDiffersFromBaseline(const QUrl &url) const
{
    QDateTime diskDate;
    std::optional<qint64> diskSize;
    qmr_fetchDiskMetadataForURL(url, &diskDate, &diskSize);
    if (!diskDate.isValid() || !m_saveDocDate.isValid())
        return false;
    // The tolerance is at least 10 ms, even if it is set to zero. With that floor, a disk date 10
    // ms after the baseline still matches, while 11 ms counts as a change.
    const double tolerance = std::max(modificationDateTolerance, 0.01);
    if (m_saveDocDate.msecsTo(diskDate) > qint64(tolerance * 1000))
        return true;
    return diskSize && m_saveDocFileSize && *diskSize != *m_saveDocFileSize;
}

// ---------------------------------------------------------------------------------------------
// The debounced check

void QMRZNDocument::qmr_scheduleDebouncedReload()
{
    // Signals during an own save or a running reload are dropped here, before a timer exists,
    // since they may come from the document's own work on the file.
    if (m_isSavingInternally || m_isReloading || m_fileURL.isEmpty())
        return;
    velto::platform::TimerDriver &timers = m_env.timers();
    // Each new signal cancels the waiting timer and starts the delay again, so a burst of signals
    // ends in one check after the last of them. The delay has a floor of 50 ms.
    if (m_pendingReloadTimer)
        timers.cancel(m_pendingReloadTimer);
    const qint64 delayMs = qint64(std::max(reloadDebounceInterval, 0.05) * 1000);
    // The timer can outlive the document. The weak token is tested before anything is touched
    // through this.
    std::weak_ptr<int> alive = m_alive;
    m_pendingReloadTimer = timers.schedule(delayMs, [this, alive] {
        if (!alive.lock())
            return;
        // Zero stands for "no timer waiting". It is reset before the check so that a later signal
        // or close() does not cancel a timer that has already fired.
        m_pendingReloadTimer = 0;
        reloadFromDiskIfNeeded();
    });
}

// Decides what an outside change means, in a fixed order: file gone or moved, file back again, no
// baseline yet, nothing changed, unsaved edits, cooldown, and last the reload itself. Each earlier
// case returns, so the reload is reached only with a readable file that differs and a document
// without unsaved changes.
void QMRZNDocument::reloadFromDiskIfNeeded()
{
    // Tested again although scheduling tested it too: a save or a reload may have begun while the
    // timer was waiting.
    if (m_isSavingInternally || m_isReloading || m_fileURL.isEmpty())
        return;
    if (!qmr_fileExistsAtURL(m_fileURL)) {
        // Also for an edited document: its user must learn that the file is gone.
        if (const std::optional<QString> moved = movedFilePath())
            qmr_handleExternalMoveToURL(QUrl::fromLocalFile(*moved));
        else
            qmr_handleExternalDeletion();
        return;
    }
    // The file is back at its path. The flag has to be cleared first, because
    // qmr_registerWithWatcherIfNeeded() refuses a document marked as missing.
    if (m_isMissingOnDisk) {
        m_isMissingOnDisk = false;
        qmr_registerWithWatcherIfNeeded();
    }
    QDateTime diskDate;
    std::optional<qint64> diskSize;
    qmr_fetchDiskMetadataForURL(m_fileURL, &diskDate, &diskSize);
    if (!diskDate.isValid())
        return;
    // Without a baseline there is no telling whether the file changed, so the present facts become
    // the baseline and the text stays as it is.
    if (!m_saveDocDate.isValid()) {
        m_saveDocDate = diskDate;
        m_saveDocFileSize = diskSize;
        return;
    }
    const double tolerance = std::max(modificationDateTolerance, 0.01);
    const bool dateChanged = m_saveDocDate.msecsTo(diskDate) > qint64(tolerance * 1000);
    const bool sizeChanged = diskSize && m_saveDocFileSize && *diskSize != *m_saveDocFileSize;
    if (!dateChanged && !sizeChanged)
        return;
    if (qmr_hasUnsavedLocalChanges()) {
        // Neither text is replaced: the user chooses at the next save. The baseline stays, so
        // that save sees the difference.
        noteConflict();
        return;
    }
    const QDateTime now = m_env.timers().clock().now();
    // An equal size within the cooldown is the doubtful case; a different size goes straight on to
    // the reload. The test applies only once a reload has completed, because the date is invalid
    // until then.
    if (m_lastReloadCompletedDate.isValid() && diskSize && m_saveDocFileSize && *diskSize == *m_saveDocFileSize) {
        const double elapsed = m_lastReloadCompletedDate.msecsTo(now) / 1000.0;
        if (elapsed < std::max(reloadCooldownInterval, 0.0)) {
            // Likely the echo of the write just loaded, but it may be a second write of the same
            // size: look again once the cooldown is over instead of taking the date as seen.
            qmr_log(QStringLiteral("Within reload cooldown (%1s) with identical file size; checking again later.")
                        .arg(elapsed, 0, 'f', 3));
            scheduleCooldownRecheck(elapsed);
            return;
        }
    }
    qmr_log(QStringLiteral("Change detected (dateChanged=%1, sizeChanged=%2). diskDate=%3, savedDate=%4, diskSize=%5, savedSize=%6")
                .arg(int(dateChanged))
                .arg(int(sizeChanged))
                .arg(describe(diskDate), describe(m_saveDocDate), describe(diskSize), describe(m_saveDocFileSize)));
    // Set before observers are told, so a revertToContentsOfURL() called from one of them goes
    // directly to performRevert() and does not post a second round of notifications. It also keeps
    // file signals during the read from scheduling another check.
    m_isReloading = true;
    post(QMRZNDocumentWillReloadFromDiskNotification);
    qmr_log(QStringLiteral("post QMRZNDocumentWillReloadFromDiskNotification:%1").arg(m_fileURL.toLocalFile()));
    // A copy, because performRevert() calls setFileURL() and the same URL is still needed for the
    // baseline and the messages afterwards.
    const QUrl url = m_fileURL;
    DocumentError error;
    const bool reloaded = performRevert(url, m_fileType, &error);
    m_isReloading = false;
    if (reloaded) {
        // The cooldown runs from the end of the reload, not its start, so a slow read does not use
        // it up. The date found before the reload serves as fallback if the file cannot be
        // examined now.
        m_lastReloadCompletedDate = m_env.timers().clock().now();
        qmr_captureBaselineMetadataFromURL(url, diskDate);
        qmr_log(QStringLiteral("Reload succeeded. Updated baseline date=%1, size=%2").arg(describe(m_saveDocDate), describe(m_saveDocFileSize)));
        std::weak_ptr<int> alive = m_alive;
        // Observers hear of the finished reload in a later turn of the main queue, after this
        // method has returned. The failure notice below is posted at once.
        Dispatch::mainAsync([this, alive] {
            if (alive.lock())
                post(QMRZNDocumentDidReloadFromDiskNotification);
        });
    } else {
        // With the old baseline in place the file still counts as changed, so the next signal
        // tries the reload again.
        qmr_log(QStringLiteral("Reload failed (baseline NOT advanced): %1").arg(error.localizedDescription));
        post(QMRZNDocumentReloadDidFailNotification,
             {{QStringLiteral("message"),
               velto::platform::localizedString("The file “%1” changed on disk but could not be read again: %2 Your text is unchanged.")
                   .arg(QFileInfo(url.toLocalFile()).fileName(), error.localizedDescription)}});
    }
}

// Sets one more look for just after the cooldown. The extra 10 ms puts it past the end rather than
// on it: with a cooldown of 1 s and 0.25 s elapsed, it fires after 760 ms. It then goes through
// the debounced path, which adds its own delay and guards.
void QMRZNDocument::scheduleCooldownRecheck(double elapsedSeconds)
{
    velto::platform::TimerDriver &timers = m_env.timers();
    if (m_cooldownRecheckTimer)
        timers.cancel(m_cooldownRecheckTimer);
    const qint64 delayMs = qint64((std::max(reloadCooldownInterval, 0.0) - elapsedSeconds) * 1000) + 10;
    std::weak_ptr<int> alive = m_alive;
    m_cooldownRecheckTimer = timers.schedule(std::max<qint64>(delayMs, 10), [this, alive] {
        if (!alive.lock())
            return;
        m_cooldownRecheckTimer = 0;
        qmr_scheduleDebouncedReload();
    });
}

// Tells the user once per state of the file. If the check has reported a conflict and a save then
// finds the same date and size on disk, nothing is posted; if another program writes again and
// either value differs, the notice is repeated.
void QMRZNDocument::noteConflict()
{
    QDateTime diskDate;
    std::optional<qint64> diskSize;
    qmr_fetchDiskMetadataForURL(m_fileURL, &diskDate, &diskSize);
    if (m_hasConflict && diskDate == m_conflictDiskDate && diskSize == m_conflictDiskSize)
        return;
    m_hasConflict = true;
    m_conflictDiskDate = diskDate;
    m_conflictDiskSize = diskSize;
    qmr_log(QStringLiteral("Outside change while the document has unsaved edits; nothing reloaded."));
    post(QMRZNDocumentDidDetectConflictNotification,
         {{QStringLiteral("message"),
           velto::platform::localizedString("“%1” was changed by another program while you have unsaved changes. "
                                            "When you save, you can keep your text or take the one on disk; both are kept.")
               .arg(QFileInfo(m_fileURL.toLocalFile()).fileName())}});
}

// ---------------------------------------------------------------------------------------------
// Reverting

bool QMRZNDocument::performRevert(const QUrl &url, const QString &typeName, DocumentError *error)
{
    // Read first, replace after: a failed read leaves the text, the package and the file facts
    // as they were.
    const QString path = url.toLocalFile();
    // The disk has a say besides the type name: a folder is read as a package even if the type is
    // a plain one, and it is then passed on under the text bundle type.
    const bool isPackage = isTextBundleDocumentWithTypeName(typeName) || QFileInfo(path).isDir();
    TextBundlePackage::Ptr package;
    QByteArray data;
    if (isPackage) {
        QString reason;
        const auto read = TextBundlePackage::readFromFolder(path, &reason);
        if (!read) {
            *error = DocumentError::cocoa(DocumentError::kFileReadCorruptFileError, reason);
            return false;
        }
        package = *read;
    } else {
        QString reason;
        std::optional<QByteArray> read = RegularFiles::read(path, &reason);
        if (!read) {
            *error = DocumentError::cocoa(DocumentError::kFileReadCorruptFileError, reason);
            return false;
        }
        data = std::move(*read);
    }
    // Decoding is tried here only to learn whether it works, while nothing has been replaced yet.
    // Past this point the document's URL changes, so bytes that are not readable text have to be
    // turned away first.
    if (!package && !DocumentTextCodec::decode(data)) {
        *error = DocumentError::cannotOpen();
        return false;
    }
    setFileURL(url);
    return readFromFileWrapper(package, data, isPackage ? QString::fromLatin1(kTextBundleTypeName) : typeName, error);
}

// Reverts on request, where reloadFromDiskIfNeeded() acts on disk changes. Unsaved edits do not
// stop it, but they are first stored as a version, and the revert is refused if that fails.
bool QMRZNDocument::revertToContentsOfURL(const QUrl &url, const QString &typeName, DocumentError *error)
{
    DocumentError ignored;
    if (!error)
        error = &ignored;
    // Reached when an observer of a running reload asks for a revert. That reload has its own
    // notifications and baseline update, so only the reading is done here.
    if (m_isReloading)
        return performRevert(url, typeName, error);
    // A cooldown of zero or less becomes 0.8 s here, whereas the automatic check takes it as no
    // cooldown at all.
    const double cooldown = reloadCooldownInterval > 0 ? reloadCooldownInterval : 0.8;
    const QDateTime now = m_env.timers().clock().now();
    if (m_lastReloadCompletedDate.isValid()) {
        const double elapsed = m_lastReloadCompletedDate.msecsTo(now) / 1000.0;
        if (elapsed < cooldown) {
            qmr_log(QStringLiteral("Skipped duplicate revertToContentsOfURL within cooldown (%1s).").arg(elapsed, 0, 'f', 3));
            // The caller is told true although nothing was read: the text was loaded from disk a
            // moment ago. With the 0.8 s default, a call 0.5 s after a reload ends here.
            return true;
        }
    }
    // The text being replaced may hold edits that exist nowhere else.
    if (isDocumentEdited() && !keepCurrentTextAsVersion()) {
        *error = DocumentError::cocoa(DocumentError::kUserCancelledError,
                                      QStringLiteral("Your unsaved text could not be kept, so it was not replaced."));
        return false;
    }
    post(QMRZNDocumentWillReloadFromDiskNotification);
    qmr_log(QStringLiteral("post sys QMRZNDocumentWillReloadFromDiskNotification:%1").arg(url.toLocalFile()));
    const bool reverted = performRevert(url, typeName, error);
    if (reverted) {
        m_lastReloadCompletedDate = m_env.timers().clock().now();
        // The text now comes from the disk, so there is no conflict left to settle, and the new
        // baseline keeps the next check from seeing the same change again.
        m_hasConflict = false;
        qmr_captureBaselineMetadataFromURL(url, QDateTime());
    } else {
        post(QMRZNDocumentReloadDidFailNotification,
             {{QStringLiteral("message"),
               velto::platform::localizedString("The file “%1” could not be read again: %2 Your text is unchanged.")
                   .arg(QFileInfo(url.toLocalFile()).fileName(), error->localizedDescription)}});
    }
    return reverted;
}

// The result is dropped, but a failed read still reaches the user through the notification that
// revertToContentsOfURL() posts. Right after another reload this does nothing, because of the
// cooldown.
void QMRZNDocument::reloadDocumentFromDisk()
{
    revertToContentsOfURL(m_fileURL, m_fileType, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Conflicts and kept versions

bool QMRZNDocument::resolveConflictBeforeWrite(const PendingSave &save, std::optional<DocumentError> *error)
{
    // True from this method lets the write go on, false stops it. Only a save or autosave onto the
    // document's own file can clash with the baseline; a save to another URL passes without a
    // check.
    const bool ownSave = (save.operation == SaveOperation::Save || save.operation == SaveOperation::Autosave)
                         && save.url == m_fileURL;
    if (!ownSave || !m_saveDocDate.isValid() || !qmr_fileExistsAtURL(save.url) || !diskDiffersFromBaseline(save.url))
        return true;
    noteConflict();
    // A save that may be cancelled silently must not open a prompt. It fails as cancelled, and the
    // baseline stays, so the next explicit save meets the same difference and asks.
    if (save.implicitlyCancellable) {
        *error = DocumentError::cocoa(DocumentError::kUserCancelledError,
                                      QStringLiteral("File changed on disk; skipping implicit autosave until you choose which text to keep."));
        return false;
    }
    // The disk text is kept before anything is decided, so neither text can be lost.
    if (!keepDiskVersion(save.url.toLocalFile())) {
        *error = DocumentError::cocoa(512, velto::platform::localizedString(
                                               "The text on disk changed and could not be kept as a version, so nothing was saved."));
        return false;
    }
    DocumentHooks &hooks = m_env.documentHooks();
    // Taking the preset also clears it, so an answer given in advance serves a single conflict.
    // Without one, the hook is asked if it is set, and the built-in prompt otherwise.
    const std::optional<DocumentConflictChoice> preset = std::exchange(m_presetConflictChoice, std::nullopt);
    const DocumentConflictChoice choice =
        preset                  ? *preset
        : hooks.resolveConflict ? hooks.resolveConflict(*this, documentWindow())
                                : DocumentPrompts::askConflictChoice(*this, documentWindow());
    switch (choice) {
    // The write may replace the file, because the text on disk was stored as a version above.
    case DocumentConflictChoice::KeepMine:
        return true;
    case DocumentConflictChoice::TakeDiskText: {
        DocumentError readError;
        if (!keepCurrentTextAsVersion()) {
            *error = DocumentError::cocoa(512, velto::platform::localizedString("Your text could not be kept as a version, so it was not replaced."));
            return false;
        }
        // If the read below fails, the date stays null and the cooldown does not hold back a later
        // revert.
        m_lastReloadCompletedDate = QDateTime();
        post(QMRZNDocumentWillReloadFromDiskNotification);
        if (!performRevert(save.url, m_fileType, &readError)) {
            *error = readError;
            return false;
        }
        m_hasConflict = false;
        m_lastReloadCompletedDate = m_env.timers().clock().now();
        qmr_captureBaselineMetadataFromURL(save.url, QDateTime());
        post(QMRZNDocumentDidReloadFromDiskNotification);
        *error = std::nullopt;
        // False with an empty error: there is nothing left to write, as the document now holds the
        // disk text, and the save has not failed either.
        return false;
    }
    case DocumentConflictChoice::Cancel:
        break;
    }
    *error = DocumentError::cocoa(DocumentError::kUserCancelledError, QStringLiteral("Save cancelled."));
    return false;
}

// Answers the conflict without a prompt by running a normal save that finds the choice waiting.
// Cancel, or a document without a file, completes at once with no error and starts no save.
void QMRZNDocument::resolveConflictWithChoice(DocumentConflictChoice choice, Completion completion)
{
    if (m_fileURL.isEmpty() || choice == DocumentConflictChoice::Cancel) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    m_presetConflictChoice = choice;
    saveToURL(m_fileURL, m_fileType, SaveOperation::Save,
              [this, alive = std::weak_ptr<int>(m_alive), completion](const std::optional<DocumentError> &error) {
                  // A save that never reached the prompt (the file matched again) leaves no answer behind.
                  if (alive.lock())
                      m_presetConflictChoice.reset();
                  if (completion)
                      completion(error);
              });
}

// Stores bytes as a new file in a folder that belongs to this one document. Library documents use
// the versions folder the library helper gives for their own folder; others use a common root,
// where the folder name carries the first 10 hex digits of a digest of the full path.
bool QMRZNDocument::keepTextVersion(const QString &path, const QByteArray &bytes) const
{
    const QFileInfo info(path);
    QString folder;
    QString extension = info.suffix();
    if (const_cast<QMRZNDocument *>(this)->isLibraryDocument()) {
        folder = QDir(QMRLibraryHelper::versionsFolderWithDocsPath(info.absolutePath())).filePath(info.fileName());
    } else {
        QString root = m_env.versionsFolder;
        if (root.isEmpty())
            root = QDir(QMRData::applicationSupportDirURL().toLocalFile()).filePath(QStringLiteral("versions"));
        // Files of the same name in different folders keep apart.
        const QByteArray pathDigest =
            QCryptographicHash::hash(QFile::encodeName(info.absoluteFilePath()), QCryptographicHash::Sha1).toHex().left(10);
        folder = QDir(root).filePath(QStringLiteral("%1-%2").arg(info.fileName(), QString::fromLatin1(pathDigest)));
    }
    // The path of a text bundle is that of the package, so the suffix is taken from the text file
    // inside it, which is what the bytes come from.
    if (isTextBundleDocument())
        extension = QFileInfo(m_bundleTxtFileName).suffix();
    if (!Files::createFolder(folder))
        return false;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target = QDir(folder).filePath(QStringLiteral("%1.%2").arg(stamp, extension));
    // Two versions in the same millisecond would share a name. If "<stamp>.md" is taken,
    // "<stamp>-1.md" is tried, then "<stamp>-2.md", so an earlier version is not overwritten.
    for (int n = 1; Files::exists(target); ++n)
        target = QDir(folder).filePath(QStringLiteral("%1-%2.%3").arg(stamp).arg(n).arg(extension));
    return Files::writeAtomically(target, bytes).ok();
}

// A missing file counts as success, since there is no text to lose. A file that exists but cannot
// be read returns false, and resolveConflictBeforeWrite() then stops the save. For a bundle, the
// inner text file is read but filed under the package's path.
bool QMRZNDocument::keepDiskVersion(const QString &path) const
{
    const QString filePath = isTextBundleDocument() ? QDir(path).filePath(m_bundleTxtFileName) : path;
    if (!QFileInfo::exists(filePath))
        return true;
    const std::optional<QByteArray> bytes = RegularFiles::read(filePath, nullptr);
    if (!bytes)
        return false;
    return keepTextVersion(path, *bytes);
}

// Callers replace the text only if this returns true. A document without a local path has no name
// to file a version under and also gets true.
bool QMRZNDocument::keepCurrentTextAsVersion()
{
    const QString path = m_fileURL.toLocalFile();
    if (path.isEmpty())
        return true;
    DocumentError error;
    // Bundle text is encoded as UTF-8, other documents in the form their type would be saved in.
    // In the UTF-16 fallback each code unit takes two bytes, so a text of 3 units gives 6 bytes.
    std::optional<QByteArray> bytes = isTextBundleDocument() ? encodeString(documentPureString(), quint64(TextEncoding::UTF8), &error)
                                                             : fileDataOfType(m_fileType, &error);
    // A text no encoding can hold is kept as UTF-16, which holds anything.
    if (!bytes)
        bytes = QByteArray(reinterpret_cast<const char *>(documentPureString().utf16()), documentPureString().size() * 2);
    return keepTextVersion(path, *bytes);
}

// ---------------------------------------------------------------------------------------------
// Saves, moves and deletions

void QMRZNDocument::qmr_markSaveFinishedForURL(const QUrl &url)
{
    // With no usable URL the baseline and the missing flag stay as they are, but the saving flag
    // is still cleared below; otherwise later outside changes would go on being ignored.
    if (url.isValid() && !url.isEmpty()) {
        m_isMissingOnDisk = false;
        qmr_captureBaselineMetadataFromURL(url, QDateTime::currentDateTime());
        qmr_log(QStringLiteral("Save finished. Baseline date=%1, size=%2").arg(describe(m_saveDocDate), describe(m_saveDocFileSize)));
    }
    qmr_registerWithWatcherIfNeeded();
    std::weak_ptr<int> alive = m_alive;
    // The flag is cleared in a later turn of the main queue, so signals from the document's own
    // write that are handled before then are not mistaken for an outside change.
    Dispatch::mainAsync([this, alive] {
        if (alive.lock())
            m_isSavingInternally = false;
    });
}

// The document takes over the new path, and the baseline is read from there, so the move itself is
// not seen as a change. Without a valid URL it keeps its old path and is marked as missing;
// observers can tell the cases apart by whether "newURL" is present.
void QMRZNDocument::qmr_handleExternalMoveToURL(const QUrl &url)
{
    QVariantMap userInfo;
    if (url.isValid() && !url.isEmpty()) {
        m_isMissingOnDisk = !qmr_fileExistsAtURL(url);
        setFileURL(url);
        qmr_captureBaselineMetadataFromURL(url, QDateTime());
        qmr_registerWithWatcherIfNeeded();
        userInfo.insert(QStringLiteral("newURL"), url);
    } else {
        m_isMissingOnDisk = true;
    }
    post(QMRZNDocumentDidMoveNotification, userInfo);
}

void QMRZNDocument::qmr_handleExternalDeletion()
{
    // Further signals can arrive while the file is gone. The flag lets the user be told once per
    // disappearance; it is cleared when the file returns or a save succeeds.
    if (m_isMissingOnDisk)
        return;
    m_isMissingOnDisk = true;
    // Only the shared watcher is left here. The document's own m_fileWatcher goes on watching the
    // folder, which is how a file that comes back can be noticed.
    qmr_unregisterFromWatcherIfNeeded();
    post(QMRZNDocumentWasDeletedExternallyNotification,
         {{QStringLiteral("message"),
           velto::platform::localizedString("The file “%1” was deleted or moved away by another program. Your text is still open; "
                                            "save it to write the file again.")
               .arg(QFileInfo(m_fileURL.toLocalFile()).fileName())}});
}

// Finds a renamed file by its inode, which a rename keeps. If "notes.md" had inode 42 and
// "draft.md" in the same folder now has it, that path is returned. Other folders are not searched,
// so a file moved elsewhere is handled as a deletion. An inode of 0 means none was recorded.
std::optional<QString> QMRZNDocument::movedFilePath() const
{
    if (!m_fileURL.isLocalFile() || m_baselineInode == 0)
        return std::nullopt;
    const QFileInfo info(m_fileURL.toLocalFile());
    const QDir folder(info.absolutePath());
    for (const QString &name : Files::list(folder.path(), true).value_or(QStringList())) {
        const auto attributes = Files::attributes(folder.filePath(name));
        if (attributes && attributes->inode == m_baselineInode && name != info.fileName())
            return folder.filePath(name);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The watcher and the file-system signals

void QMRZNDocument::qmr_registerWithWatcherIfNeeded()
{
    if (m_fileURL.isEmpty() || m_isMissingOnDisk || m_isRegisteredInWatcher)
        return;
    // The watcher is given a shared pointer, so a document that is not owned by one cannot
    // register. The flag is still false at this point, so a later call can try again.
    const std::shared_ptr<QMRZNDocument> self = weak_from_this().lock();
    if (!self)
        return;
    m_isRegisteredInWatcher = true;
    m_env.documentWatcher().registerDocument(self);
    // Created once and kept when the document leaves the shared watcher; close() is what destroys
    // it. A second registration therefore does not connect the signals twice.
    if (!m_fileWatcher) {
        m_fileWatcher = std::make_unique<QFileSystemWatcher>();
        connect(m_fileWatcher.get(), &QFileSystemWatcher::fileChanged, this, &QMRZNDocument::fileSystemChanged);
        connect(m_fileWatcher.get(), &QFileSystemWatcher::directoryChanged, this, &QMRZNDocument::fileSystemChanged);
        watchFile();
    }
}

void QMRZNDocument::qmr_unregisterFromWatcherIfNeeded()
{
    if (!m_isRegisteredInWatcher)
        return;
    m_isRegisteredInWatcher = false;
    m_env.documentWatcher().unregisterDocument(this);
}

void QMRZNDocument::watchFile()
{
    if (!m_fileWatcher)
        return;
    // Re-added after every signal and every own save: a file replaced by rename is a new file,
    // and the old watch went with the old one.
    const QStringList watched = m_fileWatcher->files() + m_fileWatcher->directories();
    if (!watched.isEmpty())
        m_fileWatcher->removePaths(watched);
    if (!m_fileURL.isLocalFile())
        return;
    const QString path = m_fileURL.toLocalFile();
    QStringList paths;
    if (QFileInfo::exists(path))
        paths.append(path);
    // The folder is watched as well because a missing file cannot be. A file that is created,
    // renamed or put back under this name shows up as a change of the folder.
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(folder))
        paths.append(folder);
    if (!paths.isEmpty())
        m_fileWatcher->addPaths(paths);
}

void QMRZNDocument::fileSystemChanged(const QString &)
{
    // Done before the test for an own save: that save may have replaced the file too, and
    // returning first would leave the watch on the old one.
    watchFile();
    if (m_isSavingInternally)
        return;
    // Moves and deletions are decided by the debounced check too: programs that save by moving
    // the old file aside and writing a new one leave the path empty only for a moment, and the
    // document must not follow the old file to its backup name.
    qmr_scheduleDebouncedReload();
}

// Returns false if the document has to stay open. The user is asked for a place only when there
// are unsaved edits and the file is gone, since then the text has no file to go back to.
bool QMRZNDocument::close()
{
    if (isDocumentEdited() && m_isMissingOnDisk && !m_fileURL.isEmpty()) {
        DocumentHooks &hooks = m_env.documentHooks();
        const QUrl target = hooks.askWhereToSaveMissingDocument ? hooks.askWhereToSaveMissingDocument(*this, documentWindow())
                                                                 : DocumentPrompts::askWhereToSave(*this, documentWindow());
        if (target.isEmpty())
            return false;
        // The save gets no completion handler. Its outcome is read from the edited state once the
        // pending writes are done: a document still edited was not saved, and closing is called
        // off.
        saveToURL(target, m_fileType, SaveOperation::SaveAs, {});
        waitForPendingWrites();
        if (isDocumentEdited())
            return false;
    }
    waitForPendingWrites();
    // Both timers check only that the object still exists. A closed document may be kept alive by
    // someone else, and a timer left running would then reload it.
    if (m_pendingReloadTimer) {
        m_env.timers().cancel(m_pendingReloadTimer);
        m_pendingReloadTimer = 0;
    }
    if (m_cooldownRecheckTimer) {
        m_env.timers().cancel(m_cooldownRecheckTimer);
        m_cooldownRecheckTimer = 0;
    }
    qmr_unregisterFromWatcherIfNeeded();
    m_fileWatcher.reset();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

void QMRZNDocument::qmr_log(const QString &line) const
{
    if (!enableChangeDetectionLogging)
        return;
    qCInfo(lcDocument).noquote() << line;
}

// Logs at most one record per second for each tag. The table is static, so all documents share it
// and the same tag from two of them counts as one.
void QMRZNDocument::qmr_logSaveDebugWithTag(const QString &tag, bool includeStack) const
{
    if (!enableChangeDetectionLogging)
        return;
    static QMutex mutex;
    static QHash<QString, qint64> lastLogged;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        QMutexLocker locker(&mutex);
        // Logged at 5000 ms, a tag is dropped at 5999 and logged again at 6000. A dropped call
        // does not move the stored time, so a steady stream still yields a line each second.
        const auto last = lastLogged.constFind(tag);
        if (last != lastLogged.constEnd() && now - *last < 1000)
            return;
        lastLogged.insert(tag, now);
    }
    QString record = QStringLiteral("[%1] edited=%2 unautosaved=%3").arg(tag).arg(int(isDocumentEdited())).arg(int(hasUnautosavedChanges()));
    if (includeStack) {
        void *frames[10];
        const int count = ::backtrace(frames, 10);
        // The symbols come as one allocated block, released with a single free. The result may be
        // null when memory runs out; the loop then does not run, and freeing null does nothing.
        char **symbols = ::backtrace_symbols(frames, count);
        for (int i = 0; symbols && i < count; ++i)
            record += QStringLiteral("\n  %1").arg(QString::fromLocal8Bit(symbols[i]));
        ::free(symbols);
    }
    qCInfo(lcDocument).noquote() << record;
}
