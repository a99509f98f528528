#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The application's state files in the application-support folder: "AppStateData.sdata" (the
// windows open at the last full save, back-most first), moved to "AppStateBackupData.sdata" once a
// launch has read it, and the last window of each kind ("libraryLastWindowStateV4.sdata",
// "externalLastWindowStateV4.sdata"). Secure archives of plain values; a missing, corrupt or foreign
// file reads as nothing. Write and move failures are ignored.
//
// Threading: main thread.
class AppStateFiles
{
public:
    // The value with every URL turned into its text (the archives hold plain values only).
    static QVariant plainValue(const QVariant &value);

    static inline const QString kAppStateFile = QStringLiteral("AppStateData.sdata");
    static inline const QString kAppStateBackupFile = QStringLiteral("AppStateBackupData.sdata");
    static inline const QString kLibraryLastWindowStateFile = QStringLiteral("libraryLastWindowStateV4.sdata");
    static inline const QString kExternalLastWindowStateFile = QStringLiteral("externalLastWindowStateV4.sdata");

    explicit AppStateFiles(const QString &folder);

    QString folder() const { return m_folder; }
    QString path(const QString &fileName) const;

    void saveAppStateDataWithDataArray(const QVariantList &states) const;
    // The application state file, read once: a successful read moves it to the backup name
    // (replacing an older backup). Nothing when there is no array to read.
    std::optional<QVariantList> readAndMoveAppStateData() const;
    // The backup the last launch left (for the reopen offer).
    std::optional<QVariantList> fetchAppStateBackupData() const;

    // An absent state writes an empty dictionary.
    void saveLibraryLastWindowState(const QVariantMap &state) const;
    void saveExternalLastWindowState(const QVariantMap &state) const;
    // Nothing when there is no non-empty dictionary to read.
    std::optional<QVariantMap> fetchLibraryLastWindowState() const;
    std::optional<QVariantMap> fetchExternalLastWindowState() const;

private:
    std::optional<QVariantMap> readState(const QString &fileName) const;

    QString m_folder;
};
