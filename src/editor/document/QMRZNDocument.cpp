#include "editor/document/QMRZNDocument.h"

#include "editor/document/DocumentWriter.h"
#include "editor/document/QMRZNDocumentWatcher.h"
#include "editor/textview/EditorDocumentLayout.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryBackLinkHelper.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"
#include "platform/IcuRegex.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QAbstractTextDocumentLayout>
#include <QSignalBlocker>
#include <QTextOption>

using velto::platform::Dispatch;
using velto::platform::Files;
using velto::platform::RegularFiles;
using velto::platform::NotificationCenter;
using velto::platform::SerialQueue;

namespace {
// A long text goes into the storage in pieces (textShown): the first piece holds several
// screens, so the first frame, a page down or two and a restored position near the top find
// their lines in; the rest goes in by pieces of whole lines, as many as fit in one slice of the
// event loop.
constexpr qsizetype kFirstPieceLines = 1000;
constexpr qsizetype kFirstPieceCharacters = 128 * 1024;
constexpr qsizetype kFillPieceLines = 1024;
constexpr qsizetype kFillPieceCharacters = 64 * 1024;
constexpr qint64 kFillSliceNs = 8'000'000;
// How often the view hears that the text grew while it goes in.
constexpr qint64 kFillNoticeMs = 150;
} // namespace

// ---------------------------------------------------------------------------------------------
// Environment

MyPreferences &DocumentEnvironment::preferences() const
{
    return prfs ? *prfs : MyPreferences::sharedInstance();
}

QMRLibraryHelper &DocumentEnvironment::library() const
{
    return libraryHelper ? *libraryHelper : QMRLibraryHelper::shared();
}

NotificationCenter &DocumentEnvironment::notifications() const
{
    return center ? *center : NotificationCenter::defaultCenter();
}

velto::platform::TimerDriver &DocumentEnvironment::timers() const
{
    return timerDriver ? *timerDriver : velto::platform::TimerDriver::mainLoop();
}

QMRZNDocumentWatcher &DocumentEnvironment::documentWatcher() const
{
    return watcher ? *watcher : QMRZNDocumentWatcher::sharedWatcher();
}

DocumentHooks &DocumentEnvironment::documentHooks() const
{
    return hooks ? *hooks : DocumentHooks::shared();
}

DocumentEnvironment &DocumentEnvironment::current()
{
    static DocumentEnvironment environment;
    return environment;
}

DocumentHooks &DocumentHooks::shared()
{
    static DocumentHooks hooks;
    return hooks;
}

// ---------------------------------------------------------------------------------------------
// Saves waiting and in flight

struct QMRZNDocument::WritePlan
{
    PendingSave save;
    quint64 generation = 0;
    DocumentWriter::Job job;
};

struct QMRZNDocument::WriteResult
{
    std::atomic<bool> done{false};
    bool finished = false;
    velto::platform::Outcome outcome;
};

// ---------------------------------------------------------------------------------------------
// Life

QMRZNDocument::QMRZNDocument(const DocumentEnvironment &environment)
    : m_env(environment)
{
    qmr_commonInit();
    DecodedDocumentText empty;
    setupText(empty);
}

QMRZNDocument::~QMRZNDocument()
{
    if (m_pendingReloadTimer)
        m_env.timers().cancel(m_pendingReloadTimer);
    if (m_cooldownRecheckTimer)
        m_env.timers().cancel(m_cooldownRecheckTimer);
    if (m_isRegisteredInWatcher)
        m_env.documentWatcher().unregisterDocument(this);
    // The queue's destructor runs the write in progress to its end, so a file is never left
    // half-written by a closing document.
    m_writeQueue.reset();
    if (m_ownsTextStorage)
        delete m_textStorage.data();
}

void QMRZNDocument::qmr_commonInit()
{
    modificationDateTolerance = 0.05;
    reloadDebounceInterval = 0.2;
    reloadCooldownInterval = 0.8;
}

void QMRZNDocument::post(const QString &name, const QVariantMap &userInfo)
{
    m_env.notifications().post(name, this, userInfo);
}

// ---------------------------------------------------------------------------------------------
// Text storage

QTextDocument *QMRZNDocument::textStorage() const
{
    QTextDocument *text = storage();
    completeTextFill();
    return text;
}

QTextDocument *QMRZNDocument::textStorageToShow() const
{
    QTextDocument *text = storage();
    // A storage another view shows already gets its text at once (it has it: the first view
    // put it in, or is putting it in).
    if (m_isTextShown)
        completeTextFill();
    return text;
}

qsizetype QMRZNDocument::textLineCount() const
{
    const qsizetype blocks = storage()->blockCount();
    if (!m_pendingText)
        return blocks;
    // The blocks the rest will add: setPlainText starts one at every line end (the part in, when
    // there is one, ends with a line end and so with an empty block the rest goes on from).
    const QStringView rest = QStringView(*m_pendingText).mid(m_pendingFrom);
    return blocks + rest.count(QLatin1Char('\n')) + rest.count(QChar::ParagraphSeparator);
}

void QMRZNDocument::textShown()
{
    m_isTextShown = true;
    if (!m_pendingText || !m_textStorage || m_pendingFrom > 0)
        return;
    // Qt makes a block for every line as it goes in, several microseconds each: the lines of a
    // long text would hold the first frame for seconds. The first screens go in now, the rest
    // by slices on the event loop, each short enough to keep the editor answering.
    const qsizetype head = pieceEnd(0, kFirstPieceLines, kFirstPieceCharacters);
    if (head >= m_pendingText->size()) {
        completeTextFill();
        return;
    }
    m_fillUndoWasEnabled = m_textStorage->isUndoRedoEnabled();
    // As setPlainText does: what goes in cannot be undone (the storage is empty, so nothing is
    // lost by turning undo off).
    m_textStorage->setUndoRedoEnabled(false);
    putTextUpTo(head);
    if (!m_fillTimer) {
        m_fillTimer = new QTimer(this);
        m_fillTimer->setObjectName(QStringLiteral("documentTextFill"));
        m_fillTimer->setSingleShot(true);
        m_fillTimer->setInterval(0);
        connect(m_fillTimer, &QTimer::timeout, this, &QMRZNDocument::fillSlice);
    }
    m_fillTimer->start();
}

void QMRZNDocument::fillSlice()
{
    if (!m_pendingText || !m_textStorage)
        return;
    QElapsedTimer slice;
    slice.start();
    while (m_pendingFrom < m_pendingText->size() && slice.nsecsElapsed() < kFillSliceNs)
        putTextUpTo(pieceEnd(m_pendingFrom, kFillPieceLines, kFillPieceCharacters));
    if (m_pendingFrom < m_pendingText->size()) {
        m_fillTimer->start();
        return;
    }
    completeTextFill();
}

qsizetype QMRZNDocument::pieceEnd(qsizetype from, qsizetype lines, qsizetype characters) const
{
    // Just after a line end: a piece never splits a line (nor a CR LF pair).
    const QStringView text(*m_pendingText);
    qsizetype end = from;
    for (qsizetype n = 0; n < lines && end - from < characters; ++n) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), end);
        if (lineEnd < 0)
            return text.size();
        end = lineEnd + 1;
    }
    return end;
}

void QMRZNDocument::putTextUpTo(qsizetype end) const
{
    auto *self = const_cast<QMRZNDocument *>(this);
    if (end <= m_pendingFrom)
        return;
    const bool wasModified = m_textStorage->isModified();
    QTextCursor cursor(m_textStorage.data());
    cursor.movePosition(QTextCursor::End);
    // After the first piece, the layout's notices wait (announceFilledSize): the view would
    // measure its last screen of lines for its scroll range and repaint for every piece.
    QAbstractTextDocumentLayout *layout = m_textStorage->documentLayout();
    const bool holdNotices = m_pendingFrom > 0 && layout;
    {
        const QSignalBlocker holdLayout(holdNotices ? layout : nullptr);
        // As when it was read: putting the text in is no edit.
        self->m_settingUpText = true;
        cursor.insertText(QStringView(*m_pendingText).mid(m_pendingFrom, end - m_pendingFrom).toString());
        self->m_settingUpText = false;
    }
    self->m_pendingFrom = end;
    if (!wasModified)
        m_textStorage->setModified(false);
    if (holdNotices) {
        self->m_fillNoticeHeld = true;
        if (end == m_pendingText->size() || !m_fillNoticeTimer.isValid() || m_fillNoticeTimer.elapsed() >= kFillNoticeMs)
            announceFilledSize();
    }
}

void QMRZNDocument::announceFilledSize() const
{
    auto *self = const_cast<QMRZNDocument *>(this);
    QAbstractTextDocumentLayout *layout = m_textStorage ? m_textStorage->documentLayout() : nullptr;
    if (!m_fillNoticeHeld || !layout)
        return;
    self->m_fillNoticeHeld = false;
    self->m_fillNoticeTimer.start();
    // What the layout would have said for the pieces since the last notice: the scroll range
    // grows, and what the view shows is painted again (the text may end on screen).
    Q_EMIT layout->documentSizeChanged(layout->documentSize());
    Q_EMIT layout->update(QRectF(0., -m_textStorage->documentMargin(), 1000000000., 1000000000.));
}

void QMRZNDocument::completeTextFill() const
{
    if (!m_pendingText || !m_textStorage)
        return;
    auto *self = const_cast<QMRZNDocument *>(this);
    if (m_pendingFrom == 0) {
        // Nothing of it is in: in one step, which also clears the undo history.
        const QString text = std::move(*self->m_pendingText);
        self->m_pendingText.reset();
        self->m_settingUpText = true;
        m_textStorage->setPlainText(text);
        self->m_settingUpText = false;
        return;
    }
    putTextUpTo(m_pendingText->size());
    stopFill();
    Q_EMIT self->textFilled();
}

void QMRZNDocument::stopFill() const
{
    auto *self = const_cast<QMRZNDocument *>(this);
    if (m_pendingFrom > 0 && m_textStorage)
        m_textStorage->setUndoRedoEnabled(m_fillUndoWasEnabled);
    if (m_fillTimer)
        m_fillTimer->stop();
    self->m_pendingText.reset();
    self->m_pendingFrom = 0;
}

QTextDocument *QMRZNDocument::storage() const
{
    if (!m_textStorage) {
        auto *self = const_cast<QMRZNDocument *>(this);
        self->m_textStorage = new QTextDocument();
        // The editor's layout: the text view shows this storage directly, and the storage reports
        // every change of its characters (it only does with a layout). Made with it, the storage
        // is laid out by the layout the view uses while its text is read; installing it when a
        // view first shows the text would go over every line once more.
        self->m_textStorage->setDocumentLayout(new EditorDocumentLayout(self->m_textStorage.data()));
        // The text view wraps lines at word boundaries or anywhere. Set on the empty storage, so
        // attaching a view to a long text finds it set and does not go over every line for it.
        QTextOption option = self->m_textStorage->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        self->m_textStorage->setDefaultTextOption(option);
        self->m_ownsTextStorage = true;
        self->connectTextStorage();
    }
    return m_textStorage.data();
}

void QMRZNDocument::setTextStorage(QTextDocument *document)
{
    if (document == m_textStorage.data())
        return;
    if (m_textStorage) {
        disconnect(m_textStorage.data(), nullptr, this, nullptr);
        if (m_ownsTextStorage)
            delete m_textStorage.data();
    }
    m_textStorage = document;
    m_ownsTextStorage = false;
    // The new storage comes with its own text.
    m_pendingFrom = 0;
    stopFill();
    if (document)
        connectTextStorage();
}

void QMRZNDocument::connectTextStorage()
{
    // Every change of the characters marks the document edited, whoever made it (typing, the
    // editor's commands, a script), so no edit escapes saving. Format-only changes (the
    // highlighter's) report as many characters removed as added and add no undo step.
    connect(m_textStorage.data(), &QTextDocument::contentsChange, this, &QMRZNDocument::textChanged);
    connect(m_textStorage.data(), &QTextDocument::undoCommandAdded, this, [this] {
        if (!m_settingUpText)
            updateChangeCount(ChangeKind::Done);
    });
}

void QMRZNDocument::textChanged(int, int charsRemoved, int charsAdded)
{
    if (m_settingUpText || charsRemoved == charsAdded)
        return;
    updateChangeCount(ChangeKind::Done);
}

QString QMRZNDocument::removeAttachmentStringWithStr(const QString &text)
{
    QString pure = text;
    pure.remove(QChar::ObjectReplacementCharacter);
    return pure;
}

QString QMRZNDocument::documentPureString() const
{
    // toRawText keeps U+2028, U+0085 and no-break spaces as they are (toPlainText would turn
    // them into line ends and blanks); only the block separators become line ends.
    QString text = textStorage()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return removeAttachmentStringWithStr(text);
}

void QMRZNDocument::setupText(const DecodedDocumentText &decoded)
{
    m_documentStringEncoding = quint64(decoded.encoding);
    m_hasByteOrderMark = decoded.hasByteOrderMark;
    m_lineEnding = decoded.lineEnding;
    QTextDocument *storage = this->storage();
    m_settingUpText = true;
    storage->setDefaultFont(m_env.preferences().editorFont());
    // One step that also clears the undo history: the old text's undo steps do not apply to
    // the new one. While no view shows the storage, the text waits until one does (see
    // textStorageToShow); the storage is emptied meanwhile, so nothing shows an older text.
    stopFill();
    if (m_isTextShown || decoded.text.isEmpty()) {
        storage->setPlainText(decoded.text);
    } else {
        if (!storage->isEmpty())
            storage->setPlainText(QString());
        m_pendingText = decoded.text;
    }
    m_settingUpText = false;
    m_savedGeneration = m_changeGeneration;
}

void QMRZNDocument::updateChangeCount(ChangeKind kind)
{
    if (kind == ChangeKind::Done) {
        m_isEdited = true;
        ++m_changeGeneration;
    } else {
        m_savedGeneration = m_changeGeneration;
    }
    if (m_fileURL.isEmpty())
        qmr_logSaveDebugWithTag(QStringLiteral("updateChangeCount"), false);
}

void QMRZNDocument::setFileURL(const QUrl &url)
{
    if (url == m_fileURL)
        return;
    m_fileURL = url;
    Q_EMIT fileURLChanged(url);
    if (m_fileWatcher)
        watchFile();
}

// ---------------------------------------------------------------------------------------------
// Kinds

void QMRZNDocument::setLibraryDocumentUUID(qint64 uuid)
{
    m_libraryDocumentUUID = uuid;
}

bool QMRZNDocument::isLibraryDocument()
{
    return m_libraryDocumentUUID > 9999;
}

qint64 QMRZNDocument::libraryDocumentUUIDForFileURL(const QUrl &url, QMRLibraryHelper &library)
{
    if (!url.isLocalFile())
        return 0;
    const QFileInfo info(url.toLocalFile());
    bool isNumber = false;
    const qint64 number = info.completeBaseName().toLongLong(&isNumber);
    if (!isNumber || number <= 99999 || info.absoluteDir().dirName() != QLatin1String("docs"))
        return 0;
    return library.libraryURLByFileURL(url).isEmpty() ? 0 : number;
}

void QMRZNDocument::checkDocumentIsInLibrary()
{
    if (!m_fileURL.isLocalFile())
        return;
    const QFileInfo info(m_fileURL.toLocalFile());
    if (const qint64 number = libraryDocumentUUIDForFileURL(m_fileURL, m_env.library())) {
        m_libraryDocumentUUID = number;
        // Whether the document has its row, so that a save can tell a deletion meanwhile.
        libraryRow();
        return;
    }
    if (info.fileName() != QStringLiteral("%1.md").arg(kLibraryDefaultDocumentUUID))
        return;
    const QString support = QMRData::applicationSupportDirURL().toLocalFile();
    if (!support.isEmpty() && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(support))
        m_libraryDocumentUUID = kLibraryDefaultDocumentUUID;
}

bool QMRZNDocument::isExternalInnerDocument()
{
    if (!m_fileURL.isLocalFile())
        return false;
    const auto &folders = m_env.documentHooks().externalSourceFolders;
    if (!folders)
        return false;
    const QString path = m_fileURL.toLocalFile();
    for (const ExternalSourceFolder &folder : folders()) {
        QString prefix = folder.fullPath;
        if (prefix.isEmpty())
            continue;
        if (!prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
        if (path.startsWith(prefix)) {
            if (folder.settingData)
                m_externalSettingData = folder.settingData;
            return true;
        }
    }
    return false;
}

bool QMRZNDocument::isDocVersionBrowerModeDoc() const
{
    const QString text = m_fileURL.toString();
    return text.contains(QLatin1String("/.DocumentRevisions")) && text.contains(QLatin1String("/com.apple.documentVersions"));
}

void QMRZNDocument::setupAuthFolderAccess()
{
    if (isDocVersionBrowerModeDoc()) {
        m_isNeedToAuthAssetFolder = false;
        return;
    }
    if (isTextBundleDocument() || !m_fileURL.isLocalFile())
        return;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(m_fileURL.toLocalFile()).absolutePath());
    if (!QMRData::shared().authCheckURLIsInAuthFolders(folder))
        m_isNeedToAuthAssetFolder = true;
}

// ---------------------------------------------------------------------------------------------
// Reading

quint64 QMRZNDocument::checkDataTextEncodingWithData(const QByteArray &data)
{
    return quint64(DocumentTextCodec::checkDataTextEncodingWithData(data));
}

bool QMRZNDocument::checkIsCanReadTheDocumentWithError(DocumentError *error) const
{
    if (m_fileURL.isEmpty())
        return true;
    const QString path = m_fileURL.toLocalFile();
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!extension.isEmpty() && QMRCommon::supportedDocumentExt().contains(extension))
        return true;
    if (!extension.isEmpty() && QMRCommon::externalSupportDocumentsExt().contains(extension)) {
        // Only a regular file is opened to look at: a pipe would make the open wait.
        QFile file(path);
        if (RegularFiles::check(path) && file.open(QIODevice::ReadOnly) &&
            checkDataTextEncodingWithData(file.read(DocumentTextCodec::encodingSampleBytes())) != 0)
            return true;
    }
    if (error)
        *error = DocumentError::cannotOpen();
    return false;
}

bool QMRZNDocument::setupDocumentTextDataWithNSData(const QByteArray &data)
{
    const std::optional<DecodedDocumentText> decoded = DocumentTextCodec::decode(data);
    if (!decoded)
        return false;
    setupText(*decoded);
    checkDocumentIsInLibrary();
    if (m_fileURL.isLocalFile()) {
        DocumentHooks &hooks = m_env.documentHooks();
        if (isLibraryDocument()) {
            if (hooks.addLibraryRecentDocument)
                hooks.addLibraryRecentDocument({{QStringLiteral("libName"), QString()}, {QStringLiteral("uuid"), m_libraryDocumentUUID}});
        } else if (isExternalInnerDocument() && hooks.addExternalRecentDocument) {
            hooks.addExternalRecentDocument(m_fileURL.toLocalFile());
        }
    }
    return true;
}

bool QMRZNDocument::readFromURL(const QUrl &url, const QString &typeName, DocumentError *error)
{
    const QString path = url.toLocalFile();
    const bool isPackage = isTextBundleDocumentWithTypeName(typeName) || QFileInfo(path).isDir();
    setFileURL(url);
    m_fileType = isPackage ? QString::fromLatin1(kTextBundleTypeName) : typeName;
    if (!checkIsCanReadTheDocumentWithError(error))
        return false;
    if (isPackage) {
        QString reason;
        const auto package = TextBundlePackage::readFromFolder(path, &reason);
        if (!package) {
            if (error)
                *error = DocumentError::cocoa(DocumentError::kFileReadCorruptFileError,
                                              QStringLiteral("%1 %2").arg(DocumentError::cannotOpen().localizedDescription, reason));
            return false;
        }
        return readFromFileWrapper(*package, {}, m_fileType, error);
    }
    // A pipe or a device is refused before it is opened (nothing waits on it) and the size is
    // capped, so a link to /dev/zero cannot fill the memory.
    QString reason;
    const std::optional<QByteArray> data = RegularFiles::read(path, &reason);
    if (!data) {
        if (error)
            *error = DocumentError::cocoa(DocumentError::kFileReadCorruptFileError,
                                          QStringLiteral("%1 %2").arg(DocumentError::cannotOpen().localizedDescription, reason));
        return false;
    }
    return readFromFileWrapper(nullptr, *data, m_fileType, error);
}

bool QMRZNDocument::readFromFileWrapper(const TextBundlePackage::Ptr &package, const QByteArray &fileData,
                                        const QString &typeName, DocumentError *error)
{
    m_fileType = typeName;
    if (!checkIsCanReadTheDocumentWithError(error))
        return false;
    qmr_commonInit();
    QByteArray data = fileData;
    if (package && !readPackage(package, &data)) {
        if (error)
            *error = DocumentError::cannotOpen();
        return false;
    }
    if (!setupDocumentTextDataWithNSData(data)) {
        if (error)
            *error = DocumentError::cannotOpen();
        return false;
    }
    if (!isTextBundleDocument() && m_fileURL.isLocalFile())
        setupAuthFolderAccess();
    else if (isDocVersionBrowerModeDoc())
        m_isNeedToAuthAssetFolder = false;
    post(kQMRDocumentNeedToHighlightNotification);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

std::optional<QByteArray> QMRZNDocument::encodeString(const QString &text, quint64 encoding, DocumentError *error)
{
    const std::optional<QByteArray> bytes =
        DocumentTextCodec::encode(text, TextEncoding(encoding), false, LineEnding::LF);
    if (!bytes && error)
        *error = DocumentError::cannotSave();
    return bytes;
}

std::optional<QByteArray> QMRZNDocument::fileDataOfType(const QString &typeName, DocumentError *error)
{
    if (isTextBundleDocumentWithTypeName(typeName))
        return packageTextDataForWrite(error);
    if (m_documentStringEncoding == 0)
        m_documentStringEncoding = quint64(TextEncoding::UTF8);
    // The file's own mark and line ends go back with the text, so an unedited file saves to
    // the bytes it was read from.
    const std::optional<QByteArray> bytes = DocumentTextCodec::encode(
        documentPureString(), TextEncoding(m_documentStringEncoding), m_hasByteOrderMark, m_lineEnding);
    if (!bytes && error)
        *error = DocumentError::cannotSave();
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Saving

QStringList QMRZNDocument::writableTypes() const
{
    if (isTextBundleDocument())
        return {QString::fromLatin1(kTextBundleTypeName)};
    return {QString::fromLatin1(kMarkdownTypeName), QString::fromLatin1(kTextBundleTypeName)};
}

void QMRZNDocument::saveTheDocument()
{
    if (m_fileURL.isEmpty()) {
        qmr_logSaveDebugWithTag(QStringLiteral("saveTheDocument"), true);
        return;
    }
    if (hasUnautosavedChanges())
        saveToURL(m_fileURL, m_fileType, SaveOperation::Save, {});
}

void QMRZNDocument::autosaveWithImplicitCancellability(bool implicitlyCancellable, Completion completion)
{
    if (m_fileURL.isEmpty()) {
        qmr_logSaveDebugWithTag(QStringLiteral("autosaveImplicit_untitled"), false);
        if (completion)
            completion(std::nullopt);
        return;
    }
    if (implicitlyCancellable && m_isMissingOnDisk) {
        if (completion)
            completion(DocumentError::cocoa(DocumentError::kUserCancelledError,
                                            QStringLiteral("File was deleted externally; skipping implicit autosave.")));
        return;
    }
    if (implicitlyCancellable && m_hasConflict) {
        if (completion)
            completion(DocumentError::cocoa(DocumentError::kUserCancelledError,
                                            QStringLiteral("File changed on disk; skipping implicit autosave until you choose which text to keep.")));
        return;
    }
    if (!hasUnautosavedChanges()) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    PendingSave save{m_fileURL, m_fileType, SaveOperation::Autosave, std::move(completion), implicitlyCancellable};
    startSave(std::move(save));
}

void QMRZNDocument::saveToURL(const QUrl &url, const QString &typeName, SaveOperation operation, Completion completion)
{
    startSave(PendingSave{url, typeName, operation, std::move(completion), false});
}

void QMRZNDocument::startSave(PendingSave save)
{
    if (m_writeInFlight || m_isResolvingConflict) {
        // One write at a time: this one starts from the text as it is when the running one ends
        // (or, while the user is asked about a conflict, once the answer is in).
        m_waitingSaves.append(std::make_shared<PendingSave>(std::move(save)));
        return;
    }
    std::optional<DocumentError> refused;
    m_isResolvingConflict = true;
    const bool mayWrite = resolveConflictBeforeWrite(save, &refused);
    m_isResolvingConflict = false;
    if (!mayWrite) {
        if (save.completion)
            save.completion(refused);
        runWaitingSaves();
        return;
    }
    DocumentError error;
    const std::shared_ptr<WritePlan> plan = makeWritePlan(save, &error);
    if (!plan) {
        if (save.completion)
            save.completion(error);
        runWaitingSaves();
        return;
    }
    if (!m_writeQueue)
        m_writeQueue = std::make_unique<SerialQueue>(QStringLiteral("velto.document.write"));
    // A library document's row is saved after its text: its write goes through the library's
    // save path, held until then, so a stop in between still sends the new text after the restart.
    std::shared_ptr<QMRDBManager> library;
    const qint64 libraryUUID = m_libraryDocumentUUID;
    if (save.operation != SaveOperation::SaveTo && isLibraryDocument())
        library = m_env.library().mainLibraryDBManager();
    m_isSavingInternally = true;
    m_writeInFlight = true;
    auto result = std::make_shared<WriteResult>();
    m_planInFlight = plan;
    m_resultInFlight = result;
    std::weak_ptr<int> alive = m_alive;
    m_writeQueue->async([this, plan, result, alive, library, libraryUUID] {
        const auto write = [&plan] { return DocumentWriter::run(plan->job); };
        result->outcome =
            library ? velto::library::writeDocumentText(*library, libraryUUID, plan->job.path, false, write) : write();
        result->done = true;
        Dispatch::mainAsync([this, plan, result, alive] {
            if (alive.lock())
                finishWrite(plan, result);
        });
    });
}

std::shared_ptr<QMRZNDocument::WritePlan> QMRZNDocument::makeWritePlan(const PendingSave &save, DocumentError *error)
{
    auto plan = std::make_shared<WritePlan>();
    plan->save = save;
    plan->generation = m_changeGeneration;
    DocumentWriter::Job &job = plan->job;
    job.path = save.url.toLocalFile();
    if (job.path.isEmpty()) {
        *error = DocumentError::cocoa(DocumentError::kFileReadCorruptFileError, QStringLiteral("The document has no file to save to."));
        return nullptr;
    }
    if (!isTextBundleDocumentWithTypeName(save.typeName)) {
        const std::optional<QByteArray> bytes = fileDataOfType(save.typeName, error);
        if (!bytes)
            return nullptr;
        job.fileData = *bytes;
        return plan;
    }
    const std::optional<QByteArray> text = fileDataOfType(save.typeName, error);
    if (!text)
        return nullptr;
    TextBundlePackage &package = fileWrapper();
    job.isPackage = true;
    job.package = std::make_shared<TextBundlePackage>(package);
    job.textMemberName = m_bundleTxtFileName;
    job.package->files.insert(m_bundleTxtFileName, *text);
    const QString ownPath = m_fileURL.toLocalFile();
    const bool inPlace = !ownPath.isEmpty() && QDir::cleanPath(ownPath) == QDir::cleanPath(job.path)
                         && QFileInfo(job.path).isDir();
    job.wholePackage = !inPlace;
    if (!inPlace && QFileInfo(ownPath).isDir())
        job.sourcePackagePath = ownPath;
    job.removedAssets = m_prunedAssetNames;
    return plan;
}

void QMRZNDocument::finishWrite(std::shared_ptr<WritePlan> plan, std::shared_ptr<WriteResult> result)
{
    if (result->finished)
        return;
    result->finished = true;
    m_writeInFlight = false;
    m_planInFlight.reset();
    m_resultInFlight.reset();
    const PendingSave &save = plan->save;
    std::optional<DocumentError> error;
    if (result->outcome.ok()) {
        const bool ownFile = save.operation != SaveOperation::SaveTo;
        if (save.operation == SaveOperation::SaveAs) {
            m_fileType = save.typeName;
            setFileURL(save.url);
        }
        if (ownFile && !saveLibraryOtherMediaDataWithContentString(documentPureString(), plan->job.fileData)) {
            // The document was deleted from the library while its text was written, and that text
            // went after it to the Trash: the text stays open and edited, as a document whose file
            // another program deleted, so closing it asks where to keep it.
            error = DocumentError::cocoa(512, QStringLiteral("%1 %2").arg(DocumentError::cannotSave().localizedDescription,
                                                                          handleDeletionFromLibrary()));
        } else if (ownFile) {
            // Text typed while the write ran is not in the file: the document stays edited.
            m_savedGeneration = plan->generation;
            if (plan->job.isPackage)
                for (const QString &name : plan->job.removedAssets)
                    m_prunedAssetNames.removeAll(name);
            m_hasConflict = false;
            qmr_markSaveFinishedForURL(save.url);
            watchFile();
        }
        if (!ownFile || error) {
            std::weak_ptr<int> alive = m_alive;
            Dispatch::mainAsync([this, alive] {
                if (alive.lock())
                    m_isSavingInternally = false;
            });
        }
    } else {
        error = DocumentError::cocoa(512, QStringLiteral("%1 %2").arg(DocumentError::cannotSave().localizedDescription,
                                                                      result->outcome.error()));
        std::weak_ptr<int> alive = m_alive;
        Dispatch::mainAsync([this, alive] {
            if (alive.lock())
                m_isSavingInternally = false;
        });
    }
    if (save.completion)
        save.completion(error);
    runWaitingSaves();
}

void QMRZNDocument::runWaitingSaves()
{
    while (!m_writeInFlight && !m_waitingSaves.isEmpty()) {
        const std::shared_ptr<PendingSave> next = m_waitingSaves.takeFirst();
        // A save that waited is still due only when there is something left to write.
        const bool isOwnSave = next->operation == SaveOperation::Save || next->operation == SaveOperation::Autosave;
        if (isOwnSave && next->url == m_fileURL && !hasUnautosavedChanges()) {
            if (next->completion)
                next->completion(std::nullopt);
            continue;
        }
        startSave(std::move(*next));
    }
}

void QMRZNDocument::waitForPendingWrites()
{
    while (m_writeInFlight && m_writeQueue) {
        m_writeQueue->sync([] {});
        if (m_planInFlight && m_resultInFlight && m_resultInFlight->done)
            finishWrite(m_planInFlight, m_resultInFlight);
    }
}

// ---------------------------------------------------------------------------------------------
// Library stamping

bool QMRZNDocument::saveLibraryOtherMediaDataWithContentString(const QString &text, const QByteArray &written)
{
    if (!isLibraryDocument())
        return true;
    const bool hadRow = m_hadLibraryRow;
    std::shared_ptr<QMRDBArticle> row = libraryRow();
    QMRLibraryHelper &library = m_env.library();
    const QString docsFolder = library.mainLibraryDocsURL().toLocalFile();
    const auto manager = library.mainLibraryDBManager();
    // The text was written to the document's own file in the library (not saved elsewhere).
    const bool inLibrary = !docsFolder.isEmpty() && m_fileURL.isLocalFile() &&
                           QDir::cleanPath(m_fileURL.toLocalFile()) ==
                               QDir::cleanPath(velto::library::documentPath(QDir(docsFolder), m_libraryDocumentUUID));
    if (!row) {
        // A row seen before and gone now: deleted while the text was written. A document that
        // never had one (the library window's default document) saves without stamping.
        if (!hadRow || !inLibrary || !manager)
            return true;
        velto::library::letGoOfDeletedDocumentsText(*manager, QDir(docsFolder), m_libraryDocumentUUID, written);
        return false;
    }
    static const velto::platform::IcuRegex linkPattern(QStringLiteral("\\[.*?\\]\\((.*?)\\)"),
                                                       velto::platform::IcuRegex::CaseInsensitive);
    const QString ownMedia = QStringLiteral("media/%1").arg(m_libraryDocumentUUID);
    QStringList kept;
    for (const auto &match : linkPattern.matches(text)) {
        const QString destination = fetchRealImgPath(match.captured(text, 1));
        if (destination.isEmpty() || destination.startsWith(QLatin1String("http://"))
            || destination.startsWith(QLatin1String("https://")))
            continue;
        const QString path = QUrl::fromPercentEncoding(destination.toUtf8());
        // Only paths that stay inside the docs folder are recorded: the list travels to other
        // machines, which resolve it against their own docs folder.
        const std::optional<QString> inDocs = QMRDBArticle::otherMediaPathInDocs(docsFolder, path);
        if (!inDocs || !QFileInfo(*inDocs).isFile() || path.toLower().startsWith(ownMedia))
            continue;
        kept.append(path);
    }
    row->otherMedia = kept.isEmpty() ? QString() : QMRDBArticle::encodeOtherMediaArr(kept);
    row->dateModif = QDateTime::currentSecsSinceEpoch();
    if (manager && inLibrary) {
        if (velto::library::saveDocumentRowAfterText(*manager, QDir(docsFolder), *row, written) ==
            velto::library::DocumentRowSave::DocumentDeleted)
            return false;
    } else if (manager) {
        manager->saveItemDBArticle(*row);
    }
    std::function<void()> recompute = m_env.recomputeBackLinks;
    if (!recompute)
        recompute = [] { QMRLibraryBackLinkHelper::shared().calAllBackLinkWithCompletion([](bool) {}); };
    m_env.timers().schedule(200, [recompute] { recompute(); });
    return true;
}

QString QMRZNDocument::handleDeletionFromLibrary()
{
    m_isMissingOnDisk = true;
    qmr_unregisterFromWatcherIfNeeded();
    const QString message = velto::platform::localizedString(
        "This document was deleted from the library while it was being saved. Your text is still open, and the "
        "text just saved is in the Trash.");
    post(QMRZNDocumentWasDeletedExternallyNotification,
         {{QStringLiteral("message"), message}, {QStringLiteral("fromLibrary"), true}});
    return message;
}

std::shared_ptr<QMRDBArticle> QMRZNDocument::libraryRow()
{
    if (!isLibraryDocument())
        return nullptr;
    const auto manager = m_env.library().mainLibraryDBManager();
    std::shared_ptr<QMRDBArticle> row = manager ? manager->itemDBArticleWithUUID(m_libraryDocumentUUID) : nullptr;
    if (row)
        m_hadLibraryRow = true;
    return row;
}
