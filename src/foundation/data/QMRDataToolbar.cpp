/*
 * Describes the toolbar's buttons in one constant table and turns it, on first use, into a
 * catalogue of shared descriptors keyed by identifier. Building the catalogue translates the label
 * and tip texts, so a translator has to be installed before anything here is called for its texts
 * to appear. The two lookups read that catalogue: one answers the descriptors for a list of
 * identifiers in the list's order, the other answers a single one. Both hand out the catalogue's
 * own descriptors, not new ones, so a change made through one pointer would show wherever that
 * item is used.
 */
#include "foundation/data/QMRData.h"
#include "foundation/data/QMRToolbarItemData.h"

#include <QCoreApplication>

#include <memory>

namespace {

// An empty string in an image column means that the item has no image of that kind. "CopyHTML",
// for one, has none at all.
struct ToolbarRow
{
    // The key of the catalogue, so it must be unique: a second row with the same identifier would
    // replace the first. Labels cannot serve for this, since "Search" and "ToolbarSearch" share
    // theirs.
    const char *identifier;
    // Rows for commands with a built-in shortcut use the tag of the shortcut table, so "Bold" with
    // 11008 leads to "cmd+b" there. Changing a tag on one side alone breaks that link. Items such
    // as "Header1_6" with 2001 have no row in that table.
    qint64 tag;
    const char *imageName;
    // Filled for a few items, such as "PinUnpin", which has "toolbar_pin" in the column before and
    // "toolbar_unpin" here.
    const char *imageNameEditing;
    const char *imageNameSF;
    // The English text is itself the translation key. Rewording it here without changing the
    // translation table makes the item fall back to the English text.
    const char *labelKey;
    const char *tipKey;
};

// Label and tip texts are keys of the application's translation table. The "PrevNext" group lists
// its two keys in the label and tip columns; its label and tip both read the two texts joined by a
// space (see buildCatalogue). Tag 0 marks the search field and the tracking separator, which send
// no command.
constexpr ToolbarRow kToolbarRows[] = {
    {"Bold", 11008, "toolbar_bold", "", "bold", "Bold", "Bold"},
    {"Italic", 11009, "toolbar_italic", "", "italic", "Italic", "Italic"},
    {"Underline", 11010, "toolbar_underline", "", "underline", "Underline", "Underline"},
    {"Strikethrough", 11011, "toolbar_strikethrough", "", "strikethrough", "Strikethrough", "Strikethrough"},
    {"Header1_6", 2001, "toolbar_head1", "", "", "Heading 1~6", "Heading 1~6"},
    {"Header1", 11001, "toolbar_head1", "", "", "Heading 1", "Heading 1"},
    {"Header2", 11002, "toolbar_head2", "", "", "Heading 2", "Heading 2"},
    {"Header3", 11003, "toolbar_head3", "", "", "Heading 3", "Heading 3"},
    {"Header4", 11004, "toolbar_head4", "", "", "Heading 4", "Heading 4"},
    {"Header5", 11005, "toolbar_head5", "", "", "Heading 5", "Heading 5"},
    {"Header6", 11006, "toolbar_head6", "", "", "Heading 6", "Heading 6"},
    {"Link", 11012, "toolbar_link", "", "link", "Link", "Link"},
    {"UnorderedList", 11022, "toolbar_unorderlist", "", "list.bullet", "Unordered List", "Unordered List"},
    {"OrderedList", 11023, "toolbar_orderlist", "", "list.number", "Ordered List", "Ordered List"},
    {"TaskList", 11024, "toolbar_tasklist", "", "checkmark.square", "Task List", "Task List"},
    {"BlockQuote", 11025, "toolbar_blockquote", "", "text.quote", "Block Quote", "Block Quote"},
    {"Code", 11018, "toolbar_code", "", "curlybraces", "Inline Code", "Inline Code"},
    {"BlockCode", 11019, "toolbar_blockcode", "", "curlybraces.square", "Block Code", "Block Code"},
    {"Math", 11051, "toolbar_inlinemath", "", "x.squareroot", "Inline Math", "Inline Math"},
    {"BlockMath", 11052, "toolbar_blockmath", "", "", "Block Math", "Block Math"},
    {"HorizontalRule", 11015, "toolbar_hr", "", "", "Horizontal Rule", "Horizontal Rule"},
    {"DateTime", 2008, "toolbar_datetime", "", "calendar.badge.clock", "Insert Current Date", "Insert Current Date"},
    {"Indent", 11026, "toolbar_indent", "", "increase.indent", "Indent", "Indent"},
    {"Unindent", 11027, "toolbar_unindent", "", "decrease.indent", "Unindent", "Unindent"},
    {"ToolbarSearch", 0, "", "", "", "Search", "Search"},
    {"ToolbarSearchButton", 12020, "toolbar_search", "", "", "Search", "Search"},
    {"ToolbarTracking", 0, "", "", "", "Tracking", "Tracking"},
    {"PrevNext", 2057, "toolbar_prev", "", "", "Prev", "Next"},
    {"ToolbarPrev", 2058, "toolbar_prev", "", "", "Prev", "Prev"},
    {"ToolbarNext", 2059, "toolbar_next", "", "", "Next", "Next"},
    {"ToolbarNavigator", 2061, "toolbar_sidebar", "", "sidebar.left", "Navigator", "Navigator"},
    {"ToolbarNewDoc", 2060, "toolbar_edit", "", "square.and.pencil", "New Document", "New Document"},
    {"ToolbarImgUpload", 12008, "toolbar_doc_upload", "", "arrow.up.doc", "Images Upload", "Images Upload Window"},
    {"ToolbarImgDownload", 12010, "toolbar_doc_download", "", "arrow.down.doc", "Remote Images Download", "Remote Images Download"},
    {"PreviewMenu", 2009, "toolbar_preview", "toolbar_preview_fill", "eye", "Preview", "Preview"},
    {"Recent", 12017, "toolbar_history", "", "clock", "Recent", "Recent"},
    {"PreviewAndEdit", 2020, "toolbar_preview-editor", "", "rectangle.righthalf.fill", "Toggle Editor and Prview", "Toggle Editor and Prview"},
    {"Syntax", 2010, "toolbar_textformat", "", "textformat", "Syntax", "Markdown Syntax"},
    {"Table", 11014, "toolbar_table", "toolbar_table-edit", "tablecells", "Table", "Insert Table"},
    {"InsertImagesMenu", 2011, "toolbar_image", "", "photo.on.rectangle", "Images", "Insert Images"},
    {"OutlineView", 11033, "toolbar_outlineview", "", "info.circle", "Outline View", "Outline View"},
    {"Share", 2012, "toolbar_share", "", "square.and.arrow.up", "Publish", "Publish"},
    {"Keyboard", 2013, "toolbar_keyboard", "", "", "Show Keyboard", "Show Keyboard"},
    {"MoveLeft", 2014, "toolbar_left", "", "", "Move Cursor to Left", "Move Cursor to Left"},
    {"MoveRight", 2015, "toolbar_right", "", "", "Move Cursor to Right", "Move Cursor to Right"},
    {"Keyboard_Mark", 2016, "toolbar_mark", "", "", "Show All Button", "Show All Button"},
    {"Redo", 2017, "toolbar_redo", "", "", "Redo", "Redo"},
    {"Undo", 2018, "toolbar_undo", "", "", "Undo", "Undo"},
    {"SelectedLine", 2039, "toolbar_selected_line", "", "", "Selected Current Line", "Selected Current Line"},
    {"iOSPaste", 2040, "toolbar_paste", "", "", "Paste", "Paste"},
    {"Search", 2031, "toolbar_search", "", "magnifyingglass", "Search", "Search"},
    {"HideKeyboard", 2019, "toolbar_hidekeyboard", "", "", "Hide Keyboard", "Hide Keyboard"},
    {"TableColAdd", 2021, "btn-table-col-add", "", "", "Table Col Add", "Table Col Add"},
    {"TableColDel", 2022, "btn-table-col-del", "", "", "Table Col Del", "Table Col Del"},
    {"TableRowAdd", 2023, "btn-table-row-add", "", "", "Table Row Add", "Table Row Add"},
    {"TableRowDel", 2024, "btn-table-row-del", "", "", "Table Row Del", "Table Row Del"},
    {"TableAlignLeft", 2025, "btn-table-align-left", "", "", "Table Align Left", "Table Align Left"},
    {"TableAlignMiddle", 2026, "btn-table-align-center", "", "", "Table Align Middle", "Table Align Middle"},
    {"TableAlignRight", 2027, "btn-table-align-right", "", "", "Table Align Right", "Table Align Right"},
    {"TableOK", 2029, "btn-table-ok", "", "", "Table OK", "Table OK"},
    {"TableCancel", 2030, "btn-table-cancel", "", "", "Table Cancel", "Table Cancel"},
    {"TableTab", 2028, "btn-table-tab", "", "", "Table Tab", "Table Tab"},
    {"GenGithubTOC", 2041, "toolbar_toc", "", "", "Insert Github TOC", "Insert Github TOC"},
    {"ToolbarChar1", 2042, "toolbar_char_1", "", "", "Insert Char #", "Insert Char #"},
    {"ToolbarChar2", 2043, "toolbar_char_2", "", "", "Insert Char *", "Insert Char *"},
    {"ToolbarChar3", 2044, "toolbar_char_3", "", "", "Insert Char !", "Insert Char !"},
    {"ToolbarChar4", 2045, "toolbar_char_4", "", "", "Insert Char [", "Insert Char ["},
    {"ToolbarChar5", 2046, "toolbar_char_5", "", "", "Insert Char ]", "Insert Char ]"},
    {"ToolbarChar6", 2047, "toolbar_char_6", "", "", "Insert Char {", "Insert Char {"},
    {"ToolbarChar7", 2048, "toolbar_char_7", "", "", "Insert Char }", "Insert Char }"},
    {"ToolbarChar8", 2049, "toolbar_char_8", "", "", "Insert Char (", "Insert Char ("},
    {"ToolbarChar9", 2050, "toolbar_char_9", "", "", "Insert Char )", "Insert Char )"},
    {"ToolbarChar10", 2051, "toolbar_char_10", "", "", "Insert Char `", "Insert Char `"},
    {"ToolbarChar11", 2052, "toolbar_char_11", "", "", "Insert Char ~", "Insert Char ~"},
    {"ToolbarChar12", 2053, "toolbar_char_12", "", "", "Insert Char <", "Insert Char <"},
    {"ToolbarChar13", 2054, "toolbar_char_13", "", "", "Insert Char >", "Insert Char >"},
    {"ToolbarChar14", 2055, "toolbar_char_14", "", "", "Insert Char _", "Insert Char _"},
    {"ToolbarChar15", 2062, "toolbar_char_15", "", "", "Insert Char -", "Insert Char -"},
    {"InsertImagesSyntax", 11013, "toolbar_image", "", "", "Insert Image Syntax", "Insert Image Syntax"},
    {"InsertImagesFile", 11016, "toolbar_image-file", "", "", "Insert Image File...", "Insert Image File..."},
    {"InsertCurrentDate", 11028, "toolbar_calendar", "", "", "Insert Current Date", "Insert Current Date"},
    {"InsertCurrentDateTime", 11029, "toolbar_datetime", "", "", "Insert Current Date Time", "Insert Current Date Time"},
    {"InsertNewParagraph", 11030, "toolbar_paragraph", "", "", "New Paragraph", "New Paragraph"},
    {"TogglePreview", 11031, "toolbar_preview", "toolbar_preview_fill", "eye", "Toggle Preview / Editor", "Toggle Preview / Editor"},
    {"TogglePreviewEditor", 11032, "toolbar_preview-editor", "", "", "Toggle Editor and Prview", "Toggle Editor and Prview"},
    {"ToggleFocusMode", 12015, "toolbar_focus", "", "", "Toggle Focus Mode", "Toggle Focus Mode"},
    {"CopyHTML", 11034, "", "", "", "Copy HTML", "Copy HTML"},
    {"PinUnpin", 12019, "toolbar_pin", "toolbar_unpin", "pin", "Always on Top", "Always on Top"},
};

// The context "Localizable" is part of the lookup, so the translations must be filed under that
// name. When no translation is found, translate() answers the key, and the user sees the English
// text.
QString localized(const char *key)
{
    return QCoreApplication::translate("Localizable", key);
}

// Goes through the table once and makes one descriptor per row. The map sorts by identifier, so a
// row's place in the table has no effect on the result, and new rows may go anywhere.
QMap<QString, QMRData::ToolbarItem> buildCatalogue()
{
    QMap<QString, QMRData::ToolbarItem> catalogue;
    for (const ToolbarRow &row : kToolbarRows) {
        const QString identifier = QString::fromLatin1(row.identifier);
        QString label = localized(row.labelKey);
        QString tip = localized(row.tipKey);
        // This row's tip column holds its second key, not a tip. Taken like the other rows, the
        // item would be labelled "Prev" with the tip "Next"; joined, both read "Prev Next" in
        // English. Translating the two words apart lets them share their entries with
        // "ToolbarPrev" and "ToolbarNext".
        if (identifier == QLatin1String("PrevNext")) {
            label = localized(row.labelKey) + QLatin1Char(' ') + localized(row.tipKey);
            tip = label;
        }
        // The translated texts are stored in the descriptor, so a later change of language does
        // not reach it.
        catalogue.insert(identifier, std::make_shared<QMRToolbarItemData>(
                                         identifier, row.tag, QString::fromLatin1(row.imageName),
                                         QString::fromLatin1(row.imageNameEditing),
                                         QString::fromLatin1(row.imageNameSF), label, tip));
    }
    return catalogue;
}

} // namespace

// The reference stays valid until the program's static objects are destroyed, so callers need not
// copy the map. If several threads make the first call together, the language guarantees that one
// builds the catalogue and the others wait for it.
const QMap<QString, QMRData::ToolbarItem> &QMRData::allToolbarData()
{
    // Built once: labels keep the language of the first use, and descriptors are shared by all windows.
    static const QMap<QString, ToolbarItem> catalogue = buildCatalogue();
    return catalogue;
}

// The result follows the order of the identifiers, and one that is given twice appears twice with
// the same descriptor. Unknown identifiers are left out without a notice: "Bold", "Nope", "Link"
// gives two items, with the tags 11008 and 11012. The result can therefore be shorter than the
// list, and positions in the two need not match.
QList<QMRData::ToolbarItem> QMRData::toolbarDataWithIIDArr(const QStringList &identifiers)
{
    const auto &catalogue = allToolbarData();
    QList<ToolbarItem> items;
    for (const QString &identifier : identifiers) {
        // value() answers a null pointer for an identifier that is not in the catalogue, and the
        // condition drops it, so the list holds no null entries.
        if (ToolbarItem item = catalogue.value(identifier))
            items.append(std::move(item));
    }
    return items;
}

// Here an unknown identifier does come back as a null pointer, unlike in the list above, so the
// caller has to test the result before using it. The match is exact, including case: "bold" does
// not find "Bold".
QMRData::ToolbarItem QMRData::toolbarDataWithIID(const QString &identifier)
{
    return allToolbarData().value(identifier);
}
