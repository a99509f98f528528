/*
 * Turns one external source folder into a record that can be archived and read back. Two values
 * are persisted, the URL as text and the bookmark bytes, while the folder's settings stay in their
 * own file and are loaded on first request. Building an item or asking for the class list also
 * registers the archive class name. A copy goes through the same two fields as the archive, so it
 * starts without loaded settings.
 */
#include "external/QMRExternalSourceItem.h"

#include "external/QMRExternalSettingData.h"
#include "foundation/data/QMRAuthFolderItem.h"
#include "platform/ArchiveRegistry.h"
#include "platform/Once.h"

#include <QDir>

namespace {

const QString kRealURLKey = QStringLiteral("realURL");
const QString kBookmarkDataKey = QStringLiteral("bookmarkData");

} // namespace

QMRExternalSourceItem::QMRExternalSourceItem()
{
    registerArchiveClass();
}

QMRExternalSourceItem::QMRExternalSourceItem(const QUrl &realURL)
    : QMRExternalSourceItem()
{
    m_realURL = realURL;
    m_bookmarkData = QMRAuthFolderItem::bookmarkDataWithURL(realURL).value_or(QByteArray());
}

QMRExternalSourceItem::~QMRExternalSourceItem() = default;

void QMRExternalSourceItem::registerArchiveClass()
{
    static velto::platform::Once once;
    once.run([] {
        velto::platform::ArchiveRegistry::shared().registerClass<QMRExternalSourceItem>(kArchiveClassName);
    });
}

QStringList QMRExternalSourceItem::mutableKeys()
{
    return {kRealURLKey, kBookmarkDataKey};
}

QStringList QMRExternalSourceItem::secureCodingClassArr()
{
    registerArchiveClass();
    return {kArchiveClassName};
}

QString QMRExternalSourceItem::realPath() const
{
    // Cleaned so that paths can be compared as text: "/a/b/" and "/a/b" both give "/a/b".
    return m_realURL.isLocalFile() ? QDir::cleanPath(m_realURL.toLocalFile()) : QString();
}

QMRExternalSettingData &QMRExternalSourceItem::settingData()
{
    // The settings file is located from the URL held at the first call; a later setRealURL does
    // not repoint settings already loaded.
    if (!m_settingData)
        m_settingData = std::make_unique<QMRExternalSettingData>(QMRExternalSettingData::settingFileURLForFolder(m_realURL));
    return *m_settingData;
}

QString QMRExternalSourceItem::name()
{
    return settingData().name();
}

std::shared_ptr<QMRExternalSourceItem> QMRExternalSourceItem::copy() const
{
    auto item = std::make_shared<QMRExternalSourceItem>();
    item->restoreArchiveFields(archiveFields());
    return item;
}

QString QMRExternalSourceItem::description()
{
    return QStringLiteral("<QMRExternalSourceItem name=%1 realURL=%2>").arg(name(), m_realURL.toString());
}

QVariantMap QMRExternalSourceItem::archiveFields() const
{
    return {{kRealURLKey, m_realURL.toString()}, {kBookmarkDataKey, m_bookmarkData}};
}

void QMRExternalSourceItem::restoreArchiveFields(const QVariantMap &fields)
{
    // An absent field or one of another type leaves the member as it was.
    const QVariant url = fields.value(kRealURLKey);
    if (url.typeId() == QMetaType::QString)
        m_realURL = QUrl(url.toString());
    else if (url.typeId() == QMetaType::QUrl)
        m_realURL = url.toUrl();
    const QVariant bookmark = fields.value(kBookmarkDataKey);
    if (bookmark.typeId() == QMetaType::QByteArray)
        m_bookmarkData = bookmark.toByteArray();
}
