#pragma once

#include "highlight/theme/QMRMarkdownHighlightStyleItem.h"

#include "platform/Outcome.h"

#include <QColor>
#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextLayout>

#include <array>
#include <optional>
#include <span>

// One editor theme in memory: the editor's colours, a style per Markdown element and code token
// (keyed by node type number), the window chrome colours, the editor fonts and line spacing, and
// the theme's preview style sheet.
//
// For the highlighter: ask fetchAttributeDicWithNodeType() for the format of each node type that
// has an item in dicStyles(); an empty format means "leave the text as it is". Paint the text in
// color() and defaultFont() and lay it out with paragraphStyle(). The fonts, the several-fonts
// flag and the line spacing are not part of a theme: the editor sets them after every load, and a
// load leaves them as they are.
//
// Loading, saving and the theme text live in QMRMarkdownHighlightStyleFile.cpp, the generated
// style sheet and the theme sample in QMRMarkdownHighlightStyleSheet.cpp.
//
// Not locked: each user (highlighter, window chrome, exports, theme editor) keeps a style of its
// own and uses it on one thread.
class QMRMarkdownHighlightStyle
{
public:
    // The theme loaded in place of one that cannot be found or read.
    static constexpr const char *kFallbackThemeName = "Yosemite";

    // The twenty colours of a theme: six of the editor, four of this application's window chrome
    // and ten chrome colours of the phone edition, which theme files carry along.
    enum class ColorField {
        Color,
        BgColor,
        CurrentLineBgColor,
        CaretColor,
        SelectionColor,
        SelectionBgColor,
        MacOSApp2ColBgColor,
        MacOSAppOutlineViewBgColor,
        MacOSAppTabBgColor,
        MacOSAppTabBorderColor,
        IOSAppIconColor,
        IOSAppGroupColor,
        IOSAppGroupBGColor,
        IOSAppRowBGColor,
        IOSAppRowSelectedBGColor,
        IOSAppRowSeparatorColor,
        IOSAppRowIconColor,
        IOSAppRowTitleColor,
        IOSAppRowContentColor,
        IOSAppRowInfoColor,
    };
    static constexpr int kColorFieldCount = 20;

    // How a colour is named: `fileKey` is its member of the theme file's "editor" object,
    // `listKey` the keyName of its item in the editing lists.
    struct ColorKey
    {
        ColorField field;
        const char *fileKey;
        const char *listKey;
    };
    // All twenty, the six editor colours first, then the fourteen chrome colours in the order of
    // the chrome editing list.
    static std::span<const ColorKey> colorKeys();

    // One stylable element: its name (the theme file's member and the style sheet's key) and the
    // node type it styles.
    struct StyleElement
    {
        const char *name;
        quint64 nodeType;
    };
    // The 31 elements, always in the same order (the theme editor's rows).
    static std::span<const StyleElement> styleElementsDataArr();
    // The node type of an element name; nothing for a name that is no element.
    static std::optional<quint64> nodeTypeOfElementName(const QString &name);

    // The editor's paragraph layout: extra spacing between lines and the minimum line height,
    // both in points.
    struct ParagraphStyle
    {
        double lineSpacing = 0.0;
        double minimumLineHeight = 0.0;
        friend bool operator==(const ParagraphStyle &, const ParagraphStyle &) = default;
    };

    // The look of clickable links: the format to paint them with and the pointer to show.
    struct LinkStyleAttributes
    {
        QTextCharFormat format;
        Qt::CursorShape cursor = Qt::PointingHandCursor;
    };

    // The theme sample the Themes pane shows: a short Markdown text in the editor's look. The
    // formats are in painting order (later ranges go over earlier ones), the shape
    // QTextLayout::setFormats takes.
    struct ThemeSample
    {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        ParagraphStyle paragraphStyle;
    };

    // White background, black text, nothing else set.
    QMRMarkdownHighlightStyle();
    ~QMRMarkdownHighlightStyle();
    // Items are shared with the editing lists, so a style is moved, never copied.
    QMRMarkdownHighlightStyle(QMRMarkdownHighlightStyle &&) noexcept;
    QMRMarkdownHighlightStyle &operator=(QMRMarkdownHighlightStyle &&) noexcept;
    QMRMarkdownHighlightStyle(const QMRMarkdownHighlightStyle &) = delete;
    QMRMarkdownHighlightStyle &operator=(const QMRMarkdownHighlightStyle &) = delete;

    // --- Colours ---

    // A colour as read: background, text and the phone chrome colours fall back to their named
    // colours (ThemeNamedColors); the current-line colour, when unset, is derived once from the
    // background and kept; the selected-row chrome colour, when set, reads at alpha 0.25; the
    // others are invalid when unset.
    QColor colorOf(ColorField field) const;
    // Stores a colour; an invalid colour clears the field.
    void setColorOf(ColorField field, const QColor &color);

    QColor bgColor() const { return colorOf(ColorField::BgColor); }
    void setBgColor(const QColor &c) { setColorOf(ColorField::BgColor, c); }
    QColor color() const { return colorOf(ColorField::Color); }
    void setColor(const QColor &c) { setColorOf(ColorField::Color, c); }
    QColor currentLineBgColor() const { return colorOf(ColorField::CurrentLineBgColor); }
    void setCurrentLineBgColor(const QColor &c) { setColorOf(ColorField::CurrentLineBgColor, c); }
    QColor caretColor() const { return colorOf(ColorField::CaretColor); }
    void setCaretColor(const QColor &c) { setColorOf(ColorField::CaretColor, c); }
    QColor selectionBgColor() const { return colorOf(ColorField::SelectionBgColor); }
    void setSelectionBgColor(const QColor &c) { setColorOf(ColorField::SelectionBgColor, c); }
    QColor selectionColor() const { return colorOf(ColorField::SelectionColor); }
    void setSelectionColor(const QColor &c) { setColorOf(ColorField::SelectionColor, c); }
    QColor macOSApp2ColBgColor() const { return colorOf(ColorField::MacOSApp2ColBgColor); }
    QColor macOSAppOutlineViewBgColor() const { return colorOf(ColorField::MacOSAppOutlineViewBgColor); }
    QColor macOSAppTabBgColor() const { return colorOf(ColorField::MacOSAppTabBgColor); }
    QColor macOSAppTabBorderColor() const { return colorOf(ColorField::MacOSAppTabBorderColor); }
    QColor iOSAppRowSelectedBGColor() const { return colorOf(ColorField::IOSAppRowSelectedBGColor); }
    QColor iOSAppRowTitleColor() const { return colorOf(ColorField::IOSAppRowTitleColor); }

    // Shifts a colour by `amount` in each RGB component (a component of exactly 0 reads as
    // 0.06): darker when red is above 0.5, lighter otherwise; results above 1 become 0.97, below
    // 0 become 0; alpha 1.
    static QColor colorByColorAddFloat(double amount, const QColor &color);
    // The shift by 0.03: the current-line colour of a background.
    static QColor currentLineBackgroundColorByColor(const QColor &color);

    // --- Element styles ---

    // Node type → style; a node type without an entry is not styled.
    QMap<quint64, QMRMarkdownHighlightStyleItemPtr> &dicStyles() { return m_dicStyles; }
    const QMap<quint64, QMRMarkdownHighlightStyleItemPtr> &dicStyles() const { return m_dicStyles; }
    // The style of a node type, or null.
    QMRMarkdownHighlightStyleItemPtr styleItemForNodeType(quint64 nodeType) const;

    // The text format of a node type painted with `item`: its colour, single underline and
    // strike-out, and for bold or italic `defaultFont` with those traits. In several-fonts mode
    // headings (10-15) take `titleFont`, code (7, 18, 23 and code tokens above 99999) takes
    // `codeFont`, each with the item's traits. Empty when nothing applies.
    QTextCharFormat fetchAttributeDicWithNodeType(quint64 nodeType, const QMRMarkdownHighlightStyleItem &item) const;
    // Links: the link style's colour and `defaultFont` when the theme styles links; always the
    // pointing-hand pointer.
    LinkStyleAttributes linkStyleAttributes() const;

    // --- Fonts and paragraph ---

    // Each reads as the system font at 13 pt while unset.
    QFont defaultFont() const;
    void setDefaultFont(const QFont &font);
    QFont titleFont() const;
    void setTitleFont(const QFont &font) { m_titleFont = font; }
    QFont codeFont() const;
    void setCodeFont(const QFont &font) { m_codeFont = font; }
    bool isUseMutilFonts() const { return m_isUseMutilFonts; }
    void setIsUseMutilFonts(bool on) { m_isUseMutilFonts = on; }
    double lineSpace() const { return m_lineSpace; }
    void setLineSpace(double points);

    // Line spacing = lineSpace; minimum line height = P + P/3 + max(2, lineSpace) for the point
    // size P of defaultFont.
    ParagraphStyle makeParagraphStyle() const;
    ParagraphStyle paragraphStyle() const;

    // --- Editing lists of the theme editor ---

    // A new item carrying `color`.
    static QMRMarkdownHighlightStyleItemPtr highlightStyleItemWithColor(const QColor &color);
    // The six editor colour items (keys "editor-color" ... "editor-selectionBgColor", colours as
    // read), then one item per element in element order: the style's own item (editing it
    // edits the style) or a new empty one. Always 37 items; app types 0 and 1 give the same.
    QList<QMRMarkdownHighlightStyleItemPtr> fetchEditorThemeStyleItemsByAppType(quint64 appType) const;
    QList<QMRMarkdownHighlightStyleItemPtr> fetchEditorThemeStyleItems() const
    {
        return fetchEditorThemeStyleItemsByAppType(1);
    }
    // Editor colour keys set their colour (none clears it); element names put the item in
    // dicStyles; other keys are ignored.
    void setupEditorThemeWithStyleItemsArr(const QList<QMRMarkdownHighlightStyleItemPtr> &items);
    // App type 1: the four window-chrome colours; 0: all fourteen chrome colours.
    QList<QMRMarkdownHighlightStyleItemPtr> fetchAppThemeStyleItemsByAppType(quint64 appType) const;
    QList<QMRMarkdownHighlightStyleItemPtr> fetchAppThemeStyleItems() const
    {
        return fetchAppThemeStyleItemsByAppType(1);
    }
    // Items keyed by one of the fourteen chrome keys set that colour; others are ignored.
    void setupAppThemeWithStyleItemsArr(const QList<QMRMarkdownHighlightStyleItemPtr> &items);

    // --- Theme file and lookup (QMRMarkdownHighlightStyleFile.cpp) ---

    // The theme dictionary: "editor" (the twenty colours as read, "" for none), "isAutoGenCSS",
    // and one element object per styled element.
    QJsonObject themeData() const;
    // Applies a theme dictionary: an "editor" object sets all twenty colours (absent or ""
    // clears one); every element style is replaced by the element objects present. Colour text
    // that is not six hex digits is listed in `warnings` when given.
    void setupThemeDataWithDic(const QJsonObject &dic, QStringList *warnings = nullptr);
    void setupDicWithKeyName(const QString &keyName, quint64 nodeType, QJsonObject &dic) const;
    void setupDicStylesWithKey(const QString &keyName, quint64 nodeType, const QJsonObject &dic,
                               QStringList *warnings = nullptr);

    // The theme file's text: the dictionary as indented JSON, three empty lines, a line of 45
    // "=", three empty lines, and cssCustomContent.
    QString themeToStringContent() const;
    // Loads the style from theme text. False, with the style unchanged and the reason in
    // `error` when given, for text without the separator line or whose part before it is not
    // a JSON object.
    bool readStyleDataWithThemeContent(const QString &content, QString *error = nullptr);

    // Sets styleName and loads "<name>.veltotheme" from the first of the built-in dark, built-in
    // light, user's dark and user's light theme folders that has it. When no folder has it the
    // built-in "Yosemite" is loaded instead, silently. When the file is broken (unreadable, not
    // text, no separator, a settings part that is no JSON object) or the name could name a path
    // outside the theme folders, "Yosemite" is loaded too, and lastLoadError() names the file
    // and the reason. Either way styleName stays `name` and the style will not save.
    void readStyleDataWithName(const QString &name);
    // Why the last load by name fell back to "Yosemite"; empty when it did not or when the name
    // found no file. The editor shows it once per file and session.
    QString lastLoadError() const { return m_lastLoadError; }
    // Colours of the last theme text read that are not six hex digits (they read as the hex
    // scanner reads them).
    QStringList lastLoadWarnings() const { return m_lastLoadWarnings; }
    // Whether the last load by name gave "Yosemite" in place of the named theme.
    bool isFallback() const { return m_isFallback; }

    // The user's theme file of styleName (user's dark folder, then light), or an empty URL.
    QUrl fetchCurrentCustomThemeFileURL() const;
    // Writes themeToStringContent() over the user's file of this theme, atomically. Fails, and
    // writes nothing, when the style is built in, fell back to "Yosemite" (which would overwrite
    // the user's file with the fallback), has no user's file, or the write fails. The theme
    // editor posts kQMREditingThemeDidSaveNotification only when this succeeds.
    velto::platform::Outcome saveToDisk() const;

    QString styleName() const { return m_styleName; }

    // --- Preview style sheet and sample (QMRMarkdownHighlightStyleSheet.cpp) ---

    // Sets cssContent to the base style sheet with its "$$<key>Color$$" placeholders filled from
    // the theme's colours.
    void buildCSSContentByEditorTheme();
    // The style sheet in effect; null for none.
    QString cssContent() const { return m_cssContent; }
    void setCssContent(const QString &css) { m_cssContent = css; }
    // The theme's own CSS; "" when unset.
    QString cssCustomContent() const { return m_cssCustomContent; }
    void setCssCustomContent(const QString &css) { m_cssCustomContent = css; }
    bool isAutoGenCSS() const { return m_isAutoGenCSS; }
    void setIsAutoGenCSS(bool on) { m_isAutoGenCSS = on; }
    // The key → six-hex-digit table that fills the base style sheet.
    QMap<QString, QString> cssColorPlaceholderValues() const;

    ThemeSample themeSampleAttributeString() const;

private:
    // Colour items of the colour keys from index `from` up to `to`, carrying their colours as read.
    QList<QMRMarkdownHighlightStyleItemPtr> colorItems(int from, int to) const;
    QString readBaseStyleSheet() const;
    void loadFallbackTheme();

    // Mutable: reading an unset current-line colour derives and keeps it.
    mutable std::array<QColor, kColorFieldCount> m_colors;
    QMap<quint64, QMRMarkdownHighlightStyleItemPtr> m_dicStyles;
    std::optional<QFont> m_defaultFont;
    std::optional<QFont> m_titleFont;
    std::optional<QFont> m_codeFont;
    bool m_isUseMutilFonts = false;
    double m_lineSpace = 0.0;
    mutable std::optional<ParagraphStyle> m_paragraphStyle;
    bool m_isAutoGenCSS = false;
    QString m_cssContent;
    QString m_cssCustomContent = QStringLiteral("");
    QString m_styleName;
    QString m_lastLoadError;
    QStringList m_lastLoadWarnings;
    bool m_isFallback = false;
    // The theme file the last load by name read; a save may only go back to that file.
    QString m_loadedFilePath;
};
