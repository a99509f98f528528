#pragma once

#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

// The style of one Markdown element (its colour and four font flags), or one editable colour of
// a theme in the theme editor's lists. Styles share their items with those lists
// (QMRMarkdownHighlightStyleItemPtr), so editing a listed item changes the style at once.
class QMRMarkdownHighlightStyleItem
{
public:
    QMRMarkdownHighlightStyleItem() = default;

    // An item from its element object in a theme file: "color" (six hex digits; "" for none),
    // "isBold", "isItalic", "isUnderline", "isStrikethrough". Absent members keep the new item's
    // values (no colour, flags off). A colour that is not six hex digits still reads (text that
    // does not scan as hex is black) and adds a line to `warnings` when one is given.
    static QMRMarkdownHighlightStyleItem initFromDicData(const QJsonObject &dic, QStringList *warnings = nullptr,
                                                         const QString &memberName = {});
    // The element object: all five members, "color" "" when the item has none.
    QJsonObject dicData() const;

    // The element's foreground colour, or the colour a colour item carries; invalid for none.
    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; }
    bool hasColor() const { return m_color.isValid(); }

    bool isBoldStyle() const { return m_isBoldStyle; }
    void setIsBoldStyle(bool on) { m_isBoldStyle = on; }
    bool isItalicStyle() const { return m_isItalicStyle; }
    void setIsItalicStyle(bool on) { m_isItalicStyle = on; }
    bool isUnderlineStyle() const { return m_isUnderlineStyle; }
    void setIsUnderlineStyle(bool on) { m_isUnderlineStyle = on; }
    bool isStrikethroughStyle() const { return m_isStrikethroughStyle; }
    void setIsStrikethroughStyle(bool on) { m_isStrikethroughStyle = on; }

    // The key under which an editing list carries the item: an element name ("h1") or a colour
    // key ("editor-bgColor", "app-tab-bgColor").
    QString keyName() const { return m_keyName; }
    void setKeyName(const QString &keyName) { m_keyName = keyName; }

private:
    QColor m_color;
    bool m_isBoldStyle = false;
    bool m_isItalicStyle = false;
    bool m_isUnderlineStyle = false;
    bool m_isStrikethroughStyle = false;
    QString m_keyName;
};

using QMRMarkdownHighlightStyleItemPtr = std::shared_ptr<QMRMarkdownHighlightStyleItem>;
