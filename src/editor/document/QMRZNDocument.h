#pragma once

#include "editor/document/DocumentError.h"
#include "editor/document/DocumentHooks.h"
#include "editor/document/DocumentTextCodec.h"
#include "editor/document/TextBundlePackage.h"
#include "foundation/document/QMRZNDocumentBaseInfo.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"
#include "platform/TimerDriver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class MyPreferences;
class QMRDBArticle;
class QMRLibraryHelper;
class QMRZNDocumentWatcher;
class QTimer;
class QWidget;

namespace velto::platform {
class NotificationCenter;
class SerialQueue;
}

// Posted with the document as sender (user info as noted).
inline const QString kQMRDocumentNeedToHighlightNotification = QStringLiteral("kQMRDocumentNeedToHighlightNotification");
inline const QString QMRZNDocumentWillReloadFromDiskNotification = QStringLiteral("QMRZNDocumentWillReloadFromDiskNotification");
inline const QString QMRZNDocumentDidReloadFromDiskNotification = QStringLiteral("QMRZNDocumentDidReloadFromDiskNotification");
// User info "newURL" when the new place is known.
inline const QString QMRZNDocumentDidMoveNotification = QStringLiteral("QMRZNDocumentDidMoveNotification");
// User info "message": what the editor tells the user.
inline const QString QMRZNDocumentWasDeletedExternallyNotification = QStringLiteral("QMRZNDocumentWasDeletedExternallyNotification");
// The file changed on disk while the document has unsaved edits; nothing was loaded. User info
// "message". The next save asks which text to keep.
inline const QString QMRZNDocumentDidDetectConflictNotification = QStringLiteral("QMRZNDocumentDidDetectConflictNotification");
// A reload from disk failed; the text is unchanged. User info "message".
inline const QString QMRZNDocumentReloadDidFailNotification = QStringLiteral("QMRZNDocumentReloadDidFailNotification");
// Posted with no sender after a rename, user info "path": the new path.
inline const QString kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification =
    QStringLiteral("kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification");
inline const QString kQMRExternalTabsControlRearrageDataNotification = QStringLiteral("kQMRExternalTabsControlRearrageDataNotification");
inline const QString kQMRLibraryDocumentsListNeedReloadNotification = QStringLiteral("kQMRLibraryDocumentsListNeedReloadNotification");

// What an open document works with. Documents take the environment current when they are made;
// the application keeps the shared objects, tests install their own.
struct DocumentEnvironment
{
    MyPreferences *prfs = nullptr;
    QMRLibraryHelper *libraryHelper = nullptr;
    velto::platform::NotificationCenter *center = nullptr;
    velto::platform::TimerDriver *timerDriver = nullptr;
    QMRZNDocumentWatcher *watcher = nullptr;
    DocumentHooks *hooks = nullptr;
    // Recomputes the library's back links (the back-link helper by default).
    std::function<void()> recomputeBackLinks;
    // Where kept copies of non-library texts go (the application data's "versions" folder by
    // default).
    QString versionsFolder;

    MyPreferences &preferences() const;
    QMRLibraryHelper &library() const;
    velto::platform::NotificationCenter &notifications() const;
    velto::platform::TimerDriver &timers() const;
    QMRZNDocumentWatcher &documentWatcher() const;
    DocumentHooks &documentHooks() const;

    static DocumentEnvironment &current();
};

// An open document of any kind: a library document, a file of an external folder, the quick
// note, a plain Markdown file or a TextBundle package. It holds the text in the QTextDocument its
// editor shows, reads and writes the file in its own encoding, saves in place without ever leaving
// a half-written file, follows outside rewrites, moves and deletions of its file, and answers the
// editor's questions about it.
//
// Threading: everything belongs to the main thread. Writes run on the document's own serial queue
// and finish on the main thread; a save asked for while one is running waits for it.
class QMRZNDocument : public QObject, public QMRZNDocumentBaseInfo, public std::enable_shared_from_this<QMRZNDocument>
{
    Q_OBJECT

public:
    using Ptr = std::shared_ptr<QMRZNDocument>;
    static constexpr const char *kTextBundleTypeName = "org.textbundle.package";
    static constexpr const char *kMarkdownTypeName = "net.daringfireball.markdown";
    static constexpr qint64 kLibraryDefaultDocumentUUID = 1493685817444;

    enum class ChangeKind { Done, Cleared };
    enum class SaveOperation { Save, SaveAs, SaveTo, Autosave };
    using Completion = std::function<void(const std::optional<DocumentError> &error)>;

    // An untitled, empty UTF-8 document.
    explicit QMRZNDocument(const DocumentEnvironment &environment = DocumentEnvironment::current());
    ~QMRZNDocument() override;

    const DocumentEnvironment &environment() const { return m_env; }

    // ---------------------------------------------------------------------------------------
    // Reading and writing (QMRZNDocument.cpp)

    // Opens the file or package at the URL; the type is the TextBundle type for a package.
    bool readFromURL(const QUrl &url, const QString &typeName, DocumentError *error);
    // The can-read check, the read of the bytes or package, and the text set-up.
    bool readFromFileWrapper(const TextBundlePackage::Ptr &package, const QByteArray &fileData, const QString &typeName,
                             DocumentError *error);
    bool checkIsCanReadTheDocumentWithError(DocumentError *error) const;
    static quint64 checkDataTextEncodingWithData(const QByteArray &data);
    // Replaces the whole text in one step (undo cleared); false when no text came out of bytes.
    bool setupDocumentTextDataWithNSData(const QByteArray &data);
    std::optional<QByteArray> encodeString(const QString &text, quint64 encoding, DocumentError *error);

    // The bytes of a plain file as they will be written; nothing with the error on failure.
    std::optional<QByteArray> fileDataOfType(const QString &typeName, DocumentError *error);

    // Saves now when there are unsaved changes (to the document's own file).
    void saveTheDocument();
    // The save of every kind: writes on the document's queue and calls the completion on the
    // main thread. Save-as and save-to take the URL and type given.
    void saveToURL(const QUrl &url, const QString &typeName, SaveOperation operation, Completion completion = {});
    // Settles a conflict with the file on disk by a choice the user made already (the editor's
    // banner): keeps this text and writes it, or takes the text on disk, each after keeping the
    // other text as a version, as the save prompt does.
    void resolveConflictWithChoice(DocumentConflictChoice choice, Completion completion = {});
    // The autosave in place: the editor's timer, focus loss, quit and tab release ask it. An
    // implicit autosave of a document whose file is gone or changed under unsaved edits is
    // skipped with the "user cancelled" error (3072).
    void autosaveWithImplicitCancellability(bool implicitlyCancellable, Completion completion = {});
    // Waits for the write in progress and the saves waiting behind it (quit).
    void waitForPendingWrites();
    bool hasPendingWrites() const { return m_writeInFlight || !m_waitingSaves.isEmpty(); }

    void updateChangeCount(ChangeKind kind);
    bool isDocumentEdited() const { return m_changeGeneration != m_savedGeneration; }
    bool isDocHasUnsavedChanged() const { return isDocumentEdited(); }
    bool hasUnautosavedChanges() const { return isDocumentEdited(); }
    bool qmr_hasUnsavedLocalChanges() const { return isDocumentEdited(); }
    bool isEdited() const { return m_isEdited; }
    // The types a save may write: only the TextBundle type for a package.
    QStringList writableTypes() const;

    // Stamps the library row after a save: otherMedia and dateModif, then the back links 0.2 s later.
    // Answers false when the document's row, seen before, is gone: the document was deleted from
    // the library while the save wrote `written` to its file, and that text went after it to the
    // Trash (velto::library::letGoOfDeletedDocumentsText).
    bool saveLibraryOtherMediaDataWithContentString(const QString &text, const QByteArray &written);

    // ---------------------------------------------------------------------------------------
    // Text and identity

    // The text the editor shows: a QTextDocument with a plain-text layout, so a QPlainTextEdit
    // can take it as it is. Made on first use; the document owns it.
    QTextDocument *textStorage() const override;
    // For the editor that first shows the text: the storage as it is, without a text read from a
    // file that has not gone into it yet, and the number of lines the text has all the same.
    // After its view has taken the storage, the editor calls textShown(), which puts that text
    // in. Attaching a text view to a long text goes over every line (a line layout made for
    // each); a view attached to the empty storage sees the text come in and lays out only the
    // lines it shows. Any other use of the storage (textStorage()) puts the text in first.
    QTextDocument *textStorageToShow() const;
    qsizetype textLineCount() const;
    // Puts the text in: a long one piece by piece, its first screens at once and the rest in
    // short slices on the event loop (textFilled() once it is whole). Putting the text in is no
    // edit and adds no undo step.
    void textShown();
    // Whether a text read is still (partly) outside the storage.
    bool isTextFilling() const override { return m_pendingText.has_value(); }
    // Puts in at once whatever of the text read is not in the storage yet. Whatever reads or
    // edits the whole text calls it first (textStorage() and documentPureString() do).
    void completeTextFill() const;
    // Replaces the storage (not owned; it must carry a plain-text layout for edits to be seen).
    void setTextStorage(QTextDocument *document) override;
    QString documentPureString() const override;
    static QString removeAttachmentStringWithStr(const QString &text);
    QUrl fileURL() const { return m_fileURL; }
    void setFileURL(const QUrl &url);
    QUrl docFileURL() const override { return m_fileURL; }
    QUrl textViewStateLibraryFriendsURL() const { return m_fileURL; }
    QString fileType() const { return m_fileType; }
    void setFileType(const QString &typeName) { m_fileType = typeName; }
    quint64 documentStringEncoding() const { return m_documentStringEncoding; }
    bool hasByteOrderMark() const { return m_hasByteOrderMark; }
    LineEnding lineEnding() const { return m_lineEnding; }

    bool isLibraryDocument();
    qint64 libraryDocumentUUID() const { return m_libraryDocumentUUID; }
    void setLibraryDocumentUUID(qint64 uuid);
    void checkDocumentIsInLibrary();
    // The id of the library document the file is (a number above 99999 named file directly in
    // the current library's docs folder), else 0. Every test of "is this a library file" uses it.
    static qint64 libraryDocumentUUIDForFileURL(const QUrl &url, QMRLibraryHelper &library);
    bool isExternalInnerDocument();
    std::shared_ptr<ExternalFolderSettings> externalSettingData() const { return m_externalSettingData; }
    bool isQuickNoteDocument() const { return m_isQuickNoteDocument; }
    void setIsQuickNoteDocument(bool on) { m_isQuickNoteDocument = on; }
    bool isDocVersionBrowerModeDoc() const;
    bool checkIsNeedToAuthAssetFolder() const override { return m_isNeedToAuthAssetFolder; }
    void setupAuthFolderAccess();
    // Flags (or clears) the need to authorise the asset folder, as the check above does.
    void setIsNeedToAuthAssetFolder(bool need) { m_isNeedToAuthAssetFolder = need; }
    bool isActiveDocument() const { return m_isActiveDocument; }
    void setIsActiveDocument(bool on) { m_isActiveDocument = on; }

    // ---------------------------------------------------------------------------------------
    // Outside changes (QMRZNDocumentChanges.cpp)

    double modificationDateTolerance = 0.05;
    double reloadDebounceInterval = 0.2;
    double reloadCooldownInterval = 0.8;
    bool enableChangeDetectionLogging = false;

    QDateTime saveDocDate() const { return m_saveDocDate; }
    std::optional<qint64> saveDocFileSize() const { return m_saveDocFileSize; }
    bool isSavingInternally() const { return m_isSavingInternally; }
    bool isMissingOnDisk() const { return m_isMissingOnDisk; }
    bool qmr_isRegisteredInWatcher() const { return m_isRegisteredInWatcher; }
    bool qmr_isReloading() const { return m_isReloading; }
    QDateTime qmr_lastReloadCompletedDate() const { return m_lastReloadCompletedDate; }
    // The file changed on disk under unsaved edits and the user has not chosen yet.
    bool hasUnresolvedConflict() const { return m_hasConflict; }

    void qmr_scheduleDebouncedReload();
    bool hasPendingReloadCheck() const { return m_pendingReloadTimer != 0; }
    void reloadFromDiskIfNeeded();
    // Reverts to the document's own file (the window's reload command); unsaved text is kept as a
    // version first.
    void reloadDocumentFromDisk();
    // Keeps the current text as a version of the document (as before its text is replaced by
    // other text); false when it could not be kept.
    bool keepCurrentTextAsVersion();
    bool revertToContentsOfURL(const QUrl &url, const QString &typeName, DocumentError *error);
    static void qmr_fetchDiskMetadataForURL(const QUrl &url, QDateTime *modificationDate, std::optional<qint64> *fileSize);
    void qmr_captureBaselineMetadataFromURL(const QUrl &url, const QDateTime &fallbackDate);
    bool qmr_fileExistsAtURL(const QUrl &url) const;
    void qmr_markSaveFinishedForURL(const QUrl &url);
    void qmr_handleExternalMoveToURL(const QUrl &url);
    void qmr_handleExternalDeletion();
    void qmr_registerWithWatcherIfNeeded();
    void qmr_unregisterFromWatcherIfNeeded();
    // Closes the document: unregisters it and stops following its file. An edited document
    // whose file is gone is first saved where the user chooses (false when that was cancelled).
    bool close();
    void qmr_log(const QString &line) const;
    void qmr_logSaveDebugWithTag(const QString &tag, bool includeStack) const;

    // ---------------------------------------------------------------------------------------
    // Services (QMRZNDocumentServices.cpp)

    QString markdownHtml();
    QString documentPureHTML();
    QString documentHTMLWithMarkdown(const QString &markdown, bool isPreview) const;
    const QMRMarkdownToHTMLInfo &markdownHtmlInfo() const { return m_markdownHtmlInfo; }
    bool isReRenderMarkdownHtml() const { return m_isReRenderMarkdownHtml; }
    void setIsReRenderMarkdownHtml(bool on) { m_isReRenderMarkdownHtml = on; }
    // Keeps a preview render of the text made elsewhere (off the main thread, from a snapshot
    // taken when the HTML was marked fresh), unless the text changed since: then the HTML stays
    // stale and the next markdownHtml() renders again. A null `html` (a render kept in parts)
    // keeps only the summary: the next markdownHtml() renders the HTML.
    void adoptMarkdownHtml(const QString &html, const QMRMarkdownToHTMLInfo &info)
    {
        if (m_isReRenderMarkdownHtml)
            return;
        m_markdownHtml = html;
        m_markdownHtmlInfo = info;
        m_hasMarkdownHtml = !html.isNull();
    }
    bool isMarkdownNewlineToBR();
    QUrl previewMarkdownBaseURL() override;
    QUrl mediaSaveURL(QString *name, qint64 *folderType);
    QUrl assetSaveToURL() override;
    static QString fetchRealImgPath(const QString &link);
    bool haveyCheckDocumentHTMLHasLocalImage();
    bool isDocInICloudDrive() override;
    bool isOutlineViewInOpen() const;
    QStringList libraryDocumentCats();
    QStringList libraryDocumentCatPaths();
    QStringList libraryDocumentTags();
    QDateTime documentCreateDate();
    QDateTime documentLastModifDate();
    bool isLibraryDocumentInTrash();
    QString documentTitleRemoveMark();
    QString displayName() const;
    QString evernotePreviewTemplateHtmlWithString(const QString &html, const QMRMarkdownToHTMLInfo &info);
    QString weChatPreviewTemplateHtmlWithString(const QString &html, const QMRMarkdownToHTMLInfo &info) const;

    // ---------------------------------------------------------------------------------------
    // Windows, restoration and file commands (QMRZNDocumentWindows.cpp)

    void makeWindowControllers();
    const std::vector<std::unique_ptr<DocumentWindowController>> &windowControllers() const { return m_windowControllers; }
    void addWindowController(std::unique_ptr<DocumentWindowController> controller);
    void showWindows();
    // The window the document's dialogs are modal on (null without one).
    QWidget *documentWindow() const;
    QVariantMap encodeRestorableState() const;
    void restoreDocumentWindowWithState(const QVariantMap &state);
    // "moveDocument", "saveDocumentAs", "renameDocument", ... by action name.
    bool validateUserInterfaceItem(const QString &action);
    // Shows the rename dialog, window-modal on the document's window.
    void renameDocument();
    // The path the rename gives for the field's text, or nothing when nothing is to happen;
    // `refusal` says why a name was refused.
    static std::optional<QString> renameTargetPath(const QString &currentPath, const QString &fieldText, QString *refusal = nullptr);
    void duplicateDocument();
    void moveToURL(const QUrl &url, Completion completion);

    // ---------------------------------------------------------------------------------------
    // TextBundle (QMRZNDocumentTextBundle.cpp)

    bool isTextBundleDocument() const override { return isTextBundleDocumentWithTypeName(m_fileType); }
    static bool isTextBundleDocumentWithTypeName(const QString &typeName) { return typeName == QLatin1String(kTextBundleTypeName); }
    void makeTextBundleDocument();
    TextBundlePackage &fileWrapper();
    QString bundleTxtFileName() const { return m_bundleTxtFileName; }
    QStringList orgTextbundleAssetFiles() const { return m_orgTextbundleAssetFiles; }
    // `addedMemberName` receives the name the member got.
    QString addTextBundleFileWithURL(const QUrl &fileURL, const QString &name, const QString &des,
                                     QString *addedMemberName = nullptr);
    QString addTextBundleData(const QByteArray &data, const QString &name);
    std::optional<QMRFileWrapper> textBundleFileWrapperByFileName(const QString &fileName) const override;
    void removeTextBundleUnuseImages();
    QUrl createTextBundlePreviewAssetsURL();
    using ExportCompletion = std::function<void(const QUrl &packageURL, const std::optional<DocumentError> &error)>;
    // Exports a Markdown file, or `text` itself when given (untitled documents), to a new package
    // in the cache folder "tmp_textbundles".
    static void markdownToTextbundleWithDocURL(const QUrl &docURL, const QUrl &mediaURL, const QString &name,
                                               const ExportCompletion &completion,
                                               const std::optional<QString> &text = std::nullopt);

Q_SIGNALS:
    void fileURLChanged(const QUrl &url);
    // The last piece of a text put in piece by piece went in.
    void textFilled();

private:
    struct WritePlan;
    struct WriteResult;
    struct PendingSave
    {
        QUrl url;
        QString typeName;
        SaveOperation operation = SaveOperation::Save;
        Completion completion;
        bool implicitlyCancellable = false;
    };

    void setupText(const DecodedDocumentText &decoded);
    QTextDocument *storage() const;
    void putTextUpTo(qsizetype end) const;
    qsizetype pieceEnd(qsizetype from, qsizetype lines, qsizetype characters) const;
    void fillSlice();
    void stopFill() const;
    void announceFilledSize() const;
    void textChanged(int position, int charsRemoved, int charsAdded);
    void connectTextStorage();
    void qmr_commonInit();
    void post(const QString &name, const QVariantMap &userInfo = {});

    // Saving (QMRZNDocument.cpp).
    void startSave(PendingSave save);
    bool resolveConflictBeforeWrite(const PendingSave &save, std::optional<DocumentError> *error);
    std::shared_ptr<WritePlan> makeWritePlan(const PendingSave &save, DocumentError *error);
    void finishWrite(std::shared_ptr<WritePlan> plan, std::shared_ptr<WriteResult> result);
    void runWaitingSaves();

    // Outside changes.
    bool diskDiffersFromBaseline(const QUrl &url) const;
    void noteConflict();
    bool keepTextVersion(const QString &path, const QByteArray &bytes) const;
    bool keepDiskVersion(const QString &path) const;
    void watchFile();
    void fileSystemChanged(const QString &path);
    std::optional<QString> movedFilePath() const;
    void scheduleCooldownRecheck(double elapsedSeconds);
    bool performRevert(const QUrl &url, const QString &typeName, DocumentError *error);

    // TextBundle.
    bool readPackage(const TextBundlePackage::Ptr &package, QByteArray *textData);
    TextBundlePackage::Ptr makeTextBundleFileWrapper() const;
    std::optional<QByteArray> packageTextDataForWrite(DocumentError *error);

    // Services.
    QString renderHTML(const QString &text, bool isSourcePos, bool isPreview, QMRMarkdownToHTMLInfo *info);
    QString absolutePathRewrite(const QString &html);
    // The document's library row, or none; notes that the document had one.
    std::shared_ptr<QMRDBArticle> libraryRow();
    // A save found the document deleted from the library: marked missing as a file deleted by
    // another program, and the user is told. Answers the message.
    QString handleDeletionFromLibrary();

    DocumentEnvironment m_env;
    QPointer<QTextDocument> m_textStorage;
    bool m_ownsTextStorage = false;
    QUrl m_fileURL;
    QString m_fileType = QString::fromLatin1(kMarkdownTypeName);
    quint64 m_documentStringEncoding = quint64(TextEncoding::UTF8);
    bool m_hasByteOrderMark = false;
    LineEnding m_lineEnding = LineEnding::LF;
    bool m_isEdited = false;
    quint64 m_changeGeneration = 0;
    quint64 m_savedGeneration = 0;
    bool m_settingUpText = false;
    // The text read while no view showed the storage, until it goes in (putPendingText).
    std::optional<QString> m_pendingText;
    // How much of it is in the storage: from a first piece on, the rest goes in by slices.
    qsizetype m_pendingFrom = 0;
    QTimer *m_fillTimer = nullptr;
    bool m_fillUndoWasEnabled = true;
    bool m_fillNoticeHeld = false;
    QElapsedTimer m_fillNoticeTimer;
    bool m_isTextShown = false;
    qint64 m_libraryDocumentUUID = 0;
    // The library row of the document was found once (a save that finds it gone saw a deletion).
    bool m_hadLibraryRow = false;
    std::shared_ptr<ExternalFolderSettings> m_externalSettingData;
    bool m_isQuickNoteDocument = false;
    bool m_isNeedToAuthAssetFolder = false;
    bool m_isActiveDocument = false;

    // TextBundle in memory.
    TextBundlePackage::Ptr m_fileWrapper;
    QString m_bundleTxtFileName = QStringLiteral("text.md");
    QStringList m_orgTextbundleAssetFiles;
    // Assets pruned from memory since the last save: removed from disk by the next one.
    QStringList m_prunedAssetNames;

    // Services.
    QString m_markdownHtml;
    bool m_hasMarkdownHtml = false;
    QMRMarkdownToHTMLInfo m_markdownHtmlInfo;
    bool m_isReRenderMarkdownHtml = false;
    qint64 m_flagCheckDocHasLocalImage = 0;
    qint64 m_flagCheckInICloudDrive = 0;

    // Change detection.
    QDateTime m_saveDocDate;
    std::optional<qint64> m_saveDocFileSize;
    quint64 m_baselineInode = 0;
    bool m_isSavingInternally = false;
    bool m_isMissingOnDisk = false;
    bool m_isRegisteredInWatcher = false;
    bool m_isReloading = false;
    QDateTime m_lastReloadCompletedDate;
    velto::platform::TimerDriver::TimerId m_pendingReloadTimer = 0;
    velto::platform::TimerDriver::TimerId m_cooldownRecheckTimer = 0;
    bool m_hasConflict = false;
    QDateTime m_conflictDiskDate;
    std::optional<qint64> m_conflictDiskSize;
    std::unique_ptr<QFileSystemWatcher> m_fileWatcher;

    // Writes.
    std::unique_ptr<velto::platform::SerialQueue> m_writeQueue;
    bool m_writeInFlight = false;
    bool m_isResolvingConflict = false;
    // The answer to the next conflict prompt, given beforehand (resolveConflictWithChoice).
    std::optional<DocumentConflictChoice> m_presetConflictChoice;
    std::shared_ptr<WritePlan> m_planInFlight;
    std::shared_ptr<WriteResult> m_resultInFlight;
    QList<std::shared_ptr<PendingSave>> m_waitingSaves;

    std::vector<std::unique_ptr<DocumentWindowController>> m_windowControllers;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
