/*
 * Manages the editor's fonts and builds the style and script text for previews and exports. A font
 * set is a map of a key, three font names and two flags; the built-in sets are made in the
 * constructor, the user's sets live in the preferences. The update methods write a choice to the
 * preferences, the notice of a changed editor font drops the cached list fonts, and the next
 * request builds them again. The style methods read the preferences at each call and cache
 * nothing. Paper sizes and the name of the PDF export style are answered here too.
 */
#include "foundation/web/QMRPlatformBaseHelper.h"

#include "foundation/web/QMRDataPreviewAssets.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Field names of a font set. The user's sets in the preferences use them as well, so changing one
// would leave stored sets unreadable.
const QString kKey = QStringLiteral("key");
const QString kTitle = QStringLiteral("title");
const QString kBody = QStringLiteral("body");
const QString kCode = QStringLiteral("code");
const QString kUI = QStringLiteral("ui");
const QString kPreview = QStringLiteral("preview");

std::unique_ptr<QMRPlatformBaseHelper> &sharedInstance()
{
    static std::unique_ptr<QMRPlatformBaseHelper> instance;
    return instance;
}

// The installed font of that name at `pointSize`, or nothing when no installed family has it.
std::optional<QFont> installedFont(const QString &name, qreal pointSize)
{
    if (name.isEmpty() || !QFontDatabase::families().contains(name, Qt::CaseInsensitive))
        return std::nullopt;
    QFont font(name);
    // A font whose size was set in pixels reports a point size of -1; such a value is skipped and
    // the font keeps its default size.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

QString stringOrEmpty(const QVariant &value)
{
    // Only a real string counts: a number in the field gives an empty string, not its digits.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A list font: the font set's font when the set gives the lists their fonts and it is installed,
// else the system font; at `pointSize` either way.
QFont listFontOf(bool isMutilFontForUI, const QString &family, qreal pointSize)
{
    if (isMutilFontForUI) {
        if (auto font = installedFont(family, pointSize))
            return *font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    return font;
}

QString familyOf(const std::optional<QFont> &font)
{
    // QFontInfo answers the family the system really matched, which can differ from the one the
    // font asked for.
    return font ? QFontInfo(*font).family() : QString();
}

} // namespace

QMRPlatformBaseHelper::QMRPlatformBaseHelper(MyPreferences &prfs)
    : m_prfs(prfs)
{
    // The two flags say whether a set also applies to the lists and to the preview: the first set
    // serves both, the second only the lists.
    m_editorMutilFonts = {
        addMutilFontWithKey(QStringLiteral("editorMutilFonts02"), QStringLiteral("Georgia"),
                            QStringLiteral("AvenirNext-Regular"), QStringLiteral("Courier"), true, true),
        addMutilFontWithKey(QStringLiteral("editorMutilFonts03"), QStringLiteral("Georgia"),
                            QStringLiteral("HelveticaNeue"), QStringLiteral("Monaco"), true, false),
    };
}

QMRPlatformBaseHelper::~QMRPlatformBaseHelper() = default;

QMRPlatformBaseHelper &QMRPlatformBaseHelper::shared()
{
    auto &instance = sharedInstance();
    // Built on the first call and again after setShared() was given null. setupInitData() is not
    // called here; without it the cached list fonts are not dropped when the editor font changes.
    if (!instance)
        instance = std::make_unique<QMRPlatformBaseHelper>(MyPreferences::sharedInstance());
    return *instance;
}

void QMRPlatformBaseHelper::setShared(std::unique_ptr<QMRPlatformBaseHelper> instance)
{
    // The previous instance is destroyed here, so references obtained from shared() before this
    // call must not be used afterwards.
    sharedInstance() = std::move(instance);
}

void QMRPlatformBaseHelper::setupInitData()
{
    auto &center = velto::platform::NotificationCenter::defaultCenter();
    // The handler captures this, so the registration must not outlive the helper; holding it in a
    // member ties the two together.
    m_preferencesObserver = velto::platform::ScopedObserver(
        center, center.addObserver(kQMRPreferencesDidChangeNotification, &m_prfs,
                                   [this](const velto::platform::Notification &notification) {
                                       preferencesDidChangeNotification(
                                           notification.userInfo.value(kQMRPreferencesChangedPropertyKey).toString());
                                   }));
}

void QMRPlatformBaseHelper::preferencesDidChangeNotification(const QString &changedKey)
{
    // The list fonts also depend on the UI flag and on the title and code fonts, yet only this key
    // drops them. Whoever changes those settings must therefore set the editor font afterwards.
    if (changedKey != QLatin1String("editorFontInfo"))
        return;
    m_listFontTitle.reset();
    m_listFontBody.reset();
    m_listFontSmall.reset();
}

QVariantList QMRPlatformBaseHelper::userMutilFonts() const
{
    return m_prfs.editorUserMutilFonts();
}

QVariantMap QMRPlatformBaseHelper::addMutilFontWithKey(const QString &key, const QString &titleFontName,
                                                       const QString &bodyFontName, const QString &codeFontName,
                                                       bool isUI, bool isPreview)
{
    // A null name is stored as an empty string, so the three names and the key are never null in
    // the map.
    const auto orEmpty = [](const QString &text) { return text.isNull() ? QString(QLatin1String("")) : text; };
    return {{kKey, orEmpty(key)},          {kTitle, orEmpty(titleFontName)}, {kBody, orEmpty(bodyFontName)},
            {kCode, orEmpty(codeFontName)}, {kUI, isUI},                      {kPreview, isPreview}};
}

std::optional<QMRPlatformBaseHelper::MutilFonts> QMRPlatformBaseHelper::editorMutilFontWithKey(const QString &key) const
{
    // Built-in sets are searched first and the first match wins, so a user set with the key of a
    // built-in one is not reached.
    for (const QVariantList &sets : {m_editorMutilFonts, userMutilFonts()}) {
        for (const QVariant &entry : sets) {
            const QVariantMap set = entry.toMap();
            if (stringOrEmpty(set.value(kKey)) != key)
                continue;
            // All three fonts take the editor font's current size, because a set stores names
            // only. A name that is not installed leaves its font empty while the set itself is
            // still found.
            const qreal size = m_prfs.editorFont().pointSizeF();
            return MutilFonts{installedFont(stringOrEmpty(set.value(kTitle)), size),
                              installedFont(stringOrEmpty(set.value(kBody)), size),
                              installedFont(stringOrEmpty(set.value(kCode)), size), set.value(kUI).toBool(),
                              set.value(kPreview).toBool()};
        }
    }
    return std::nullopt;
}

QString QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(const QVariantMap &fontSet)
{
    const auto shownName = [&](const QString &field) {
        // A font that is not installed is shown under its stored name, so the menu entry stays
        // recognisable.
        const QString name = stringOrEmpty(fontSet.value(field));
        const auto font = installedFont(name, kListFontSize);
        return font ? QFontInfo(*font).family() : name;
    };
    const bool isUI = fontSet.value(kUI).toBool();
    const bool isPreview = fontSet.value(kPreview).toBool();
    const QString suffix = isUI && isPreview ? QStringLiteral(" (UI&P)")
        : isUI                               ? QStringLiteral(" (UI)")
        : isPreview                          ? QStringLiteral(" (P)")
                                             : QString();
    // The arguments are filled in one pass, so a percent sign in a font name is not taken for a
    // placeholder. With a set flagged for the UI only, the result looks like "Georgia , Helvetica
    // Neue , Monaco (UI)".
    return QStringLiteral("%1 , %2 , %3%4").arg(shownName(kTitle), shownName(kBody), shownName(kCode), suffix);
}

void QMRPlatformBaseHelper::updateEditorSingleFont(const QFont &font)
{
    // The flags go first and the font last: the notice for the font drops the cached list fonts,
    // and their next build must already see the UI flag switched off.
    m_prfs.setIsEditorUseMutilFont(false);
    m_prfs.setIsMutilFontForUI(false);
    m_prfs.setIsMutilFontForPreview(false);
    m_prfs.setEditorFont(font);
}

void QMRPlatformBaseHelper::updateEditorMutilFontsWithKey(const QString &key, const QFont &titleFont,
                                                          const QFont &ctFont, const QFont &codeFont, bool isUI,
                                                          bool isP)
{
    m_prfs.setIsEditorUseMutilFont(true);
    m_prfs.setIsMutilFontForUI(isUI);
    m_prfs.setIsMutilFontForPreview(isP);
    m_prfs.setEditorSelectedMutilFontsKey(key);
    m_prfs.setEditorTitleFont(titleFont);
    m_prfs.setEditorCodeFont(codeFont);
    // Last, so that its change notice is the one that rebuilds the list fonts.
    m_prfs.setEditorFont(ctFont);
}

void QMRPlatformBaseHelper::updateUserMutilFontsWithDicData(const QVariantMap &fontSet, bool isAddNew)
{
    QVariantList sets = m_prfs.editorUserMutilFonts();
    if (isAddNew) {
        // Adding does not look for an equal key; with two equal keys editorMutilFontWithKey()
        // finds the earlier set.
        sets.append(fontSet);
    } else if (fontSet.contains(kKey)) {
        const QString key = stringOrEmpty(fontSet.value(kKey));
        // All sets with this key are replaced, in their old places. When none has it, the list
        // goes back unchanged and nothing is added.
        for (QVariant &entry : sets) {
            if (stringOrEmpty(entry.toMap().value(kKey)) == key)
                entry = fontSet;
        }
    }
    m_prfs.setEditorUserMutilFonts(sets);
}

void QMRPlatformBaseHelper::addSingleFontNameToHistory(const QString &fontName)
{
    // The history holds only names beyond the default list, each once; a repeated name keeps its
    // old position.
    if (QMRData::defaultFontNameLists().contains(fontName))
        return;
    QVariantList history = m_prfs.editorFontNamesHistory();
    if (history.contains(fontName))
        return;
    history.append(fontName);
    m_prfs.setEditorFontNamesHistory(history);
}

void QMRPlatformBaseHelper::clearFontNameHistoryNumber()
{
    const QVariantList history = m_prfs.editorFontNamesHistory();
    // Up to four names stay untouched; from five on, the list is cut down to at most four.
    if (history.size() < 5)
        return;
    const QString current = m_prfs.editorFont().family();
    QVariantList kept;
    // The editor's current font comes first and takes one of the four places, the others follow in
    // their old order. With A, B, C, D, E and D in use, the result is D, A, B, C; if the current
    // font is not in the history, it is A, B, C, D.
    qsizetype wanted = 4;
    if (history.contains(current)) {
        kept.append(current);
        wanted = 3;
    }
    for (const QVariant &name : history) {
        if (wanted == 0)
            break;
        // The current font was already put in front, so meeting it again must neither repeat it
        // nor use up a place.
        if (name.toString() == current && !kept.isEmpty())
            continue;
        kept.append(name);
        --wanted;
    }
    m_prfs.setEditorFontNamesHistory(kept);
}

QFont QMRPlatformBaseHelper::listFontTitle()
{
    // Built on first request and kept until preferencesDidChangeNotification() drops it. Only the
    // family comes from the title font; the size is that of the lists.
    if (!m_listFontTitle) {
        QFont font = listFontOf(m_prfs.isMutilFontForUI(), m_prfs.editorTitleFont().family(), kListFontSize);
        font.setBold(true);
        m_listFontTitle = font;
    }
    return *m_listFontTitle;
}

QFont QMRPlatformBaseHelper::listFontBody()
{
    if (!m_listFontBody)
        m_listFontBody = listFontOf(m_prfs.isMutilFontForUI(), m_prfs.editorFont().family(), kListFontSize);
    return *m_listFontBody;
}

QFont QMRPlatformBaseHelper::listFontSmall()
{
    if (!m_listFontSmall) {
        // The small list font takes the family of the code font and the system's smallest readable
        // size instead of the fixed list size.
        const qreal size = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF();
        m_listFontSmall = listFontOf(m_prfs.isMutilFontForUI(), m_prfs.editorCodeFont().family(), size);
    }
    return *m_listFontSmall;
}

QString QMRPlatformBaseHelper::mutilFontsCSStyleWithTitle(const std::optional<QFont> &title,
                                                          const std::optional<QFont> &body,
                                                          const std::optional<QFont> &code)
{
    // The placeholders run body, code, title, unlike the parameters. The !important marks let
    // these families win over the preview style's own rules, and a missing font leaves an empty
    // family name in its rule.
    return QStringLiteral("<style>.markdown-body{font-family:'%1' !important;} .markdown-body code,.markdown-body "
                          "pre{font-family:'%2' !important;} .markdown-body h1,.markdown-body h2,.markdown-body "
                          "h3,.markdown-body h4,.markdown-body h5,.markdown-body h6{font-family:'%3' !important;}</style>")
        .arg(familyOf(body), familyOf(code), familyOf(title));
}

QString QMRPlatformBaseHelper::mutilFontsPreviewStyleString() const
{
    if (!m_prfs.isMutilFontForPreview())
        return {};
    return mutilFontsCSStyleWithTitle(m_prfs.editorTitleFont(), m_prfs.editorFont(), m_prfs.editorCodeFont());
}

QString QMRPlatformBaseHelper::pdfMutilFontsPreviewStyleString() const
{
    const QString key = m_prfs.exportPDFUseFontsKey();
    // Without a chosen set the export takes the editor's three fonts, whether or not the preview
    // flag is on, unlike mutilFontsPreviewStyleString().
    if (key.isEmpty())
        return mutilFontsCSStyleWithTitle(m_prfs.editorTitleFont(), m_prfs.editorFont(), m_prfs.editorCodeFont());
    // A key that no longer names a set gives three empty fonts, so the style text is still
    // produced but with empty family names.
    const MutilFonts fonts = editorMutilFontWithKey(key).value_or(MutilFonts{});
    return mutilFontsCSStyleWithTitle(fonts.titleFont, fonts.bodyFont, fonts.codeFont);
}

QString QMRPlatformBaseHelper::pdfExportFontSizeStyleString() const
{
    return QStringLiteral("<style>html{font-size:%1px;}</style>").arg(m_prfs.exportPDFFontsSize());
}

QString QMRPlatformBaseHelper::editorFontSizeHTMLStyleString() const
{
    // The point size is written as a pixel value in fixed notation with six decimals: 14 gives
    // "font-size:14.000000px".
    return QStringLiteral("<style>html{font-size:%1px;}</style>").arg(m_prfs.editorFont().pointSizeF(), 0, 'f', 6);
}

QString QMRPlatformBaseHelper::htmlExportWithTOCStyleJSStringWithQColor(const QColor &markerColor,
                                                                        const QColor &bgColor) const
{
    const qint64 type = m_prfs.exportHTMLTOCType();
    // Type 0 means no table of contents, and the export gets no style or script at all.
    if (type == 0)
        return {};
    QString text;
    // An unreadable library gives an empty script element; the script at the end tests for tocbot
    // and then leaves the list unbuilt.
    const QString libraryText =
        qmr::string::readUtf8File(QMRDataPreviewAssets::assetsFolderPath() + QStringLiteral("/other/tocbot.min.js"))
            .value_or(QString());
    // Placeholders are filled in each piece before it is appended. Filling them in the joined text
    // instead could hit a percent sequence inside the library.
    text += QStringLiteral("<script>%1</script>\n").arg(libraryText);
    text += QStringLiteral("<style>");
    text += QStringLiteral(
        "#velto_toc_list_iid{overflow-y:auto}"
        "#velto_toc_list_iid>.toc-list{overflow:hidden;position:relative}"
        ".toc>.toc-list li{list-style:none}"
        ".toc-list{margin:0;padding-left:10px}"
        "a.toc-link{height:100%}"
        ".is-collapsible{max-height:1000px;overflow:hidden;transition:all 300ms ease-in-out}"
        ".is-collapsed{max-height:0}"
        ".is-position-fixed{position:fixed !important;top:0}"
        " .is-active-link{}"
        " .toc-link::before{background-color:#eee;content:' ';display:inline-block;height:inherit;left:0;margin-top:-1px;"
        "position:absolute;width:2px;}"
        " .is-active-link::before{background-color:#54bc4b;}"
        " .velto_ct_wrap{margin:0 auto;}"
        " .velto_toc_wrap{margin-top: 18px;}"
        "  .velto_toc_wrap_ct{position: fixed;  width: 266px; padding: 0px; overflow: auto; border-radius:4px; }"
        "  .velto_toc_wrap_ct .markdown-body li{margin: 2px 0;}"
        " .velto_toc_wrap_ct ul{padding-left: 14px;}"
        " .velto_toc_wrap_ct .markdown-body{ padding:12px 12px; font-size: 13px;}"
        " .velto_toc_wrap_ct li.is-active-li{ font-weight: bold;}"
        " .velto_toc_wrap_ct li.is-active-li li{font-weight: normal;}"
        " #velto_toc_list_iid{ padding-left:0px; }"
        " #velto_toc_list_iid>ul{padding-left: 22px;}");
    // The fixed list keeps the same distance from the top and bottom of the window: text insets of
    // 10 give 32 pixels each.
    const qint64 inset = m_prfs.editorTextInsets() + 22;
    // Same selector as in the block above, so the later rule wins and the width is 270, not 266.
    // The order of the pieces matters from here on.
    text += QStringLiteral(" .velto_toc_wrap_ct{width: %1px; top:%2px; bottom:%3px;}").arg(270).arg(inset).arg(inset);
    // The bar beside each entry gets the background colour and so disappears into the list; the
    // colour helper's text is used without a leading "#", which is added here.
    text += QStringLiteral(" .velto_toc_wrap_ct, .toc-link::before{background-color:#%1;}")
                .arg(QMRCommon::hexColorStringWithColor(bgColor));
    // Must follow the rule before it: an active entry matches both with equal weight, and only the
    // later one gives it the marker colour.
    text += QStringLiteral(" .is-active-link::before{background-color:#%1;}")
                .arg(QMRCommon::hexColorStringWithColor(markerColor));
    // On the left, the content leaves 300 pixels free and the negative margin moves the list back
    // into that space; with its width of 270, a gap of 30 remains before the text.
    if (type == 1) {
        text += QStringLiteral(
                    ".velto_ct_wrap{padding-left: %1px;} .velto_toc_wrap{float: left;} .velto_toc_wrap_ct{ margin-left: -%2px;}")
                    .arg(300)
                    .arg(300);
    } else if (type == 2) {
        // On the right, the list starts 30 pixels after the text, and 30 plus its width of 270
        // fills the 300 pixels of padding.
        text += QStringLiteral(".velto_ct_wrap{padding-right: %1px;} .velto_toc_wrap{float: right;}  .velto_toc_wrap_ct{ "
                               "margin-left: %2px;}")
                    .arg(300)
                    .arg(30);
    }
    // Narrow windows hide the list and give its space back to the content. This has to come after
    // the side rules, whose padding it overrides with equal weight.
    text += QStringLiteral("@media screen and (max-width: 860px) {  .velto_toc_wrap{display: none;} .velto_ct_wrap{ "
                           "padding:%1px;} }")
                .arg(30);
    // Printed pages do the same at any width, since a fixed list would otherwise be printed along
    // with the text.
    text += QStringLiteral("@media print{ .velto_toc_wrap{display: none;} .velto_ct_wrap{ padding:%1px;} }").arg(30);
    text += QStringLiteral("</style>");
    text += QStringLiteral("<script>");
    // Waits for the parsed document, because the headings and the list element must exist. The
    // entries link to headings by id, so those without one get an id from their position among all
    // headings: the third becomes velto_tt_id_2, while existing ids stay. After scrolling, the
    // list returns to its top when no entry or the first one is active, and otherwise brings the
    // active entry into view.
    text += QStringLiteral(R"JS(document.addEventListener('DOMContentLoaded', function () {
  var content = document.getElementById('markdown_content');
  if (content) {
    var headings = content.querySelectorAll('h1, h2, h3, h4, h5, h6');
    for (var i = 0; i < headings.length; i++) {
      if (!headings[i].id) { headings[i].id = 'velto_tt_id_' + i; }
    }
  }
  if (typeof tocbot === 'undefined') { return; }
  tocbot.init({
    tocSelector: '#velto_toc_list_iid',
    contentSelector: '#markdown_content',
    headingSelector: 'h1, h2, h3, h4, h5, h6',
    orderedList: false,
    collapseDepth: 6,
    scrollEndCallback: function () {
      var list = document.getElementById('velto_toc_list_iid');
      if (!list) { return; }
      var first = list.querySelector('.toc-list > li');
      var active = list.querySelector('.is-active-li');
      if (!active || (first && first.classList.contains('is-active-li'))) { list.scrollTop = 0; return; }
      if (active.scrollIntoViewIfNeeded) { active.scrollIntoViewIfNeeded(); }
    }
  });
});)JS");
    text += QStringLiteral("</script>");
    return text;
}

QList<QStringList> QMRPlatformBaseHelper::printPaperSizeDataArr()
{
    // The sizes are in points, 72 to the inch: US Letter, 8.5 by 11 inches, is 612 by 792. Sizes
    // and the third field stay text in braces, which the caller has to parse.
    static const char *const kPaperSizesJSON = R"([
["A4", "{595, 842}", "{{18, 18}, {18, 18}}"],
["A5", "{420, 595}", "{{18, 18}, {18, 18}}"],
["US Letter", "{612, 792}", "{{18, 18}, {18, 40}}"],
["US Legal", "{612, 1008}", "{{18, 18}, {18, 40}}"],
["JIS B5", "{516, 729}", "{{18, 18}, {18, 18}}"],
["B5", "{499, 709}", "{{18, 18}, {18, 18}}"],
["Envelope #10", "{297, 684}", "{{18, 18}, {18, 40}}"],
["Envelope DL", "{312, 624}", "{{18, 18}, {18, 18}}"],
["Tabloid", "{792, 1224}", "{{18, 18}, {18, 18}}"],
["A3", "{842, 1191}", "{{18, 18}, {18, 18}}"],
["Tabloid Oversize", "{864, 1296}", "{{18, 18}, {18, 18}}"],
["ROC 16K", "{558, 774}", "{{18, 18}, {18, 18}}"],
["Envelope Choukei 3", "{340, 666}", "{{18, 18}, {18, 18}}"],
["Super B/A3", "{936, 1368}", "{{18, 18}, {18, 18}}"]
])";
    QList<QStringList> sizes;
    // The table is parsed anew on each call, and the order of the rows is kept. A syntax error in
    // the text would not be reported; the result would simply be an empty list.
    for (const QJsonValue &entry : QJsonDocument::fromJson(kPaperSizesJSON).array()) {
        QStringList fields;
        for (const QJsonValue &field : entry.toArray())
            fields.append(field.toString());
        sizes.append(fields);
    }
    return sizes;
}

QString QMRPlatformBaseHelper::fetchPdfExportStypeName() const
{
    // A stored style name wins over the style type, which is only looked at when the name is
    // empty.
    const QString name = m_prfs.exportPDFStyleName();
    if (!name.isEmpty())
        return name;
    // Type 2 stands for the style of the current preview; all other types fall back to "Writer",
    // so the answer is not left empty for an unknown type.
    return m_prfs.exportPDFStyleType() == 2 ? QString::fromLatin1(kCurrentPreviewStyleName) : QStringLiteral("Writer");
}
