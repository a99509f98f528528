#pragma once

#include "publishing/transfer/QMRVLSharedHelper.h"

#include "platform/PassphraseSealedFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ImageUploadServices;
class QMRExternalSourceItemManager;
class QMRPublishingServiceManager;

namespace velto::platform {
class UserDefaults;
}

// Carries the application's configuration to another machine: "Export Preferences Data..." writes
// one file (extension "veltoSettingData") with the listed settings, the external folders and every
// publishing and image-upload service with its keychain secret, sealed under a password the user
// types (PassphraseSealedFile, magic "VELTOSET", scrypt); "Import Preferences Data..." opens such a
// file, adds the services that are not configured yet, adds the external folders and, once the
// quit's full save has run, writes the settings, so the next start reads them.
//
// Inside the seal: a secure archive whose root is a list: one dictionary ("setting": key → stored
// value; "external": the folders' bookmarks; "siteURL", never written, applied when present), then
// the publishing records, then the image-upload records (QMRVLSharedHelper's records).
//
// An import is all or nothing up to the point where it applies: the file is read, authenticated
// and decoded, every entry checked and the keychain probed before anything changes. Checked means:
// settings outside fetchAllPreferencesKeys() are ignored, a listed setting must have its kind; an
// external folder must be an existing absolute folder not in the list yet; "siteURL" must name an
// existing empty folder. An entry that fails is skipped alone and named in the closing note.
//
// Threading: main thread; the key derivation of the UI actions runs on a global queue.
class SettingsTransfer
{
public:
    static inline const QString kFileExtension = QStringLiteral("veltoSettingData");
    static inline const QByteArray kMagic = QByteArrayLiteral("VELTOSET");

    struct Environment
    {
        velto::platform::UserDefaults &defaults;
        QMRPublishingServiceManager &publishing;
        ImageUploadServices *uploads = nullptr; // null: no image-upload services
        QMRExternalSourceItemManager &externals;
        // The derivation new files are sealed with (a light one in tests).
        velto::platform::PassphraseSealedFile::Kdf kdf = velto::platform::PassphraseSealedFile::Kdf::scrypt();
    };

    // What the UI actions show and ask; each has a default made of Qt dialogs (defaultPanels).
    struct Panels
    {
        // The chosen path; empty when cancelled.
        std::function<QString()> chooseExportFile;
        std::function<QString()> chooseImportFile;
        // The password typed; nothing when cancelled. Export asks it twice.
        std::function<std::optional<QString>(bool forExport)> askPassword;
        std::function<void(const QString &message)> showError;
        // Asked before a run-script service is added.
        QMRVLSharedHelper::ConfirmRunScript confirmRunScript;
        // The closing alert of an import (the application quits when it is dismissed).
        std::function<void(const QString &message)> showImportSuccess;
        // While the key derivation runs.
        std::function<void(bool busy)> setBusy;
    };

    struct ExportResult
    {
        QString error; // empty when the file was written
        int services = 0;
        bool ok() const { return error.isEmpty(); }
    };

    struct ImportResult
    {
        QString error; // empty when the file was applied; then nothing was changed
        int settings = 0;
        int externals = 0;
        ServiceTransferResult services;
        QStringList skipped; // entries of the file that were not applied, with the reason
        bool ok() const { return error.isEmpty(); }
    };

    explicit SettingsTransfer(Environment environment, Panels panels = {});
    ~SettingsTransfer();

    static Panels defaultPanels();
    static QString notASettingsFileText();
    static QString wrongPasswordText();

    // The settings keys an export carries, in order.
    static QStringList fetchAllPreferencesKeys();
    // The first element of the root list: "setting" and "external".
    QVariantMap fetchPreferencesAndLibraryURLsDicData() const;
    // Checks the dictionary and applies it: the external folders now, the settings (and the site
    // folder) as pending settings. Answers what was skipped.
    QStringList settingPreferencesAndLibraryURLsDataByDic(const QVariantMap &dic, ImportResult *result = nullptr);
    static bool isHavePublishServiceItem(const QMRPublishingServiceItem &item,
                                         const QList<QMRPublishingServiceItemPtr> &publishArr);
    static bool isHaveImagesUploadItem(const QList<velto::platform::ArchivableRecordPtr> &imgArr,
                                       const velto::platform::ArchivableRecordPtr &imgItem);

    // The menu actions: panels, password, the work off the main thread, the alerts.
    void exportAllSettingAction();
    void importAllSettingAction();
    // The closing alert's text for an import's result.
    static QString preferencesImportSuccessAlert(const ImportResult &result);

    // The same work without panels, synchronously.
    ExportResult exportAllSettingToFile(const QString &path, const QString &password);
    ImportResult importAllSettingFromFile(const QString &path, const QString &password);

    // Settings of an import waiting for the quit's full save; writes them and saves the store.
    bool hasPendingSettings() const { return !m_pendingSettings.isEmpty(); }
    QVariantMap pendingSettings() const { return m_pendingSettings; }
    void applyPendingSettings();

private:
    struct Opened
    {
        std::optional<QByteArray> plain;
        QString error;
    };
    // Main thread: the archive bytes of an export.
    std::optional<QByteArray> exportArchive(QString *error, int *services);
    // Any thread: seals and writes; reads and opens.
    static QString sealAndWrite(const QByteArray &plain, const QString &password, const QString &path,
                                const velto::platform::PassphraseSealedFile::Kdf &kdf);
    static Opened openFile(const QString &path, const QString &password);
    // Main thread: decodes, checks and applies opened bytes.
    ImportResult importArchive(const QByteArray &plain);

    Environment m_env;
    Panels m_panels;
    QVariantMap m_pendingSettings;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
