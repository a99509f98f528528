/*
 * Turns Base16 scheme files into list entries with a name, a background colour and a dark flag.
 * Listing a folder builds one item per entry; each item reads its file as a flat YAML mapping and
 * judges darkness from base00 alone. A file without a usable base00 still yields an item, with an
 * invalid colour and counted as light.
 */
#include "preferences/themeeditor/QMRColorSchemeDataItem.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "markdown/front/QMRYAMLHelper.h"
#include "preferences/themeeditor/QMREditThemeHelperColorView.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

QStringList QMRColorSchemeDataItem::fetchColorNamesArr()
{
    return QMREditThemeHelperColorView::slotNames();
}

std::optional<QMap<QString, QString>> QMRColorSchemeDataItem::readSchemeFile(const QString &path)
{
    const std::optional<QString> text = QMRData::readTextDetectingEncoding(path);
    if (!text)
        return std::nullopt;
    return QMRYAMLHelper::loadScalarMapping(text->toUtf8());
}

bool QMRColorSchemeDataItem::isDarkColor(const QColor &color)
{
    if (!color.isValid())
        return false;
    const QColor rgb = color.toRgb();
    // The channels run from 0 to 1: #7f7f7f sums to about 1.49 and is dark, #808080 to about 1.51
    // and is light.
    return rgb.redF() + rgb.greenF() + rgb.blueF() < 1.5;
}

QMRColorSchemeDataItem QMRColorSchemeDataItem::itemWithPath(const QString &path)
{
    QMRColorSchemeDataItem item;
    item.fileName = QFileInfo(path).fileName();
    if (const auto mapping = readSchemeFile(path)) {
        if (mapping->contains(QStringLiteral("base00")))
            item.bgColor = QMRCommon::colorWithHexColorString(mapping->value(QStringLiteral("base00"))).value_or(QColor());
    }
    item.isDark = isDarkColor(item.bgColor);
    return item;
}

QList<QMRColorSchemeDataItem> QMRColorSchemeDataItem::fetchSchemesInFolder(const QString &folder)
{
    // Subfolders and hidden files are listed too. The sort below compares code units, so capitals
    // come before small letters.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    std::sort(names.begin(), names.end());
    QList<QMRColorSchemeDataItem> items;
    for (const QString &name : std::as_const(names))
        items << itemWithPath(QDir(folder).filePath(name));
    return items;
}
