/*
 * Keeps window states as archives in one folder. A save creates the folder, reduces the state to
 * plain values and archives it; a read gives nothing unless the root has the expected type. The
 * full state is meant to be read once: reading moves it to the backup name, where it can be
 * fetched repeatedly until a later read replaces it.
 */
#include "app/AppStateFiles.h"

#include "foundation/platform/QMRKeyedArchiver.h"

#include <QDir>
#include <QFile>

namespace {

// The state files hold only plain values (lists, dictionaries, texts, numbers).
const QStringList kNoRecordClasses;

} // namespace

QVariant AppStateFiles::plainValue(const QVariant &value)
{
    // Lists and maps are rebuilt at every depth, so a URL in a map inside a list becomes text too.
    // Other types, including other containers, pass through unchanged.
    switch (value.typeId()) {
    case QMetaType::QUrl:
        return value.toUrl().toString();
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &item : value.toList())
            list.append(plainValue(item));
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map.insert(it.key(), plainValue(it.value()));
        return map;
    }
    default:
        return value;
    }
}

AppStateFiles::AppStateFiles(const QString &folder)
    : m_folder(folder)
{
}

QString AppStateFiles::path(const QString &fileName) const
{
    return QDir(m_folder).filePath(fileName);
}

void AppStateFiles::saveAppStateDataWithDataArray(const QVariantList &states) const
{
    QDir().mkpath(m_folder);
    QMRKeyedArchiver::qmr_archiveRootObject(plainValue(states), path(kAppStateFile));
}

std::optional<QVariantList> AppStateFiles::readAndMoveAppStateData() const
{
    const std::optional<QVariant> root = QMRKeyedArchiver::qmr_unarchiveObjectWithFile(path(kAppStateFile), kNoRecordClasses);
    // Checked before any file is touched, so a failed read leaves the older backup in place.
    if (!root || root->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QString backup = path(kAppStateBackupFile);
    // QFile::rename() does not overwrite, so the older backup has to go first.
    if (QFile::exists(backup))
        QFile::remove(backup);
    QFile::rename(path(kAppStateFile), backup);
    // Taken from memory, so the result does not depend on the move having worked.
    return root->toList();
}

std::optional<QVariantList> AppStateFiles::fetchAppStateBackupData() const
{
    const std::optional<QVariant> root =
        QMRKeyedArchiver::qmr_unarchiveObjectWithFile(path(kAppStateBackupFile), kNoRecordClasses);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return root->toList();
}

void AppStateFiles::saveLibraryLastWindowState(const QVariantMap &state) const
{
    QDir().mkpath(m_folder);
    QMRKeyedArchiver::qmr_archiveRootObject(plainValue(state), path(kLibraryLastWindowStateFile));
}

void AppStateFiles::saveExternalLastWindowState(const QVariantMap &state) const
{
    QDir().mkpath(m_folder);
    QMRKeyedArchiver::qmr_archiveRootObject(plainValue(state), path(kExternalLastWindowStateFile));
}

std::optional<QVariantMap> AppStateFiles::fetchLibraryLastWindowState() const
{
    return readState(kLibraryLastWindowStateFile);
}

std::optional<QVariantMap> AppStateFiles::fetchExternalLastWindowState() const
{
    return readState(kExternalLastWindowStateFile);
}

std::optional<QVariantMap> AppStateFiles::readState(const QString &fileName) const
{
    const std::optional<QVariant> root = QMRKeyedArchiver::qmr_unarchiveObjectWithFile(path(fileName), kNoRecordClasses);
    // An empty map counts as no state, whereas the full state's readers return an empty list as it
    // is.
    if (!root || root->typeId() != QMetaType::QVariantMap || root->toMap().isEmpty())
        return std::nullopt;
    return root->toMap();
}
