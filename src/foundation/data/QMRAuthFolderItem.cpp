/*
 * Represents an authorised folder as UTF-8 path bytes that go into the archive and are turned back
 * into a URL on demand. bookmarkDataWithURL makes the bytes and bookmarkURL resolves them, caching
 * the first success. startAccessingSecurityScoped works only from that cached URL, so bookmarkURL
 * has to succeed first. The resolved URL and the access flag are runtime state and are not
 * archived.
 */
#include "foundation/data/QMRAuthFolderItem.h"

#include "platform/ArchiveRegistry.h"
#include "platform/Once.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kBookmarkDataKey = QStringLiteral("bookmarkData");
const QString kOrgURLKey = QStringLiteral("orgURL");

} // namespace

// Resolving answers the folder's URL while the folder exists (a folder on an unmounted drive
// does not resolve, and is tried again later).
std::optional<QUrl> QMRAuthFolderItem::resolveBookmarkData(const QByteArray &bookmark)
{
    const QString path = QString::fromUtf8(bookmark);
    // A relative path is refused because it would depend on the process's working directory.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo(path).isDir())
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

bool QMRAuthFolderItem::startAccessingURL(const QUrl &folderURL)
{
    return folderURL.isLocalFile() && QFileInfo(folderURL.toLocalFile()).isReadable();
}

QMRAuthFolderItem::QMRAuthFolderItem()
{
    registerArchiveClass();
}

void QMRAuthFolderItem::registerArchiveClass()
{
    static velto::platform::Once once;
    once.run([] { velto::platform::ArchiveRegistry::shared().registerClass<QMRAuthFolderItem>(kArchiveClassName); });
}

QStringList QMRAuthFolderItem::mutableKeys()
{
    return {kBookmarkDataKey, kOrgURLKey};
}

QStringList QMRAuthFolderItem::secureCodingClassArr()
{
    // Registers here too, so the class is known even before the first item is constructed.
    registerArchiveClass();
    return {kArchiveClassName};
}

std::optional<QByteArray> QMRAuthFolderItem::bookmarkDataWithURL(const QUrl &folderURL)
{
    if (!folderURL.isLocalFile())
        return std::nullopt;
    const QFileInfo folder(folderURL.toLocalFile());
    if (!folder.isDir())
        return std::nullopt;
    // Cleaning is textual: "/home/a/../b/" is stored as "/home/b", and symbolic links stay
    // unresolved.
    return QDir::cleanPath(folder.absoluteFilePath()).toUtf8();
}

QUrl QMRAuthFolderItem::bookmarkURL()
{
    if (m_resolvedURL.isEmpty() && !m_bookmarkData.isEmpty()) {
        if (const auto resolved = resolveBookmarkData(m_bookmarkData))
            m_resolvedURL = *resolved;
    }
    return m_resolvedURL;
}

void QMRAuthFolderItem::startAccessingSecurityScoped()
{
    if (m_resolvedURL.isEmpty() || m_isStartAccessingSecurityScoped)
        return;
    m_isStartAccessingSecurityScoped = startAccessingURL(m_resolvedURL);
}

std::shared_ptr<QMRAuthFolderItem> QMRAuthFolderItem::copy() const
{
    // The copy starts unresolved and without access, so it must go through bookmarkURL and
    // startAccessingSecurityScoped itself.
    auto item = std::make_shared<QMRAuthFolderItem>();
    item->m_bookmarkData = m_bookmarkData;
    item->m_orgURL = m_orgURL;
    return item;
}

QString QMRAuthFolderItem::description() const
{
    return QStringLiteral("obj:QMRAuthFolderItem(%1) orgURL:%2")
        .arg(quintptr(this), 0, 16)
        .arg(m_orgURL.toString());
}

QVariantMap QMRAuthFolderItem::archiveFields() const
{
    // The URL is kept as percent-encoded text, a space as "%20", which the QUrl constructor parses
    // back on restore.
    return {{kBookmarkDataKey, m_bookmarkData}, {kOrgURLKey, m_orgURL.toString(QUrl::FullyEncoded)}};
}

void QMRAuthFolderItem::restoreArchiveFields(const QVariantMap &fields)
{
    // A missing key or a value of another type leaves the member unchanged.
    if (fields.value(kBookmarkDataKey).metaType() == QMetaType::fromType<QByteArray>())
        m_bookmarkData = fields.value(kBookmarkDataKey).toByteArray();
    if (fields.value(kOrgURLKey).metaType() == QMetaType::fromType<QString>())
        m_orgURL = QUrl(fields.value(kOrgURLKey).toString());
}
