// Where the library folder lies, and the database manager of the open library.

#include "library/QMRLibraryHelper.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "library/DocumentFolderIndex.h"
#include "library/QMRDBManager.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using velto::platform::Files;

namespace {

// Resolves which folder holds the open library and derives the rest from it: the docs and metadata
// folders, the document index and the database manager. The root is looked up on first use, in
// cloud mode or from one of three local sources, and setMainLibraryURL then stores it and drops
// the manager of the former root. Index and manager are built on demand from that state. The local
// lookup also records whether the folder came from a bookmark, which later decides whether access
// to it is ended.
const QString kLibraryFolderName = QStringLiteral("ZovazEzirary");
const QString kLocationFileName = QStringLiteral("libraryLocationV4URL.data");

QUrl childURL(const QUrl &folder, const QString &name)
{
    // An empty path would make QDir stand for the current working directory, so an empty folder
    // has to yield an empty URL.
    if (folder.isEmpty())
        return {};
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name));
}

// Brings paths to one spelling for comparison, so "/a/lib/" and "/a/b/../lib" both become
// "/a/lib". Symbolic links are not resolved.
QString cleanPath(const QUrl &url)
{
    return url.isEmpty() ? QString() : QDir::cleanPath(url.toLocalFile());
}

} // namespace

QMRLibraryHelper::QMRLibraryHelper(MyPreferences &prfs)
    : m_prfs(prfs)
{
}

QMRLibraryHelper::~QMRLibraryHelper() = default;

QMRLibraryHelper &QMRLibraryHelper::shared()
{
    static QMRLibraryHelper helper(MyPreferences::sharedInstance());
    return helper;
}

// A bookmark here is the folder's cleaned absolute path in UTF-8; urlWithBookmarkData turns it
// back into a URL.
QByteArray QMRLibraryHelper::bookmarkDataWithURL(const QUrl &folderURL)
{
    if (!folderURL.isLocalFile())
        return {};
    return QDir::cleanPath(QFileInfo(folderURL.toLocalFile()).absoluteFilePath()).toUtf8();
}

QUrl QMRLibraryHelper::urlWithBookmarkData(const QByteArray &bookmark)
{
    const QString path = QString::fromUtf8(bookmark);
    // A relative path would depend on the working directory at the time of reading, so it counts
    // as no bookmark, just as empty bytes do.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

void QMRLibraryHelper::startSecurityScopedAccess(const QUrl &url)
{
    m_securityScopedAccessURL = url;
}

void QMRLibraryHelper::endSecurityScopedAccess()
{
    m_securityScopedAccessURL.clear();
}

QUrl QMRLibraryHelper::mainLibraryURL()
{
    // An empty result is not remembered as final: while no library is found, each call repeats the
    // lookup.
    if (m_mainLibraryURL.isEmpty()) {
        const QUrl url = libraryModeMainURL();
        if (!url.isEmpty())
            setMainLibraryURL(url);
    }
    return m_mainLibraryURL;
}

// The docs and metadata URLs must change together with the root, so a new root is set here and not
// by assigning the member.
void QMRLibraryHelper::setMainLibraryURL(const QUrl &url)
{
    m_mainLibraryURL = url;
    m_mainLibraryDocsURL = childURL(url, QStringLiteral("docs"));
    m_mainLibraryMetaDataURL = childURL(url, QStringLiteral("metadata"));
    QMRData::createURLIfNotExist(m_mainLibraryDocsURL);
    QMRData::createURLIfNotExist(m_mainLibraryMetaDataURL);
    // The manager belongs to the former root's database file; the next mainLibraryDBManager call
    // opens the one under the new root.
    m_mainLibraryDBManager.reset();
}

std::shared_ptr<velto::library::DocumentFolderIndex> QMRLibraryHelper::documentFolderIndex()
{
    // Reads the stored docs URL without starting a lookup, so the result is null until
    // setMainLibraryURL has run with a folder.
    const QString docsPath = m_mainLibraryDocsURL.toLocalFile();
    if (docsPath.isEmpty())
        return nullptr;
    // The index is kept as long as the docs path stays the same, which preserves what it has
    // already read. Holders of the former index keep it alive through their own shared pointer.
    if (!m_documentFolderIndex || m_documentFolderIndex->folder() != docsPath)
        m_documentFolderIndex = std::make_shared<velto::library::DocumentFolderIndex>(docsPath);
    return m_documentFolderIndex;
}

QUrl QMRLibraryHelper::libraryModeMainURL()
{
    return m_prfs.isLibraryStoreIniCloud() ? libraryCloudKitStoreURL() : libraryLocalStoreURL();
}

QUrl QMRLibraryHelper::libraryCloudKitStoreURL()
{
    // The cloud library is also worked on in a local folder, under application support.
    const QUrl url = childURL(QMRData::applicationSupportDirURL(), kLibraryFolderName);
    QMRData::createURLIfNotExist(url);
    return url;
}

QUrl QMRLibraryHelper::macOSLibraryDefaultLocalStoreURL()
{
    const QUrl url = childURL(QMRData::applicationDocumentsDirURL(), kLibraryFolderName);
    QMRData::createURLIfNotExist(url);
    return url;
}

// Tries the plain path, then the bookmark in the preferences, then the bookmark file on disk.
// Besides returning the URL it sets the scoped flag and, for a bookmark, records the access, so
// calling it changes state.
QUrl QMRLibraryHelper::libraryLocalStoreURL()
{
    const QString path = m_prfs.mainLibraryV4Path();
    if (!path.isEmpty()) {
        const QUrl url = QUrl::fromLocalFile(path);
        if (QMRCommon::checkURLIsWritable(url) && Files::exists(path)) {
            m_isLibUrlNotNeedSecurityScoped = true;
            return url;
        }
    }
    const QByteArray bookmark = m_prfs.bookmarkForMainLibraryV4SaveURL();
    if (!bookmark.isEmpty()) {
        const QUrl url = urlWithBookmarkData(bookmark);
        if (!url.isEmpty()) {
            m_isLibUrlNotNeedSecurityScoped = false;
            startSecurityScopedAccess(url);
            return url;
        }
    }
    const QUrl fileURL = childURL(QMRData::applicationSupportDirURL(), kLocationFileName);
    if (!fileURL.isEmpty()) {
        QFile file(fileURL.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray saved = file.readAll();
            const QUrl url = urlWithBookmarkData(saved);
            if (!url.isEmpty()) {
                // Copied back into the preferences, so the next lookup already succeeds at the
                // bookmark step and need not read the file.
                m_prfs.setBookmarkForMainLibraryV4SaveURL(saved);
                m_isLibUrlNotNeedSecurityScoped = false;
                startSecurityScopedAccess(url);
                return url;
            }
        }
    }
    return {};
}

void QMRLibraryHelper::saveTheLibraryLocationURLToDiskWithData(const QByteArray &bookmark)
{
    // Without data the location saved earlier stays on disk.
    if (bookmark.isEmpty())
        return;
    const QUrl fileURL = childURL(QMRData::applicationSupportDirURL(), kLocationFileName);
    if (!fileURL.isEmpty())
        Files::writeAtomically(fileURL.toLocalFile(), bookmark);
}

void QMRLibraryHelper::reloadMainLibraryURL()
{
    // Has to be read before libraryModeMainURL, which may overwrite the flag with the new folder's
    // answer.
    const bool wasPlainPath = m_isLibUrlNotNeedSecurityScoped;
    const QUrl oldURL = m_prfs.isLibraryStoreIniCloud() ? QUrl() : m_mainLibraryURL;
    const QUrl newURL = libraryModeMainURL();
    // The lookup may already have recorded access to the new folder. Access is ended only if the
    // record still names the old one; otherwise the new folder's access would be dropped.
    if (!oldURL.isEmpty() && !wasPlainPath && cleanPath(newURL) != cleanPath(oldURL) &&
        cleanPath(m_securityScopedAccessURL) == cleanPath(oldURL))
        endSecurityScopedAccess();
    setMainLibraryURL(newURL);
}

QUrl QMRLibraryHelper::libraryURLByFileURL(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile())
        return {};
    const QUrl library = mainLibraryURL();
    if (library.isEmpty())
        return {};
    const QFileInfo file(fileURL.toLocalFile());
    // The file's folder is docs, and its parent is the library: "/lib/docs/12.md" gives "/lib",
    // while "/lib/docs/media/12/a.png" gives "/lib/docs/media" and does not match.
    const QString grandparent = QDir::cleanPath(file.absoluteDir().absoluteFilePath(QStringLiteral("..")));
    return grandparent == cleanPath(library) ? library : QUrl();
}

void QMRLibraryHelper::clearMyResources()
{
    stopCloudSyncTimers();
    // A plain path never started scoped access, so there is none to end for it.
    if (!m_prfs.isLibraryStoreIniCloud() && !m_mainLibraryURL.isEmpty() && !m_isLibUrlNotNeedSecurityScoped)
        endSecurityScopedAccess();
}

std::shared_ptr<QMRDBManager> QMRLibraryHelper::mainLibraryDBManager()
{
    if (!m_mainLibraryDBManager) {
        const QUrl library = mainLibraryURL();
        if (library.isEmpty())
            return nullptr;
        const QString file = mainLibraryDBFileURL(library.toLocalFile());
        // The manager is made only for a database file that is already there. Otherwise null is
        // returned and the next call checks again.
        if (Files::exists(file))
            m_mainLibraryDBManager = std::make_shared<QMRDBManager>(file, m_prfs.isLibraryStoreIniCloud(), m_syncData);
    }
    return m_mainLibraryDBManager;
}

velto::platform::SqliteQueue *QMRLibraryHelper::mainDBQueue()
{
    const auto manager = mainLibraryDBManager();
    // The pointer is not owning: the manager stays alive through the member, so fetch the queue
    // again after setMainLibraryURL has reset it.
    return manager ? &manager->mainDBQueue() : nullptr;
}

bool QMRLibraryHelper::checkIsLibraryVaidWithURL(const QUrl &folderURL)
{
    if (!folderURL.isLocalFile())
        return false;
    const QDir folder(folderURL.toLocalFile());
    return Files::exists(folder.filePath(QStringLiteral("docs"))) &&
           Files::exists(folder.filePath(QStringLiteral("mainlib.db")));
}
