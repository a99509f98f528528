/*
 * Turns the application's own image names into drawn icons. Both lookups end in one linear search
 * of a constant table that pairs an image name with a drawing of a SymbolIconSet; the shorter form
 * only supplies the shared set. The dark variant has no row of its own: its suffix is cut off
 * before the search and then decides which grey is handed to the set. Nothing is cached here, so
 * every successful lookup asks the set for the drawing again. A new image needs only a new row,
 * since imageNames() reads the same table.
 */
#include "foundation/platform/ApplicationImages.h"

#include "foundation/platform/SymbolIconSet.h"

#include <QColor>

#include <utility>

namespace velto::foundation {

namespace {

// Each application image and the drawing of the icon set that stands for it.
constexpr std::pair<const char *, const char *> kImageTable[] = {
    // sidebar rows
    {"sidebar_site", "world-www"},
    {"sidebar_folder_lib", "books"},
    {"sidebar_folder", "folder"},
    {"sidebar_trash", "trash"},
    {"sidebar_all", "files"},
    {"sidebar_history", "history"},
    {"sidebar_uncategory", "folder-question"},
    {"sidebar_doc_txt", "file-text"},
    {"sidebar_tag", "tag"},
    {"sidebar_folder_cloud", "cloud"},
    {"sidebar_folder_link", "folder-symlink"},
    // the sidebar's buttons and the tags menu
    {"sidebar_open_external", "folder-open"},
    {"sidebar_tags", "tags"},
    {"sidebar_search", "search"},
    {"button-tags", "tag"},
    // document info panel and the categories-and-tags bar
    {"iconCategories", "folders"},
    {"iconTags", "tags"},
    {"icon_18x18_link", "link"},
    {"icon_18x18_backlink", "arrow-back"},
    // the library tree's sync button
    {"toolbar-refresh-icon", "refresh"},
    {"toolbar-refresh-error", "refresh-alert"},
    // toolbar buttons
    {"toolbar_bold", "bold"},
    {"toolbar_italic", "italic"},
    {"toolbar_underline", "underline"},
    {"toolbar_strikethrough", "strikethrough"},
    {"toolbar_head1", "h-1"},
    {"toolbar_head2", "h-2"},
    {"toolbar_head3", "h-3"},
    {"toolbar_head4", "h-4"},
    {"toolbar_head5", "h-5"},
    {"toolbar_head6", "h-6"},
    {"toolbar_link", "link"},
    {"toolbar_unorderlist", "list"},
    {"toolbar_orderlist", "list-numbers"},
    {"toolbar_tasklist", "list-check"},
    {"toolbar_blockquote", "quote"},
    {"toolbar_code", "code"},
    {"toolbar_blockcode", "source-code"},
    {"toolbar_inlinemath", "math-function"},
    {"toolbar_blockmath", "math"},
    {"toolbar_hr", "separator-horizontal"},
    {"toolbar_datetime", "calendar-time"},
    {"toolbar_calendar", "calendar"},
    {"toolbar_indent", "indent-increase"},
    {"toolbar_unindent", "indent-decrease"},
    {"toolbar_search", "search"},
    {"toolbar_prev", "chevron-left"},
    {"toolbar_next", "chevron-right"},
    {"toolbar_sidebar", "layout-sidebar"},
    {"toolbar_edit", "edit"},
    {"toolbar_doc_upload", "file-upload"},
    {"toolbar_doc_download", "file-download"},
    {"toolbar_preview", "eye"},
    {"toolbar_preview_fill", "eye-filled"},
    {"toolbar_history", "history"},
    {"toolbar_preview-editor", "layout-columns"},
    {"toolbar_textformat", "typography"},
    {"toolbar_table", "table"},
    {"toolbar_table-edit", "table-options"},
    {"toolbar_image", "photo"},
    {"toolbar_image-file", "photo-plus"},
    {"toolbar_outlineview", "list-tree"},
    {"toolbar_share", "share-2"},
    {"toolbar_keyboard", "keyboard"},
    {"toolbar_hidekeyboard", "keyboard-hide"},
    {"toolbar_left", "arrow-left"},
    {"toolbar_right", "arrow-right"},
    {"toolbar_mark", "hash"},
    {"toolbar_redo", "arrow-forward-up"},
    {"toolbar_undo", "arrow-back-up"},
    {"toolbar_selected_line", "text-size"},
    {"toolbar_paste", "clipboard"},
    {"toolbar_toc", "list-details"},
    {"toolbar_paragraph", "pilcrow"},
    {"toolbar_focus", "focus-2"},
    {"toolbar_pin", "pin"},
    {"toolbar_unpin", "pinned-off"},
    {"btn-table-col-add", "column-insert-right"},
    {"btn-table-col-del", "column-remove"},
    {"btn-table-row-add", "row-insert-bottom"},
    {"btn-table-row-del", "row-remove"},
    {"btn-table-align-left", "align-left"},
    {"btn-table-align-center", "align-center"},
    {"btn-table-align-right", "align-right"},
    {"btn-table-ok", "check"},
    {"btn-table-cancel", "x"},
    {"btn-table-tab", "arrow-right-bar"},
};

// Must stay in step with the code that builds dark names: QMRSFSymbolHelper::createIconByIconType
// appends the same text as a literal of its own.
constexpr char kDarkSuffix[] = "_dark";

// Grey of the light appearance's label text, and of the dark appearance's.
const QColor kLightAppearanceColor(0x4a, 0x4a, 0x4a);
// Handed out by appearanceColor() as well as used for drawing, so a caller that paints next to
// these images gets exactly their grey.
const QColor kDarkAppearanceColor(0xd8, 0xd8, 0xd8);

} // namespace

QImage ApplicationImages::imageNamed(const QString &name, qreal pointSize, qreal devicePixelRatio)
{
    return imageNamed(SymbolIconSet::shared(), name, pointSize, devicePixelRatio);
}

// Takes the icon set as a parameter, so a caller can draw from a set other than the shared one;
// the name handling is the same for both forms.
QImage ApplicationImages::imageNamed(const SymbolIconSet &set, const QString &name, qreal pointSize,
                                     qreal devicePixelRatio)
{
    const bool dark = name.endsWith(QLatin1String(kDarkSuffix));
    // The length comes from qstrlen, which leaves out the terminating zero: "sidebar_tag_dark" has
    // 16 characters, loses 5 and becomes "sidebar_tag". A name that is only the suffix becomes
    // empty, matches no row and gives a null image.
    const QString baseName = dark ? name.chopped(int(qstrlen(kDarkSuffix))) : name;
    for (const auto &[imageName, setName] : kImageTable) {
        // The comparison is exact and case-sensitive, and the first matching row wins, so a second
        // row with the same image name would never be reached. Several image names may share one
        // drawing, as "sidebar_tag" and "button-tags" do.
        if (baseName == QLatin1String(imageName))
            return set.imageForSetName(QString::fromLatin1(setName), pointSize, QFont::Normal,
                                       dark ? kDarkAppearanceColor : kLightAppearanceColor, devicePixelRatio);
    }
    // An unknown name is not an error: the caller gets a null QImage and has to test for it with
    // isNull().
    return {};
}

QColor ApplicationImages::appearanceColor(bool isDark)
{
    return isDark ? kDarkAppearanceColor : kLightAppearanceColor;
}

QStringList ApplicationImages::imageNames()
{
    QStringList names;
    // Names come out in table order. Each also has a dark form, which a caller gets by appending
    // the suffix.
    for (const auto &row : kImageTable)
        names << QString::fromLatin1(row.first);
    return names;
}

} // namespace velto::foundation
