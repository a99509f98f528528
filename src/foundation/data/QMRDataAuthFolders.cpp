// The authorised folders of QMRData: folders outside the document's own reach that the user
// allowed the application to write to, kept across launches in "authFoldersDataFile.sdata".

#include "foundation/data/QMRAuthFolderItem.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/platform/QMRKeyedArchiver.h"
#include "platform/NotificationCenter.h"

#include <QDir>

namespace {

const QString kAuthFoldersFileName = QStringLiteral("authFoldersDataFile.sdata");
const QString kGlobalAuthFoldersFileName = QStringLiteral("globalAuthFoldersDataFile.sdata");

QString supportFilePath(const QString &fileName)
{
    const QUrl support = QMRData::applicationSupportDirURL();
    return support.isEmpty() ? QString() : support.toLocalFile() + fileName;
}

QMRData::AuthFolderList readAuthFolderFile(const QString &fileName)
{
    const QString path = supportFilePath(fileName);
    if (path.isEmpty())
        return {};
    const auto root = QMRKeyedArchiver::qmr_unarchiveObjectWithFile(path, QMRAuthFolderItem::secureCodingClassArr());
    QMRData::AuthFolderList items;
    if (!root)
        return items;
    for (const QVariant &value : root->toList()) {
        if (auto item = velto::platform::archivedRecord<QMRAuthFolderItem>(value))
            items.append(item);
    }
    return items;
}

// A folder's path with "/" appended, so that "/x/Notes2" does not count as inside "/x/Notes".
QString folderPrefix(const QUrl &url)
{
    QString path = QDir::cleanPath(url.toLocalFile());
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return path;
}

} // namespace

void QMRData::loadAuthFoldersIfNeeded()
{
    if (!m_allAuthFolders.isEmpty())
        return;
    // Items whose folder does not resolve now (a drive that is not mounted, a folder renamed for
    // a while) are kept with the others: dropping them from the file would end the user's grant
    // for good. They simply match no location until they resolve again.
    m_allAuthFolders = readAuthFolderFile(kAuthFoldersFileName);
    for (const auto &item : std::as_const(m_allAuthFolders))
        item->bookmarkURL();
}

void QMRData::loadGlobalAuthFoldersIfNeeded()
{
    if (m_globalAuthFolders.isEmpty())
        m_globalAuthFolders = readAuthFolderFile(kGlobalAuthFoldersFileName);
}

void QMRData::saveAuthFolders() const
{
    QVariantList items;
    for (const auto &item : m_allAuthFolders)
        items.append(velto::platform::archivedRecordValue(item));
    const QString path = supportFilePath(kAuthFoldersFileName);
    if (!path.isEmpty())
        QMRKeyedArchiver::qmr_archiveRootObject(items, path);
}

bool QMRData::authAddAuthFoldersWithURL(const QUrl &folderURL)
{
    if (!folderURL.isLocalFile())
        return false;
    loadAuthFoldersIfNeeded();
    const QString wanted = folderPrefix(folderURL);
    for (const auto &item : std::as_const(m_allAuthFolders)) {
        const QUrl resolved = item->bookmarkURL();
        if (!resolved.isEmpty() && folderPrefix(resolved) == wanted)
            return false;
    }
    const std::optional<QByteArray> bookmark = QMRAuthFolderItem::bookmarkDataWithURL(folderURL);
    if (!bookmark)
        return false;
    auto item = std::make_shared<QMRAuthFolderItem>();
    item->setBookmarkData(*bookmark);
    item->setOrgURL(folderURL);
    item->bookmarkURL();
    item->startAccessingSecurityScoped();
    m_allAuthFolders.append(item);
    saveAuthFolders();
    postAuthFolderDidChangedNotification();
    return true;
}

bool QMRData::authCheckURLIsInAuthFolders(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    if (QMRCommon::checkURLIsWritable(url))
        return true;
    loadGlobalAuthFoldersIfNeeded();
    loadAuthFoldersIfNeeded();
    const QString location = folderPrefix(url);
    for (const AuthFolderList *list : {&m_globalAuthFolders, &m_allAuthFolders}) {
        for (const auto &item : *list) {
            const QUrl folder = item->bookmarkURL();
            if (folder.isEmpty() || !location.startsWith(folderPrefix(folder)))
                continue;
            item->startAccessingSecurityScoped();
            return true;
        }
    }
    return false;
}

void QMRData::postAuthFolderDidChangedNotification()
{
    velto::platform::NotificationCenter::defaultCenter().post(kQMRAuthFolderDidChangedNotification);
}
