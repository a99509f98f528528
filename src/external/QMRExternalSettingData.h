#pragma once

#include "editor/document/DocumentHooks.h"

#include <QString>
#include <QUrl>

#include <memory>

// The settings of one external folder, kept inside the folder as ".VeltoMetaData/setting.json":
// its display name, where inserted media go, the default extension of new documents and how
// single newlines render. The file is shared with other copies of the folder (synced, cloned), so
// readers that build paths from it use the checked forms of the media folder and the extension.
//
// Main thread only.
class QMRExternalSettingData
{
public:
    static inline const QString kMetaDataFolderName = QStringLiteral(".VeltoMetaData");
    static inline const QString kSettingFileName = QStringLiteral("setting.json");
    static constexpr quint64 kFolderTypeRelative = 10;
    static constexpr quint64 kFolderTypeAbsolute = 11;

    // Settings for the file `fileURL` (the folder's ".VeltoMetaData/setting.json"), read at once.
    explicit QMRExternalSettingData(const QUrl &fileURL);

    // The settings file of a source folder.
    static QUrl settingFileURLForFolder(const QUrl &folderURL);

    // Reads the file again; a missing, unreadable or invalid file leaves the fields as they are.
    void fetchNewlerData();
    // Writes the file atomically; false when it could not be written.
    bool saveData();

    QUrl fileURL() const { return m_fileURL; }
    QUrl externalFolderURL() const;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString mediaFloder() const { return m_mediaFloder; }
    void setMediaFloder(const QString &folder) { m_mediaFloder = folder; }
    QString fileExtension() const { return m_fileExtension; }
    void setFileExtension(const QString &extension) { m_fileExtension = extension; }
    quint64 newlinesToBR() const { return m_newlinesToBR; }
    void setNewlinesToBR(quint64 value) { m_newlinesToBR = value; }
    quint64 folderType() const { return m_folderType; }
    void setFolderType(quint64 value) { m_folderType = value; }
    quint64 orderBy() const { return m_orderBy; }
    void setOrderBy(quint64 value) { m_orderBy = value; }
    bool autoUploadInsertedImage() const { return m_autoUploadInsertedImage; }
    void setAutoUploadInsertedImage(bool on) { m_autoUploadInsertedImage = on; }
    QString autoUploadInsertedImageKey() const { return m_autoUploadInsertedImageKey; }
    void setAutoUploadInsertedImageKey(const QString &key) { m_autoUploadInsertedImageKey = key; }

    // The extension new documents get: "." followed by characters without "/" or NUL; anything
    // else (also the empty value) gives ".md".
    QString checkedFileExtension() const;
    static QString checkedFileExtension(const QString &extension);
    // The media folder as a relative path without "." or ".." components or NUL; anything else
    // gives "media".
    QString checkedMediaFloder() const;
    static QString checkedMediaFloder(const QString &folder);

    // The default display name of a folder: its last path component without its extension.
    static QString defaultNameForFolder(const QUrl &folderURL);

    // The record the document layer reads (media location, newline rule), kept up to date by
    // every read and write of the file.
    std::shared_ptr<ExternalFolderSettings> documentSettings();

    QString description() const;

private:
    void fillDefaultName();

    QUrl m_fileURL;
    QString m_name;
    QString m_mediaFloder = QStringLiteral("media");
    QString m_fileExtension = QStringLiteral(".md");
    quint64 m_newlinesToBR = 0;
    quint64 m_folderType = kFolderTypeRelative;
    quint64 m_orderBy = 0;
    bool m_autoUploadInsertedImage = false;
    QString m_autoUploadInsertedImageKey;
    std::shared_ptr<ExternalFolderSettings> m_documentSettings;
};
