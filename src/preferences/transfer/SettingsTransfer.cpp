/*
 * Exports and imports settings, external folders and service records as one password-sealed file.
 * An export gathers them into one list, encodes it, then seals and writes the bytes. An import
 * opens the file, decodes the list and, if it holds secrets, tries the keychain before it changes
 * anything. Then it adds folders and services directly, but parks the settings in
 * m_pendingSettings until applyPendingSettings() writes them. The two actions do the sealing,
 * opening and file work in the background and return to the main thread, where m_alive tells
 * whether the object still exists.
 */
#include "preferences/transfer/SettingsTransfer.h"

#include "preferences/general/GlobalShortcutKeys.h"
#include "preferences/transfer/SettingsPasswordDialog.h"

#include "external/QMRExternalSourceItemManager.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "publishing/services/ImageUploadServices.h"
#include "publishing/services/QMRPublishingServiceManager.h"

#include "platform/Dispatch.h"
#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "platform/SecureArchive.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>

using velto::platform::ArchivableRecordPtr;
using velto::platform::Dispatch;
using velto::platform::Keychain;
using velto::platform::PassphraseSealedFile;
using velto::platform::SecureArchive;
using velto::platform::localizedString;

namespace {

// The first three are key names inside the file, so changing one makes the import miss that entry
// in files already written. The last is a key of the settings store.
const QString kSettingKey = QStringLiteral("setting");
const QString kExternalKey = QStringLiteral("external");
const QString kSiteURLKey = QStringLiteral("siteURL");
const QString kSiteBookmarkSetting = QStringLiteral("bookmarkForMainLibraryBuildSiteURL");

// Only for failures found before the first change, since the text promises that nothing was
// changed.
QString nothingChanged(const QString &why)
{
    return why + QLatin1Char(' ') + localizedString("Nothing was changed.");
}

// Bool counts as a number, so a stored 1 passes for a Bool setting and a stored true for an Int
// one.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool isScalar(const QVariant &value)
{
    return isNumber(value) || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray
           || value.typeId() == QMetaType::QDateTime;
}

bool hasKind(const QVariant &value, MyPreferences::Kind kind)
{
    switch (kind) {
    case MyPreferences::Kind::Bool:
    case MyPreferences::Kind::Int:
    case MyPreferences::Kind::Double:
        // The store's typed reads convert among the numbers, as they do for values of older versions.
        return isNumber(value);
    // From here on the type must match: a number under a String setting is refused, not turned
    // into text.
    case MyPreferences::Kind::String:
        return value.typeId() == QMetaType::QString;
    case MyPreferences::Kind::Array:
        return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
    case MyPreferences::Kind::Dict:
        return value.typeId() == QMetaType::QVariantMap;
    case MyPreferences::Kind::Data:
        return value.typeId() == QMetaType::QByteArray;
    case MyPreferences::Kind::Date:
        return value.typeId() == QMetaType::QDateTime;
    }
    // Reached only by a kind outside the cases above, which no value fits.
    return false;
}

// A global shortcut's stored dictionary: empty (no shortcut) or one the shortcut table reads.
bool isShortcutDictionary(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = value.toMap();
    if (map.isEmpty())
        return true;
    // Each key must be one of the four named here and hold its own type: a "keyCode" of 12 passes,
    // a "keyCode" of "12" fails, and a single unknown key refuses the whole dictionary.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const bool text = it.key() == QLatin1String("characters") || it.key() == QLatin1String("charactersIgnoringModifiers");
        const bool number = it.key() == QLatin1String("keyCode") || it.key() == QLatin1String("modifierFlags");
        if ((text && it.value().typeId() != QMetaType::QString) || (number && !isNumber(it.value())) || (!text && !number))
            return false;
    }
    // Right types are not enough: the shortcut table must also be able to make a key of the
    // dictionary.
    return GlobalShortcutKeys::keyForDictionary(map).has_value();
}

// Why the value cannot be stored under the key; empty when it can.
QString problemOfSetting(const QString &key, const QVariant &value)
{
    // Built once, at the first call, from the settings object's own table, so a setting added
    // there is checked by its kind without a change here.
    static const QHash<QString, MyPreferences::Kind> kinds = [] {
        QHash<QString, MyPreferences::Kind> out;
        for (const MyPreferences::StoredSetting &setting : MyPreferences::storedSettings())
            out.insert(QString(setting.key), setting.kind);
        return out;
    }();
    // Asked before the kind table, because a kind check could only tell that the value is a
    // dictionary, not that a shortcut can be read from it.
    if (key == QLatin1String(GlobalShortcutKeys::kQuickSearchKey) || key == QLatin1String(GlobalShortcutKeys::kQuickNoteKey))
        return isShortcutDictionary(value) ? QString() : QStringLiteral("not a shortcut");
    if (const auto kind = kinds.constFind(key); kind != kinds.constEnd())
        return hasKind(value, kind.value()) ? QString() : QStringLiteral("a value of another kind");
    // A setting of an earlier version: a plain value.
    return isScalar(value) ? QString() : QStringLiteral("a value of another kind");
}

// A link to a folder is refused even if its target is empty. Hidden and system entries count as
// content: a folder holding just ".git" is not empty.
bool isEmptyFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink()
           && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool carriesSecret(const QVariant &value)
{
    // A publishing service has its secret in exString2; the other records, tried below, have it
    // inside their extData dictionary.
    if (auto item = velto::platform::archivedRecord<QMRPublishingServiceItem>(value))
        return !item->exString2().isEmpty();
    if (value.metaType() != QMetaType::fromType<ArchivableRecordPtr>())
        return false;
    const ArchivableRecordPtr record = value.value<ArchivableRecordPtr>();
    // Missing steps give empty values, not failures: a record without extData yields an empty map,
    // then an empty string, and counts as having no secret. A null record does too.
    return record
           && !record->archiveFields()
                   .value(QStringLiteral("extData"))
                   .toMap()
                   .value(QMRVLSharedHelper::kSecretKeyInExtData)
                   .toString()
                   .isEmpty();
}

// Whether the keychain can store and delete a password now; the reason when it cannot.
QString keychainProblem()
{
    // The random part gives the probe an account of its own, so that the write does not replace a
    // stored password and the delete does not remove one.
    const QString account = QStringLiteral("settings-import-probe-") + velto::platform::Uuid::randomString();
    const auto written = Keychain::setPassword(QMRPublishingServiceItem::kKeychainService, account, QStringLiteral("probe"));
    // A refusal without a message still needs some text, because an empty result tells the caller
    // that the keychain works.
    if (!written.ok())
        return written.message.isEmpty() ? QStringLiteral("it refused a write") : written.message;
    const auto deleted = Keychain::deletePassword(QMRPublishingServiceItem::kKeychainService, account);
    if (!deleted.ok())
        return deleted.message.isEmpty() ? QStringLiteral("it refused a delete") : deleted.message;
    return {};
}

// An empty path stays empty, because the caller reads it as Cancel. Otherwise the suffix is
// appended unless the name already ends with it; a name such as "a.txt" keeps its ".txt" in front
// of it.
QString withExtension(QString path)
{
    const QString suffix = QLatin1Char('.') + SettingsTransfer::kFileExtension;
    if (!path.isEmpty() && !path.endsWith(suffix))
        path += suffix;
    return path;
}

} // namespace

// Panel functions may be unset: an action without its file chooser or password question does
// nothing, and setBusy, showError and showImportSuccess are tested before each call.
SettingsTransfer::SettingsTransfer(Environment environment, Panels panels)
    : m_env(std::move(environment)), m_panels(std::move(panels))
{
}

// Background work may outlast this object. Its main-thread part reads the shared flag and drops
// the outcome once the flag is false, which holds only if the object is destroyed on the main
// thread as well.
SettingsTransfer::~SettingsTransfer()
{
    *m_alive = false;
}

QString SettingsTransfer::notASettingsFileText()
{
    return nothingChanged(localizedString("The file is not a Velto settings file."));
}

QString SettingsTransfer::wrongPasswordText()
{
    return nothingChanged(localizedString("Wrong password, or the file was changed or damaged."));
}

// Serves both directions: the export picks these keys from the store, and the import refuses a key
// that is not here. Apart from the shortcuts, a key that is listed here but absent from
// MyPreferences::storedSettings() is imported only with a plain value, not with a list or
// dictionary.
QStringList SettingsTransfer::fetchAllPreferencesKeys()
{
    static const QStringList keys = {
        // The settings of the earlier export, in its order.
        "firstVersionInstalled", "lastVersionInstalled", "isLauchExternalModeFirst", "isDarkThemes",
        "isHideEditorToolbar", "editorFontInfo", "editorThemeName", "typewriterScrollingState",
        "changeCurrentLineBGColor", "editorDarkThemeName", "editorTextInsetsH", "editorTextInsetsV",
        "editorLineSpacing", "previewCSSName", "isSpaceInsteadTabs", "isMakeLinksClickableInEditor",
        "isLivePreviewSync", "isTranslateNewlineToBRtags", "isShowLocalPictrueInEditor", "isEnableMath", "isRenderTOC",
        "isSmartypants", "typewriterScrollingActivatePercent", "editorContentMaxWidth", "isDisableEditorMathJaxPreview",
        "isAutomaticSpellingCorrectionEnabled", "isGrammarCheckingEnabled", "isContinuousSpellCheckingEnabled",
        "editorAreaViewState", "documentListDisplayType", "isGroupLibDocumentsList", "latexFontName",
        "openWithLastSelectedAppPath", "isFloatingInfoSidebar", "isNotShowThePublishScriptAlert",
        "editorFontNamesHistory", "documentListDateformat", "backupPerMinutes", "backupLastBackupDate",
        "lastSelectedImageUploadedService", "isOpenBlogWhenPublished", "isPublishToEvernoteWithAttachments",
        "lastSelectedPublishImageUploadService", "saveAsImageSizeSettingTag", "isCreateTableOfContentsForPDF",
        "epubAuthor", "isHideTabbarToolbarOnEditorOnly", "externalModeSortType", "isEnableDailyQuickNote",
        "dailyQuickNoteStoreCatUUID", "dailyQuickNoteLastSaveUUID", "dailyQuickNoteNewNoteType",
        "isEnableCodeblockLineNumber", "isLocalPictrueAsTumbnail", "isDebugCSSStyle", "isEnableAnimation",
        "documentOutlineDisplayType", "libraryDefaultSortType", "exportPDFLayoutType", "exportPDFMarginsType",
        "exportPDFPaperSizeType", "editorTextIndentVal", "isDisableAutolink", "isEnableImgTagToFigureTag",
        "isNotShowTheDocPublishScriptAlert", "publishToYuqueLastSelectedRepo", "isDisableAutoCorrectOrderListNumber",
        "isUseWKWebView", "libraryQuickSearch", "libraryQuickNote",
        // The current names of settings the list above carries under their earlier names.
        "editorV4ThemeName", "editorV4DarkThemeName", "editorTextInsets", "isEnableV4DailyQuickNote",
        "dailyV4QuickNoteStoreCatUUID"};
    return keys;
}

// Builds the dictionary that settingPreferencesAndLibraryURLsDataByDic reads back, so the two must
// agree on its keys and value types.
QVariantMap SettingsTransfer::fetchPreferencesAndLibraryURLsDicData() const
{
    const QVariantMap all = m_env.defaults.dictionaryRepresentation();
    QVariantMap setting;
    for (const QString &key : fetchAllPreferencesKeys()) {
        // A key the store does not hold is left out, so an import of the file leaves that setting
        // as it is instead of resetting it.
        if (const auto it = all.constFind(key); it != all.constEnd())
            setting.insert(key, it.value());
    }
    QVariantList external;
    for (const QMRExternalSourceItemPtr &item : m_env.externals.items()) {
        // Folders travel as bookmark data, not as paths. One for which no bookmark can be made is
        // left out, as an empty entry could not be resolved again.
        const QByteArray bookmark = QMRLibraryHelper::bookmarkDataWithURL(item->realURL());
        if (!bookmark.isEmpty())
            external.append(bookmark);
    }
    return {{kSettingKey, setting}, {kExternalKey, external}};
}

// Takes over one dictionary and returns the texts of what it left out. Entries are first sorted
// into usable and skipped ones; only then are folders added and settings parked, so a bad entry
// costs just itself. The result may be null; when given, counts and texts are added to it.
QStringList SettingsTransfer::settingPreferencesAndLibraryURLsDataByDic(const QVariantMap &dic, ImportResult *result)
{
    QStringList skipped;
    QVariantMap settings;
    const QStringList listed = fetchAllPreferencesKeys();
    // A dictionary without this entry gives an empty map, and the loop does nothing.
    const QVariantMap fileSettings = dic.value(kSettingKey).toMap();
    for (auto it = fileSettings.cbegin(); it != fileSettings.cend(); ++it) {
        // Only the listed settings travel: others could move the library or its bookmarks.
        if (!listed.contains(it.key())) {
            skipped << localizedString("the setting \"%1\" (not carried by this application)").arg(it.key());
            continue;
        }
        const QString problem = problemOfSetting(it.key(), it.value());
        if (!problem.isEmpty()) {
            // Both texts go in with one arg call. The key comes from the file, and with two calls
            // a key such as "a%2" would have its own %2 replaced by the problem text.
            skipped << localizedString("the setting \"%1\" (%2)").arg(it.key(), problem);
            continue;
        }
        settings.insert(it.key(), it.value());
    }

    // The folders as they were before the import: one already there by path is not added again.
    QSet<QString> present;
    // Paths are cleaned here and below so that spellings of one folder match: "/a/b/" and "/a/./b"
    // both become "/a/b". Links are not resolved.
    for (const QMRExternalSourceItemPtr &item : m_env.externals.items())
        present.insert(QDir::cleanPath(item->realURL().toLocalFile()));
    QList<QUrl> folders;
    for (const QVariant &bookmark : dic.value(kExternalKey).toList()) {
        const QUrl url = bookmark.typeId() == QMetaType::QByteArray
                             ? QMRLibraryHelper::urlWithBookmarkData(bookmark.toByteArray())
                             : QUrl();
        // An empty path covers each way a bookmark can fail: it is no byte array, it does not
        // resolve, or it is not a local file.
        const QString path = url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
        if (path.isEmpty() || !QFileInfo(path).isDir()) {
            // When there is no path to show, the bookmark's own bytes, read as UTF-8, name the
            // entry.
            skipped << localizedString("the external folder \"%1\" (no such folder)")
                           .arg(path.isEmpty() ? QString::fromUtf8(bookmark.toByteArray()) : path);
            continue;
        }
        // A folder that is already listed is neither added nor reported as skipped.
        if (present.contains(path))
            continue;
        folders << QUrl::fromLocalFile(path);
    }

    // The export above writes no such entry, but a file that has one gets it checked here. The
    // target key is not among the listed settings, so the same key inside the settings dictionary
    // is refused above and cannot go around the empty-folder check.
    if (dic.contains(kSiteURLKey)) {
        const QVariant bookmark = dic.value(kSiteURLKey);
        const QUrl url = bookmark.typeId() == QMetaType::QByteArray
                             ? QMRLibraryHelper::urlWithBookmarkData(bookmark.toByteArray())
                             : QUrl();
        // The site builder empties and rebuilds its output folder: only an empty one is taken.
        if (url.isLocalFile() && isEmptyFolder(url.toLocalFile()))
            settings.insert(kSiteBookmarkSetting, QMRLibraryHelper::bookmarkDataWithURL(url));
        else
            skipped << localizedString("the site output folder (not an existing empty folder)");
    }

    for (const QUrl &folder : folders)
        m_env.externals.addItem(std::make_shared<QMRExternalSourceItem>(folder));
    // Saved whenever the file brought folder entries, also if none of them was new.
    if (!dic.value(kExternalKey).toList().isEmpty())
        m_env.externals.saveItems();
    // The store keeps its old values until applyPendingSettings(). When two dictionaries carry the
    // same key, the later value replaces the earlier one.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        m_pendingSettings.insert(it.key(), it.value());
    if (result) {
        // Added up, because importArchive passes the same result for each dictionary: 3 settings
        // from one and 2 from the next give 5.
        result->settings += int(settings.size());
        result->externals += int(folders.size());
        result->skipped << skipped;
    }
    return skipped;
}

// The comparison itself is in QMRVLSharedHelper; this method and the next only forward to it.
bool SettingsTransfer::isHavePublishServiceItem(const QMRPublishingServiceItem &item,
                                                const QList<QMRPublishingServiceItemPtr> &publishArr)
{
    return QMRVLSharedHelper::isHavePublishServiceItem(item, publishArr);
}

bool SettingsTransfer::isHaveImagesUploadItem(const QList<ArchivableRecordPtr> &imgArr, const ArchivableRecordPtr &imgItem)
{
    return QMRVLSharedHelper::isHaveImagesUploadItem(imgArr, imgItem);
}

// Must run after an import for its settings to reach the store. The parked values are dropped
// afterwards, so a second call returns at once.
void SettingsTransfer::applyPendingSettings()
{
    if (m_pendingSettings.isEmpty())
        return;
    // Written straight into the store, without the settings object's change notification: the
    // application is quitting, and the next start reads them.
    for (auto it = m_pendingSettings.cbegin(); it != m_pendingSettings.cend(); ++it)
        m_env.defaults.setValue(it.key(), it.value());
    m_pendingSettings.clear();
    m_env.defaults.save();
}

// ---- export ----

std::optional<QByteArray> SettingsTransfer::exportArchive(QString *error, int *services)
{
    // The dictionary and the service records share one flat list; importArchive tells them apart
    // by type, not by position. Both error and services must point to a variable.
    QVariantList root{fetchPreferencesAndLibraryURLsDicData()};
    const std::optional<QVariantList> records =
        QMRVLSharedHelper::archivedServiceRecords(m_env.publishing, m_env.uploads, error);
    // Giving up here keeps a file that lacks the services from being written as if it were
    // complete.
    if (!records)
        return std::nullopt;
    root << *records;
    *services = int(records->size());
    QString encodeError;
    const auto plain = SecureArchive::encode(root, &encodeError);
    if (!plain)
        *error = localizedString("The settings could not be archived.") + QLatin1Char(' ') + encodeError;
    return plain;
}

// Returns an empty text for success and the reason otherwise. openFile passes the same kMagic; the
// two must stay equal for a written file to open again.
QString SettingsTransfer::sealAndWrite(const QByteArray &plain, const QString &password, const QString &path,
                                       const PassphraseSealedFile::Kdf &kdf)
{
    const auto sealed = PassphraseSealedFile::seal(plain, password, kMagic, kdf);
    if (!sealed)
        return localizedString("The settings could not be sealed.");
    const auto written = PassphraseSealedFile::writeFile(path, *sealed);
    if (!written)
        return localizedString("The file could not be written.") + QLatin1Char(' ') + written.error();
    return {};
}

// The export without panels or background work: it runs to its end on the calling thread. An empty
// error means success; services keeps the number of records even if the write then fails.
SettingsTransfer::ExportResult SettingsTransfer::exportAllSettingToFile(const QString &path, const QString &password)
{
    ExportResult result;
    const auto plain = exportArchive(&result.error, &result.services);
    if (plain)
        result.error = sealAndWrite(*plain, password, path, m_env.kdf);
    return result;
}

void SettingsTransfer::exportAllSettingAction()
{
    if (!m_panels.chooseExportFile || !m_panels.askPassword)
        return;
    // The extension can be completed before the check for Cancel, because withExtension leaves an
    // empty path empty.
    const QString path = withExtension(m_panels.chooseExportFile());
    if (path.isEmpty())
        return;
    const std::optional<QString> password = m_panels.askPassword(true);
    if (!password)
        return;
    QString error;
    int services = 0;
    // The stores are read here, on the calling thread; the background part gets finished bytes and
    // works on copies.
    const auto plain = exportArchive(&error, &services);
    if (!plain) {
        if (m_panels.showError)
            m_panels.showError(localizedString("The settings were not exported.") + QLatin1Char(' ') + error);
        return;
    }
    if (m_panels.setBusy)
        m_panels.setBusy(true);
    // The closure holds its own copies of the bytes, password, path and parameters. The object may
    // be gone when the inner part runs, so that part asks alive, which outlives it, before it
    // touches a member.
    Dispatch::globalAsync([this, alive = m_alive, plain = *plain, password = *password, path, kdf = m_env.kdf] {
        const QString error = sealAndWrite(plain, password, path, kdf);
        Dispatch::mainAsync([this, alive, error] {
            if (!*alive)
                return;
            // Ended before the message, so that the busy state does not last while the error
            // dialog is open. A successful export shows nothing more.
            if (m_panels.setBusy)
                m_panels.setBusy(false);
            if (!error.isEmpty() && m_panels.showError)
                m_panels.showError(localizedString("The settings were not exported.") + QLatin1Char(' ') + error);
        });
    });
}

// ---- import ----

SettingsTransfer::Opened SettingsTransfer::openFile(const QString &path, const QString &password)
{
    // Exactly one of plain and error is filled on return; callers test plain.
    Opened opened;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        opened.error = nothingChanged(localizedString("The file could not be read."));
        return opened;
    }
    const PassphraseSealedFile::Opened sealed = PassphraseSealedFile::open(file.readAll(), password, kMagic);
    if (!sealed.plain) {
        // Only a Refused failure is told as a wrong password. The others are told as a foreign
        // file, where trying another password would not help.
        opened.error = sealed.failure == PassphraseSealedFile::Failure::Refused ? wrongPasswordText()
                                                                                : notASettingsFileText();
        return opened;
    }
    opened.plain = sealed.plain;
    return opened;
}

SettingsTransfer::ImportResult SettingsTransfer::importArchive(const QByteArray &plain)
{
    ImportResult result;
    // The decoder is handed the record classes to expect. Content that decodes to something other
    // than a list is refused like a foreign file.
    const auto root = SecureArchive::decode(plain, QMRVLSharedHelper::serviceRecordClasses(m_env.uploads));
    if (!root || root->typeId() != QMetaType::QVariantList) {
        result.error = notASettingsFileText();
        return result;
    }
    QList<QVariantMap> dictionaries;
    QVariantList records;
    // Stays false for a file without secrets, which is then imported even where the keychain does
    // not work.
    bool secrets = false;
    // This loop only sorts. The keychain check needs to have seen all records before the first
    // folder or service is added.
    for (const QVariant &value : root->toList()) {
        if (value.typeId() == QMetaType::QVariantMap) {
            dictionaries << value.toMap();
        } else if (value.metaType() == QMetaType::fromType<ArchivableRecordPtr>()
                   || velto::platform::archivedRecord<QMRPublishingServiceItem>(value)) {
            records << value;
            secrets = secrets || carriesSecret(value);
        }
        // Anything else is ignored.
    }
    // The secrets must reach the keychain: check that it takes them before anything changes.
    if (secrets) {
        const QString problem = keychainProblem();
        if (!problem.isEmpty()) {
            result.error = nothingChanged(
                localizedString("The keychain cannot store the services' secrets (%1).").arg(problem));
            return result;
        }
    }
    // Changes begin here. A failure that reports "Nothing was changed." has to return above this
    // point.
    for (const QVariantMap &dictionary : dictionaries)
        settingPreferencesAndLibraryURLsDataByDic(dictionary, &result);
    // Services are not parked like the settings. The outcome goes into result.services, from which
    // the closing message names added, failed, refused and invalid ones.
    QMRVLSharedHelper::importServiceRecords(records, m_env.publishing, m_env.uploads, m_panels.confirmRunScript,
                                            result.services);
    return result;
}

// Opens and imports in one go on the calling thread, without the file and password panels;
// confirmRunScript is still handed on.
SettingsTransfer::ImportResult SettingsTransfer::importAllSettingFromFile(const QString &path, const QString &password)
{
    const Opened opened = openFile(path, password);
    if (!opened.plain) {
        ImportResult result;
        result.error = opened.error;
        return result;
    }
    return importArchive(*opened.plain);
}

void SettingsTransfer::importAllSettingAction()
{
    if (!m_panels.chooseImportFile || !m_panels.askPassword)
        return;
    const QString path = m_panels.chooseImportFile();
    if (path.isEmpty())
        return;
    const std::optional<QString> password = m_panels.askPassword(false);
    if (!password)
        return;
    if (m_panels.setBusy)
        m_panels.setBusy(true);
    // Only reading and opening the file happen in the background. importArchive waits for the main
    // thread, because it changes the folder and service stores and may put a question to the user.
    Dispatch::globalAsync([this, alive = m_alive, path, password = *password] {
        Opened opened = openFile(path, password);
        Dispatch::mainAsync([this, alive, opened = std::move(opened)] {
            if (!*alive)
                return;
            // Ended first, since importArchive can bring up the run-script question.
            if (m_panels.setBusy)
                m_panels.setBusy(false);
            // A file that did not open becomes a result with just its error and zero counts, so
            // both kinds of failure take the same path below.
            const ImportResult result =
                opened.plain ? importArchive(*opened.plain) : ImportResult{opened.error, 0, 0, {}, {}};
            if (!result.ok()) {
                if (m_panels.showError)
                    m_panels.showError(result.error);
                return;
            }
            // The settings are still parked at this point. The message announces that the
            // application quits, and they are lost unless applyPendingSettings() runs before it
            // does.
            if (m_panels.showImportSuccess)
                m_panels.showImportSuccess(preferencesImportSuccessAlert(result));
        });
    });
}

// The line of counts is always there; the lines after it appear only when they have something to
// tell. The folder count covers new ones only: of 3 folders in the file with 1 already listed, it
// says 2.
QString SettingsTransfer::preferencesImportSuccessAlert(const ImportResult &result)
{
    QString text = localizedString("Preferences import is successfully! Velto will quit, please restart Velto again.");
    text += QStringLiteral("\n\n")
            + localizedString("Imported: %1 settings, %2 external folders, %3 services.")
                  .arg(result.settings)
                  .arg(result.externals)
                  .arg(result.services.added);
    if (!result.services.failed.isEmpty())
        text += QLatin1Char('\n')
                + localizedString("Not added, the keychain refused their secret: %1.")
                      .arg(result.services.failed.join(QStringLiteral(", ")));
    if (!result.services.refused.isEmpty())
        text += QLatin1Char('\n')
                + localizedString("Run-script services not added: %1.").arg(result.services.refused.join(QStringLiteral(", ")));
    if (result.services.invalid > 0)
        text += QLatin1Char('\n') + localizedString("Services skipped as unreadable: %1.").arg(result.services.invalid);
    // Separated by semicolons, because a skipped entry can itself contain commas, for example in a
    // folder path.
    if (!result.skipped.isEmpty())
        text += QLatin1Char('\n') + localizedString("Skipped: %1.").arg(result.skipped.join(QStringLiteral("; ")));
    return text;
}

// ---- panels ----

SettingsTransfer::Panels SettingsTransfer::defaultPanels()
{
    // showImportSuccess is not set here; a caller that wants to show the closing message, or to
    // act on it, sets it itself.
    Panels panels;
    const QString filter = localizedString("Velto settings (*.%1)").arg(kFileExtension);
    panels.chooseExportFile = [filter] {
        QFileDialog dialog(QApplication::activeWindow(), localizedString("Export Preferences Data..."));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(filter);
        // Completes a name typed without a suffix; withExtension later covers a name that has a
        // different one.
        dialog.setDefaultSuffix(kFileExtension);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                      : QString();
    };
    panels.chooseImportFile = [filter] {
        QFileDialog dialog(QApplication::activeWindow(), localizedString("Import Preferences Data..."));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(filter);
        dialog.setLabelText(QFileDialog::Accept, localizedString("Import"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                      : QString();
    };
    panels.askPassword = [](bool forExport) -> std::optional<QString> {
        SettingsPasswordDialog dialog(forExport ? SettingsPasswordDialog::Export : SettingsPasswordDialog::Import,
                                      QApplication::activeWindow());
        // No value means Cancel, and the action then stops before any file work. The password is
        // read only after exec(), because done() sets it on closing.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.password();
    };
    panels.showError = [](const QString &message) {
        QMessageBox box(QMessageBox::Warning, localizedString("Preferences Data"), message, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    };
    panels.confirmRunScript = [](const QMRPublishingServiceItem &service) {
        QMessageBox box(QMessageBox::Warning, localizedString("Preferences Data"),
                        localizedString("The file adds the run-script service \"%1\", which runs this script when "
                                        "you publish. Add it?")
                            .arg(service.name()),
                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        // The script goes into the details, so the user can read what would run before agreeing.
        box.setDetailedText(service.exString1());
        // Pressing Return leaves the service out; adding it takes a deliberate Yes.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    panels.setBusy = [](bool busy) {
        // Override cursors are stacked, so each call with true has to be followed by one with
        // false, or the busy cursor stays.
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    return panels;
}
