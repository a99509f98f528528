/*
 * Converts the site menu between its stored JSON text, a list of entries and the variant list
 * given to templates. Reading is lenient about elements and fields but strict about the outer
 * array; writing uses the same four keys, so written text reads back as equal entries.
 * siteMenuVariable() chains the steps: column text to entries, then entries to maps.
 */
#include "export/site/SiteMenuData.h"

#include "foundation/helpers/StringHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace {

// Numbers are accepted as text, so a name of 2024 reads "2024"; null, booleans, arrays and objects
// give empty text.
QString textField(const QVariantMap &object, const char *key)
{
    const QVariant value = object.value(QString::fromLatin1(key));
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong)
        return value.toString();
    return QString(QLatin1String(""));
}

// Not the rule of siteBooleanOfJsonValue(): "_blank" counts as true here, and numeric text such as
// "1" as false.
bool targetField(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Double:
    case QMetaType::LongLong:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("_blank") || text == QLatin1String("true") || text == QLatin1String("yes");
    }
    default:
        return false;
    }
}

} // namespace

QList<SiteMenuEntry> SiteMenuData::builtInEntries()
{
    return {{QStringLiteral("Home"), QStringLiteral("index.html"), QString(QLatin1String("")), false},
            {QStringLiteral("Archives"), QStringLiteral("archives.html"), QString(QLatin1String("")), false}};
}

std::optional<QList<SiteMenuEntry>> SiteMenuData::entriesWithJsonText(const QString &text)
{
    const QVariant json = qmr::string::buildJsonObjectByString(text);
    if (json.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<SiteMenuEntry> entries;
    for (const QVariant &element : json.toList()) {
        // A stray element is skipped without rejecting the rest: [1, {"name": "A"}] gives one
        // entry.
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap object = element.toMap();
        entries.append({textField(object, "name"), textField(object, "url"), textField(object, "className"),
                        targetField(object.value(QStringLiteral("target")))});
    }
    return entries;
}

QString SiteMenuData::jsonTextWithEntries(const QList<SiteMenuEntry> &entries)
{
    QJsonArray array;
    for (const SiteMenuEntry &entry : entries) {
        array.append(QJsonObject{{QStringLiteral("name"), entry.name},
                                 {QStringLiteral("url"), entry.url},
                                 {QStringLiteral("className"), entry.className},
                                 {QStringLiteral("target"), entry.target}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QVariantList SiteMenuData::siteMenuVariable(const QString &columnText)
{
    // Only an empty column falls back to the built-in menu; a stored "[]" stays an empty menu, so
    // removing every entry lasts.
    const QList<SiteMenuEntry> entries =
        columnText.isEmpty() ? builtInEntries() : entriesWithJsonText(columnText).value_or(QList<SiteMenuEntry>());
    QVariantList menu;
    for (const SiteMenuEntry &entry : entries) {
        // The boolean becomes the value of an HTML target attribute.
        menu.append(QVariantMap{{QStringLiteral("name"), entry.name},
                                {QStringLiteral("url"), entry.url},
                                {QStringLiteral("className"), entry.className},
                                {QStringLiteral("target"), entry.target ? QStringLiteral("_blank") : QStringLiteral("_self")}});
    }
    return menu;
}
