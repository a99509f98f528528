/*
 * Holds the built-in keyboard shortcuts as one constant table and answers them in two forms. The
 * full form turns each table row into a map with one entry per shortcut scheme; the short form
 * picks one scheme from those maps and answers a lookup from menu tag to shortcut. The scheme
 * names serve both as the configuration value and as the map keys, which is what lets the short
 * form find its column. Nothing is kept between calls, so a caller may change what it receives
 * without affecting others.
 */
#include "foundation/data/QMRData.h"

#include <QVariantMap>

#include <iterator>

namespace {

// An empty string in a scheme column means that the command has no shortcut in that scheme.
struct ShortcutRow
{
    unsigned tag;
    const char *key;
    // The schemes can give one shortcut to different commands: "cmd+1" is toggleEditorOnly in this
    // column and head1 in the next, so a shortcut has no meaning without its scheme.
    const char *velto3;
    const char *velto;
    const char *bear;
};

// One row per command with a built-in shortcut, keyed by the tag of the command's menu item (the
// toolbar catalogue uses the same tags). Within each column no shortcut string occurs twice.
constexpr ShortcutRow kShortcutRows[] = {
    {11001, "head1", "ctl+1", "cmd+1", "cmd+opt+1"},
    {11002, "head2", "ctl+2", "cmd+2", "cmd+opt+2"},
    {11003, "head3", "ctl+3", "cmd+3", "cmd+opt+3"},
    {11004, "head4", "ctl+4", "cmd+4", "cmd+opt+4"},
    {11005, "head5", "ctl+5", "cmd+5", "cmd+opt+5"},
    {11006, "head6", "ctl+6", "cmd+6", "cmd+opt+6"},
    {11007, "paragraph", "ctl+0", "cmd+sft+0", "cmd+opt+0"},
    {11008, "bold", "cmd+b", "cmd+b", "cmd+b"},
    {11009, "italic", "cmd+i", "cmd+i", "cmd+i"},
    {11010, "underline", "cmd+u", "cmd+u", "cmd+u"},
    {11011, "strikethrough", "cmd+sft+e", "cmd+sft+e", "cmd+sft+e"},
    {11012, "link", "ctl+sft+l", "ctl+sft+l", "cmd+k"},
    {11013, "image", "ctl+sft+i", "ctl+sft+i", ""},
    {11014, "table", "cmd+t", "cmd+t", ""},
    {11015, "hr", "cmd+opt+s", "cmd+opt+s", "cmd+opt+s"},
    {11016, "imgFile", "cmd+sft+i", "cmd+sft+i", "cmd+sft+v"},
    {11017, "imgToOne", "cmd+ctl+i", "cmd+ctl+i", ""},
    {11018, "code", "cmd+k", "cmd+k", "cmd+opt+c"},
    {11051, "inlineMath", "cmd+ctl+k", "cmd+ctl+k", ""},
    {11052, "blockMath", "sft+ctl+k", "sft+ctl+k", ""},
    {11019, "blockCode", "cmd+sft+k", "cmd+sft+k", "cmd+ctl+c"},
    {11020, "comment", "cmd+/", "cmd+/", ""},
    {11022, "unorderList", "ctl+u", "ctl+u", "cmd+l"},
    {11023, "orderList", "ctl+sft+u", "ctl+sft+u", "cmd+sft+l"},
    {11024, "taskList", "cmd+sft+t", "cmd+sft+t", "cmd+t"},
    {11025, "quote", "cmd+sft+b", "cmd+sft+b", "cmd+sft+u"},
    {11026, "indent", "cmd+]", "cmd+]", ""},
    {11027, "unindent", "cmd+[", "cmd+[", ""},
    {11028, "currentDate", "cmd+d", "cmd+d", "cmd+sft+8"},
    {11029, "currentDateTime", "cmd+sft+d", "cmd+sft+d", "cmd+sft+7"},
    {11030, "newParagraph", "cmd+enter", "cmd+enter", ""},
    {11031, "togglePreview", "cmd+r", "cmd+r", "cmd+r"},
    {11032, "toggleEditorPreview", "cmd+4", "cmd+8", ""},
    {11033, "toggleOutlineView", "cmd+7", "cmd+7", "cmd+7"},
    {11034, "copyHTML", "cmd+opt+c", "cmd+opt+c", ""},
    {12001, "toggleEditorOnly", "cmd+1", "ctl+1", ""},
    {12002, "toggleTwoPanes", "cmd+2", "ctl+2", ""},
    {12003, "toggleThreePanes", "cmd+3", "ctl+3", ""},
    {12004, "docSetting", "cmd+8", "ctl+8", ""},
    {12015, "toggleFocusMode", "cmd+5", "ctl+5", ""},
};

// An empty or unknown configuration value falls back to the velto3 scheme, so the lookup below
// always has a real column.
QString schemeColumn(const QString &config)
{
    if (config == QLatin1String(QMRData::kShortcutSchemeVelto) || config == QLatin1String(QMRData::kShortcutSchemeBear))
        return config;
    return QString::fromLatin1(QMRData::kShortcutSchemeVelto3);
}

} // namespace

QVariantList QMRData::applicationShortcutData()
{
    QVariantList rows;
    rows.reserve(std::size(kShortcutRows));
    for (const ShortcutRow &row : kShortcutRows) {
        rows.append(QVariantMap{
            {QStringLiteral("tag"), row.tag},
            {QStringLiteral("key"), QString::fromLatin1(row.key)},
            {QString::fromLatin1(kShortcutSchemeVelto3), QString::fromLatin1(row.velto3)},
            {QString::fromLatin1(kShortcutSchemeVelto), QString::fromLatin1(row.velto)},
            {QString::fromLatin1(kShortcutSchemeBear), QString::fromLatin1(row.bear)},
        });
    }
    return rows;
}

// For tag 11032 the velto3 scheme gives "cmd+4" and velto gives "cmd+8"; bear has an empty entry,
// so the tag is absent from its result.
QMap<int, QString> QMRData::applicationShortcutDicDataWithConfig(const QString &config)
{
    const QString column = schemeColumn(config);
    QMap<int, QString> shortcuts;
    for (const QVariant &rowValue : applicationShortcutData()) {
        const QVariantMap row = rowValue.toMap();
        const QVariant tag = row.value(QStringLiteral("tag"));
        const QString shortcut = row.value(column).toString();
        // Leaving the tag out lets callers tell "no shortcut" by a missing key.
        if (!tag.isValid() || shortcut.isEmpty())
            continue;
        // The map sorts by tag, so the table's order is lost: 11051 follows 11034 here, though its
        // row stands before 11019.
        shortcuts.insert(tag.toInt(), shortcut);
    }
    return shortcuts;
}
