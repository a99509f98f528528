/*
 * Loads a folder's settings from a JSON file, writes them back and hands documents a checked copy.
 * Reading tolerates missing or wrongly typed members, and a file that cannot be parsed leaves the
 * current values alone. Raw texts are kept and saved as they were given; the checked functions
 * replace unusable ones only when they are asked for. Loading, and saving once it reaches the
 * write, both refresh one shared ExternalFolderSettings object, through which its holders see new
 * values.
 */
#include "external/QMRExternalSettingData.h"

#include "foundation/data/QMRData.h"
#include "platform/Files.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using velto::platform::Files;

namespace {

const QString kName = QStringLiteral("name");
const QString kMediaFloder = QStringLiteral("mediaFloder");
const QString kFileExtension = QStringLiteral("fileExtension");
const QString kNewlinesToBR = QStringLiteral("newlinesToBR");
const QString kFolderType = QStringLiteral("folderType");
const QString kOrderBy = QStringLiteral("orderBy");
const QString kAutoUpload = QStringLiteral("autoUploadInsertedImage");
const QString kAutoUploadKey = QStringLiteral("autoUploadInsertedImageKey");

// A text member: missing, null or not a string clears the field.
QString textMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

quint64 numberMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A number that is not whole, such as 2.5, reads as 0. A negative one wraps in the cast and
    // regains its value when saveData casts it back to qint64.
    if (value.isDouble())
        return quint64(value.toInteger());
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

bool truthMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    // Any non-empty text counts as true, including "0" and "false".
    if (value.isString())
        return !value.toString().isEmpty();
    return false;
}

} // namespace

QMRExternalSettingData::QMRExternalSettingData(const QUrl &fileURL)
    : m_fileURL(fileURL)
{
    // The default media folder is applied after the load, so it fills in only when the file
    // supplied none.
    fetchNewlerData();
    if (m_mediaFloder.isEmpty())
        m_mediaFloder = QStringLiteral("media");
}

QUrl QMRExternalSettingData::settingFileURLForFolder(const QUrl &folderURL)
{
    const QString folder = QDir::cleanPath(folderURL.toLocalFile());
    return QUrl::fromLocalFile(folder + u'/' + kMetaDataFolderName + u'/' + kSettingFileName);
}

QUrl QMRExternalSettingData::externalFolderURL() const
{
    // The settings file's path without its last two components.
    const QString path = m_fileURL.toLocalFile();
    // Without a file path there is no folder either, and the result is an empty URL.
    if (path.isEmpty())
        return {};
    return QUrl::fromLocalFile(QFileInfo(QFileInfo(path).path()).path());
}

QString QMRExternalSettingData::defaultNameForFolder(const QUrl &folderURL)
{
    // cleanPath removes a trailing slash, which would otherwise make fileName() empty.
    const QString last = QFileInfo(QDir::cleanPath(folderURL.toLocalFile())).fileName();
    // Only the last dot counts: "Work.v2" becomes "Work", and "a.b.c" becomes "a.b".
    const qsizetype dot = last.lastIndexOf(u'.');
    // ".hidden" has no extension: its whole name is kept.
    return dot > 0 ? last.left(dot) : last;
}

void QMRExternalSettingData::fillDefaultName()
{
    if (m_name.isEmpty())
        m_name = defaultNameForFolder(externalFolderURL());
}

void QMRExternalSettingData::fetchNewlerData()
{
    const QString path = m_fileURL.toLocalFile();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        const std::optional<QString> text = QMRData::readTextDetectingEncoding(path);
        QJsonParseError error{};
        const QJsonDocument document =
            text ? QJsonDocument::fromJson(text->toUtf8(), &error) : QJsonDocument();
        // The text is tested as well because the error stays NoError when nothing was read. A
        // valid object replaces every field, so members it lacks are cleared rather than kept.
        if (text && error.error == QJsonParseError::NoError && document.isObject()) {
            const QJsonObject object = document.object();
            m_name = textMember(object, kName);
            m_mediaFloder = textMember(object, kMediaFloder);
            m_fileExtension = textMember(object, kFileExtension);
            m_newlinesToBR = numberMember(object, kNewlinesToBR);
            // Like every number member, a missing or null folder type reads as 0 (no media location);
            // only a settings object made without a file starts out "Relative".
            m_folderType = numberMember(object, kFolderType);
            m_orderBy = numberMember(object, kOrderBy);
            m_autoUploadInsertedImage = truthMember(object, kAutoUpload);
            m_autoUploadInsertedImageKey = textMember(object, kAutoUploadKey);
        }
    }
    // Runs whether or not a file was read, so a new folder also gets a name and a filled shared
    // object.
    fillDefaultName();
    documentSettings();
}

bool QMRExternalSettingData::saveData()
{
    fillDefaultName();
    QJsonObject object;
    object.insert(kName, m_name);
    // Empty texts are left out of the file; textMember reads a missing member as empty, so loading
    // gives the same value back.
    if (!m_mediaFloder.isEmpty())
        object.insert(kMediaFloder, m_mediaFloder);
    if (!m_fileExtension.isEmpty())
        object.insert(kFileExtension, m_fileExtension);
    // Cast because QJsonValue stores signed 64-bit integers and has no unsigned form.
    object.insert(kNewlinesToBR, qint64(m_newlinesToBR));
    object.insert(kFolderType, qint64(m_folderType));
    object.insert(kOrderBy, qint64(m_orderBy));
    object.insert(kAutoUpload, m_autoUploadInsertedImage);
    if (!m_autoUploadInsertedImageKey.isEmpty())
        object.insert(kAutoUploadKey, m_autoUploadInsertedImageKey);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);

    const QString path = m_fileURL.toLocalFile();
    if (path.isEmpty())
        return false;
    const QString folder = QFileInfo(path).path();
    // Checked before createFolder, which needs this path to be free or already a folder. If the
    // file cannot be moved away, the save stops and the file stays where it is.
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir()) {
        // A plain file in the way goes to the Trash, where the user can still get it back.
        const auto trashed = Files::moveToTrash(folder);
        if (!trashed) {
            qWarning().noquote() << "The folder settings could not be saved:" << folder
                                 << "is a file that could not be moved to the Trash:" << trashed.error();
            return false;
        }
    }
    if (!Files::createFolder(folder))
        return false;
    const auto written = Files::writeAtomically(path, bytes);
    // Refreshed even when the write failed, so documents follow the values in memory, not those on
    // disk.
    documentSettings();
    if (!written)
        qWarning().noquote() << "The folder settings could not be written:" << written.error();
    return bool(written);
}

QString QMRExternalSettingData::checkedFileExtension(const QString &extension)
{
    // The length test rejects an empty text and a lone "."; QChar() is the null character. "md"
    // without its dot also falls back to ".md", while ".txt" passes unchanged.
    if (extension.size() < 2 || !extension.startsWith(u'.') || extension.contains(u'/') || extension.contains(QChar()))
        return QStringLiteral(".md");
    return extension;
}

QString QMRExternalSettingData::checkedFileExtension() const
{
    return checkedFileExtension(m_fileExtension);
}

QString QMRExternalSettingData::checkedMediaFloder(const QString &folder)
{
    const QString fallback = QStringLiteral("media");
    // An absolute path is refused because the media folder has to be relative.
    if (folder.isEmpty() || folder.startsWith(u'/') || folder.contains(QChar()))
        return fallback;
    const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return fallback;
    // Whole components are compared, so "img/../x" falls back to "media" while "..img" is
    // accepted. This keeps the path from climbing out of the folder by its parts.
    for (const QString &part : parts)
        if (part == QStringLiteral(".") || part == QStringLiteral(".."))
            return fallback;
    return folder;
}

QString QMRExternalSettingData::checkedMediaFloder() const
{
    return checkedMediaFloder(m_mediaFloder);
}

std::shared_ptr<ExternalFolderSettings> QMRExternalSettingData::documentSettings()
{
    // Created once and then updated in place, so everyone holding the pointer sees later changes;
    // a new object on each call would leave them with old values.
    if (!m_documentSettings)
        m_documentSettings = std::make_shared<ExternalFolderSettings>();
    m_documentSettings->folderType = qint64(m_folderType);
    // Documents get the checked folder, never the raw text, which stays in m_mediaFloder for
    // saving.
    m_documentSettings->mediaFloder = checkedMediaFloder();
    m_documentSettings->externalFolderURL = externalFolderURL();
    m_documentSettings->newlinesToBR = qint64(m_newlinesToBR);
    return m_documentSettings;
}

QString QMRExternalSettingData::description() const
{
    return QStringLiteral("<QMRExternalSettingData mediaFloder=%1 fileExtension=%2 newlinesToBR=%3 folderType=%4 orderBy=%5>")
        .arg(m_mediaFloder, m_fileExtension)
        .arg(m_newlinesToBR)
        .arg(m_folderType)
        .arg(m_orderBy);
}
