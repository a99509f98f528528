/*
 * Converts field definitions between objects, archive maps and JSON text. Copying, reading JSON
 * and writing JSON all go through archiveFields and restoreArchiveFields, so a field added to that
 * pair reaches all three. The theme flag lies outside the map and is handled by the JSON functions
 * alone.
 */
#include "export/site/QMRLibraryExtensionItem.h"

#include "export/site/SiteJsonValues.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/helpers/JsonText.h"
#include "platform/ArchiveRegistry.h"
#include "platform/Once.h"

#include <QJsonDocument>

namespace {

// A missing key gives an invalid QVariant, which is no string either, so absent and wrongly typed
// values both end as an unset field. Numbers are not turned into text.
std::optional<QString> textOf(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

qint64 heightOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        // The fraction is cut off, not rounded: 30.7 gives 30, and so does the text " 30.7 " below
        // after trimming.
        return qint64(value.toDouble());
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? qint64(number) : 0;
    }
    default:
        return 0;
    }
}

} // namespace

QMRLibraryExtensionItem::QMRLibraryExtensionItem()
{
    registerArchiveClass();
}

QMRLibraryExtensionItem::QMRLibraryExtensionItem(const QString &title, const QString &variableName)
    : m_title(title), m_variableName(variableName), m_inputFieldHeight(kDefaultInputFieldHeight),
      m_exampleText(QStringLiteral(""))
{
    registerArchiveClass();
}

void QMRLibraryExtensionItem::registerArchiveClass()
{
    static velto::platform::Once once;
    once.run([] { velto::platform::ArchiveRegistry::shared().registerClass<QMRLibraryExtensionItem>(kArchiveClassName); });
}

// Not const, because the correction is stored: a height of 0 or 21 becomes 22 in the item itself,
// and a later archiveFields() then carries 22 too.
qint64 QMRLibraryExtensionItem::inputFieldHeight()
{
    if (m_inputFieldHeight <= 21)
        m_inputFieldHeight = kDefaultInputFieldHeight;
    return m_inputFieldHeight;
}

QMRLibraryExtensionItem::Ptr QMRLibraryExtensionItem::copy() const
{
    auto item = std::make_shared<QMRLibraryExtensionItem>();
    // The height travels as stored, without the accessor's correction.
    item->restoreArchiveFields(archiveFields());
    return item;
}

QVariantMap QMRLibraryExtensionItem::archiveFields() const
{
    QVariantMap fields;
    if (m_title)
        fields.insert(QStringLiteral("title"), *m_title);
    if (m_variableName)
        fields.insert(QStringLiteral("variableName"), *m_variableName);
    fields.insert(QStringLiteral("inputFieldHeight"), m_inputFieldHeight);
    if (m_exampleText)
        fields.insert(QStringLiteral("exampleText"), *m_exampleText);
    if (m_extData)
        fields.insert(QStringLiteral("extData"), *m_extData);
    return fields;
}

void QMRLibraryExtensionItem::restoreArchiveFields(const QVariantMap &fields)
{
    // Every field is replaced, also by nothing: a key missing from the map clears the text or data
    // and sets the height to 0, which the accessor later reads as 22.
    m_title = textOf(fields.value(QStringLiteral("title")));
    m_variableName = textOf(fields.value(QStringLiteral("variableName")));
    m_inputFieldHeight = heightOf(fields.value(QStringLiteral("inputFieldHeight")));
    m_exampleText = textOf(fields.value(QStringLiteral("exampleText")));
    const QVariant extData = fields.value(QStringLiteral("extData"));
    m_extData = extData.typeId() == QMetaType::QVariantMap ? std::optional<QVariantMap>(extData.toMap()) : std::nullopt;
}

QMRLibraryExtensionItem::Ptr QMRLibraryExtensionItem::itemWithJsonObject(const QVariantMap &object)
{
    auto item = std::make_shared<QMRLibraryExtensionItem>();
    item->restoreArchiveFields(object);
    // A value that is no recognised boolean leaves the flag at false.
    if (const std::optional<bool> flag = siteBooleanOfJsonValue(object.value(QStringLiteral("isThemeExtension"))))
        item->m_isThemeExtension = *flag;
    return item;
}

bool QMRLibraryExtensionItem::isJsonText(const QString &text)
{
    return qmr::string::buildJsonObjectByString(text).isValid();
}

QMRLibraryExtensionItem::List QMRLibraryExtensionItem::itemsWithJsonText(const QString &text)
{
    List items;
    const QVariant json = qmr::string::buildJsonObjectByString(text);
    if (json.typeId() != QMetaType::QVariantList)
        return items;
    for (const QVariant &element : json.toList()) {
        if (element.typeId() == QMetaType::QVariantMap)
            items.append(itemWithJsonObject(element.toMap()));
    }
    return items;
}

std::optional<QString> QMRLibraryExtensionItem::jsonTextWithItems(const List &items)
{
    QVariantList array;
    for (const Ptr &item : items) {
        QVariantMap object = item->archiveFields();
        // Replaces the raw height that archiveFields() put in, so a stored 0 is written as 22. The
        // theme flag has to be added here since the archive map does not hold it.
        object.insert(QStringLiteral("inputFieldHeight"), item->inputFieldHeight());
        object.insert(QStringLiteral("isThemeExtension"), item->isThemeExtension() ? 1 : 0);
        array.append(object);
    }
    const std::optional<QJsonDocument> document = velto::helpers::jsonDocumentFromVariant(array);
    if (!document)
        return std::nullopt;
    return QString::fromUtf8(document->toJson(QJsonDocument::Compact));
}
