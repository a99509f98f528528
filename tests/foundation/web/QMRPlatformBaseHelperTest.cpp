/*
 * Checks QMRPlatformBaseHelper on top of a real MyPreferences that writes to a temporary store. A
 * test sets preferences, calls the helper, and then compares either the returned value or the
 * preferences the helper wrote. The subjects are the built-in and user font sets, the font name
 * history, the list fonts, the style and script text for preview and export, and the paper sizes.
 * The notification centre belongs to the fixture, so a test can record the order of writes, and
 * the helper is told of a font change by a direct call.
 */
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRPlatformBaseHelper.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

using velto::platform::NotificationCenter;
using velto::platform::UserDefaults;

// DejaVu fonts are installed by bootstrap (fonts-dejavu-core); the built-in sets name fonts that
// are not installed here.
const QString kInstalledSerif = QStringLiteral("DejaVu Serif");
// A second family that differs from the serif one, so that title, body and code fonts put in each
// other's place show up in the comparisons.
const QString kInstalledMono = QStringLiteral("DejaVu Sans Mono");

class PlatformBaseHelperTest : public ::testing::Test
{
protected:
    QFont font(const QString &family, qreal size)
    {
        QFont f(family);
        f.setPointSizeF(size);
        return f;
    }

    // The order of these members matters. The preferences are built from the store and the centre,
    // and the helper from the preferences; members are created from top to bottom and destroyed in
    // reverse, so each one outlives whatever was built on it.
    std::unique_ptr<UserDefaults> m_store = UserDefaults::createTemporary();
    NotificationCenter m_center;
    MyPreferences m_prfs{*m_store, QStringLiteral("1.0"), m_center};
    QMRPlatformBaseHelper m_helper{m_prfs};
};

TEST_F(PlatformBaseHelperTest, MenuTitlesShowInstalledNamesAndTheSetsUse)
{
    // Fonts not installed show their stored names.
    EXPECT_EQ(QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(m_helper.editorMutilFonts().at(1).toMap()),
              "Georgia , HelveticaNeue , Monaco (UI)");
    // The ending follows the set's two flags: both give (UI&P), one alone gives (UI) or (P), and a
    // set without flags gets no ending.
    EXPECT_EQ(QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(m_helper.editorMutilFonts().at(0).toMap()),
              "Georgia , AvenirNext-Regular , Courier (UI&P)");
    // A null name leaves its place empty but keeps the separators, hence the two blanks between
    // the commas in the expected title.
    const QVariantMap noFlags{{"title", kInstalledSerif}, {"body", QVariant()}, {"code", "Nope"}};
    EXPECT_EQ(QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(noFlags), "DejaVu Serif ,  , Nope");
    QVariantMap previewOnly = QMRPlatformBaseHelper::addMutilFontWithKey("k", "a", "b", "c", false, true);
    EXPECT_TRUE(QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(previewOnly).endsWith(" (P)"));
}

TEST_F(PlatformBaseHelperTest, FontSetsAreLookedUpBuiltInFirstThenTheUsers)
{
    // The set stores names without sizes. The 15 set here comes back as the size of the set's
    // title font below.
    m_prfs.setEditorFont(font(kInstalledSerif, 15));
    // The set names one family that is not installed, as its code font, to show what a lookup
    // makes of it.
    m_helper.updateUserMutilFontsWithDicData(
        QMRPlatformBaseHelper::addMutilFontWithKey("mine", kInstalledSerif, kInstalledMono, "Missing Font", false, true),
        true);
    const auto mine = m_helper.editorMutilFontWithKey("mine");
    ASSERT_TRUE(mine.has_value());
    ASSERT_TRUE(mine->titleFont.has_value());
    EXPECT_EQ(mine->titleFont->pointSizeF(), 15);
    EXPECT_EQ(mine->bodyFont->family(), kInstalledMono);
    // A family that is not installed gives no font at all here, not a replacement, so callers have
    // to test each of the three before use.
    EXPECT_FALSE(mine->codeFont.has_value());
    EXPECT_FALSE(mine->isUI);
    EXPECT_TRUE(mine->isPreview);
    EXPECT_FALSE(m_helper.editorMutilFontWithKey("unknown").has_value());

    // Built-in sets are reached through the same call as the user's own, by key.
    const auto builtIn = m_helper.editorMutilFontWithKey("editorMutilFonts03");
    ASSERT_TRUE(builtIn.has_value());
    EXPECT_TRUE(builtIn->isUI);
    EXPECT_FALSE(builtIn->isPreview);
}

TEST_F(PlatformBaseHelperTest, UserSetsAreAddedOrReplacedByKey)
{
    const QVariantMap a = QMRPlatformBaseHelper::addMutilFontWithKey("a", "t", "b", "c", true, true);
    const QVariantMap b = QMRPlatformBaseHelper::addMutilFontWithKey("b", "t", "b", "c", true, true);
    // The second argument chooses the mode: true appends, false replaces the entries whose key
    // matches.
    m_helper.updateUserMutilFontsWithDicData(a, true);
    m_helper.updateUserMutilFontsWithDicData(b, true);
    m_helper.updateUserMutilFontsWithDicData(a, true); // a repeated key is still appended
    EXPECT_EQ(m_helper.userMutilFonts().size(), 3);

    const QVariantMap newA = QMRPlatformBaseHelper::addMutilFontWithKey("a", "T2", "B2", "C2", false, false);
    m_helper.updateUserMutilFontsWithDicData(newA, false);
    // Replacing touches each entry with the key, not just the first: a, b, a becomes newA, b,
    // newA. Entries under other keys and the order stay as they were.
    EXPECT_EQ(m_helper.userMutilFonts(), (QVariantList{newA, b, newA}));

    const QVariantList before = m_helper.userMutilFonts();
    // Replacing never adds: a key that is not in the list, or a map with no key at all, leaves the
    // list unchanged.
    m_helper.updateUserMutilFontsWithDicData(QMRPlatformBaseHelper::addMutilFontWithKey("zz", "", "", "", 0, 0), false);
    m_helper.updateUserMutilFontsWithDicData(QVariantMap{{"title", "x"}}, false);
    EXPECT_EQ(m_helper.userMutilFonts(), before);
}

TEST_F(PlatformBaseHelperTest, FontHistoryKeepsTheCurrentFamilyFirst)
{
    // The history is cut to four names. In the first row the editor's family is third of five; it
    // moves to the front and E falls off the end. In the second row it is not in the history, so
    // it is not inserted and only the cut applies. The third row already has four names and stays
    // the same.
    const struct
    {
        QStringList history;
        QString editorFamily;
        QStringList expected;
    } cases[] = {
        {{"A", "B", kInstalledSerif, "D", "E"}, kInstalledSerif, {kInstalledSerif, "A", "B", "D"}},
        {{"A", "B", "C", "D", "E"}, kInstalledSerif, {"A", "B", "C", "D"}},
        {{"A", "B", "C", "D"}, kInstalledSerif, {"A", "B", "C", "D"}},
    };
    for (const auto &row : cases) {
        m_prfs.setEditorFontNamesHistory(QVariant(row.history).toList());
        // Must come before the call below, which takes the current family from the preferences.
        m_prfs.setEditorFont(font(row.editorFamily, 14));
        m_helper.clearFontNameHistoryNumber();
        EXPECT_EQ(QVariant(m_prfs.editorFontNamesHistory()).toStringList(), row.expected) << row.history.join(",").toStdString();
    }

    m_prfs.setEditorFontNamesHistory({});
    // Of the three calls only one leaves a trace: Georgia is not stored because it is a default
    // font name, and the second X is already there.
    m_helper.addSingleFontNameToHistory("Georgia"); // a default font name
    m_helper.addSingleFontNameToHistory("X");
    m_helper.addSingleFontNameToHistory("X");
    EXPECT_EQ(QVariant(m_prfs.editorFontNamesHistory()).toStringList(), QStringList{"X"});
}

TEST_F(PlatformBaseHelperTest, SwitchingFontsWritesTheEditorFontLast)
{
    // Collects the property names in the order in which the preferences announce them, which makes
    // the order of the helper's writes visible.
    QStringList written;
    const auto token = m_center.addObserver(kQMRPreferencesDidChangeNotification, nullptr,
                                            [&](const velto::platform::Notification &n) {
                                                written.append(n.userInfo.value(kQMRPreferencesChangedPropertyKey).toString());
                                            });
    m_helper.updateEditorMutilFontsWithKey("k", font(kInstalledSerif, 14), font(kInstalledMono, 14),
                                           font(kInstalledMono, 14), true, false);
    // first() and last() may not be called on an empty list.
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.first(), "isEditorUseMutilFont");
    // With the editor font written last, an observer that acts on "editorFontInfo" finds the other
    // font settings already up to date.
    EXPECT_EQ(written.last(), "editorFontInfo");
    EXPECT_TRUE(m_prfs.isEditorUseMutilFont());
    EXPECT_EQ(m_prfs.editorSelectedMutilFontsKey(), "k");

    // Emptied so that first and last below refer to the single-font switch alone.
    written.clear();
    m_helper.updateEditorSingleFont(font(kInstalledSerif, 16));
    EXPECT_EQ(written.first(), "isEditorUseMutilFont");
    EXPECT_EQ(written.last(), "editorFontInfo");
    // Going back to one font also turns off the use of the set for the preview.
    EXPECT_FALSE(m_prfs.isEditorUseMutilFont());
    EXPECT_FALSE(m_prfs.isMutilFontForPreview());
    m_center.removeObserver(token);
}

TEST_F(PlatformBaseHelperTest, ListFontsFollowTheSetAndAreRebuiltAfterAFontChange)
{
    // Together with the editor font, this flag decides what the list fonts look like; here they
    // take over the editor's family.
    m_prfs.setIsMutilFontForUI(true);
    m_prfs.setEditorFont(font(kInstalledMono, 20));
    EXPECT_EQ(m_helper.listFontBody().family(), kInstalledMono);
    // Only the family is taken from the editor font. Its size of 20 does not carry over, and the
    // list keeps its own 13.
    EXPECT_EQ(m_helper.listFontBody().pointSizeF(), 13);
    EXPECT_TRUE(m_helper.listFontTitle().bold());

    // Kept until the editor font changes; only then is it rebuilt.
    m_prfs.setEditorFont(font(kInstalledSerif, 20));
    EXPECT_EQ(m_helper.listFontBody().family(), kInstalledMono);
    // Called by hand: setting the preference alone left the old font in place, as the line above
    // shows. The argument is the name of the property that changed.
    m_helper.preferencesDidChangeNotification("editorFontInfo");
    EXPECT_EQ(m_helper.listFontBody().family(), kInstalledSerif);
}

TEST_F(PlatformBaseHelperTest, StyleSheetsCarryFamiliesAndSizes)
{
    // The arguments are title, body and code. The title family goes to h1 to h6, the body family
    // to the container, and a missing code font still writes its rule, with an empty family.
    EXPECT_EQ(QMRPlatformBaseHelper::mutilFontsCSStyleWithTitle(font(kInstalledSerif, 12), font(kInstalledMono, 12),
                                                                std::nullopt),
              "<style>.markdown-body{font-family:'DejaVu Sans Mono' !important;} .markdown-body code,.markdown-body "
              "pre{font-family:'' !important;} .markdown-body h1,.markdown-body h2,.markdown-body h3,.markdown-body "
              "h4,.markdown-body h5,.markdown-body h6{font-family:'DejaVu Serif' !important;}</style>");

    // Without the preview flag there is no style element at all, not one with empty rules.
    EXPECT_EQ(m_helper.mutilFontsPreviewStyleString(), "");
    m_prfs.setIsMutilFontForPreview(true);
    m_prfs.setEditorFont(font(kInstalledSerif, 15));
    EXPECT_TRUE(m_helper.mutilFontsPreviewStyleString().contains(".markdown-body{font-family:'DejaVu Serif'"));
    // The size from the editor font is written with six decimals, whereas the PDF size below is a
    // whole number and is written as such.
    EXPECT_EQ(m_helper.editorFontSizeHTMLStyleString(), "<style>html{font-size:15.000000px;}</style>");

    m_prfs.setExportPDFFontsSizeVal(14);
    EXPECT_EQ(m_helper.pdfExportFontSizeStyleString(), "<style>html{font-size:14px;}</style>");

    // The PDF export may name a set; a key that names none gives empty families.
    m_prfs.setExportPDFUseFontsKey("nothing");
    EXPECT_TRUE(m_helper.pdfMutilFontsPreviewStyleString().startsWith("<style>.markdown-body{font-family:'' !important;}"));
}

TEST_F(PlatformBaseHelperTest, TableOfContentsStyleFollowsItsSide)
{
    // With the export's table of contents not set up, the result is empty and the colours play no
    // part.
    EXPECT_EQ(m_helper.htmlExportWithTOCStyleJSStringWithQColor(Qt::red, Qt::blue), "");

    m_prfs.setExportHTMLTOCType(2);
    m_prfs.setEditorTextInsets(40);
    // The first colour marks the active link, the second one is the background of the panel and of
    // the other link marks.
    const QString right = m_helper.htmlExportWithTOCStyleJSStringWithQColor(QColor("#112233"), QColor("#aabbcc"));
    EXPECT_TRUE(right.startsWith("<script>"));
    EXPECT_TRUE(right.contains(" .velto_toc_wrap_ct{width: 270px; top:62px; bottom:62px;}"));
    EXPECT_TRUE(right.contains(" .velto_toc_wrap_ct, .toc-link::before{background-color:#aabbcc;}"));
    EXPECT_TRUE(right.contains(" .is-active-link::before{background-color:#112233;}"));
    // The numbers belong together: 270px of panel plus 30px of margin fill the 300px kept free
    // beside the content. On the left side, a margin of -300px pulls the panel into that space
    // instead.
    EXPECT_TRUE(right.contains(".velto_ct_wrap{padding-right: 300px;} .velto_toc_wrap{float: right;}  "
                               ".velto_toc_wrap_ct{ margin-left: 30px;}"));
    EXPECT_TRUE(right.contains("@media print{ .velto_toc_wrap{display: none;} .velto_ct_wrap{ padding:30px;} }"));
    EXPECT_TRUE(right.endsWith("</script>"));

    m_prfs.setExportHTMLTOCType(1);
    EXPECT_TRUE(m_helper.htmlExportWithTOCStyleJSStringWithQColor(Qt::red, Qt::blue)
                    .contains(".velto_ct_wrap{padding-left: 300px;} .velto_toc_wrap{float: left;} .velto_toc_wrap_ct{ "
                              "margin-left: -300px;}"));
    // Type 3 places the contents at neither side, so no float rule may appear.
    m_prfs.setExportHTMLTOCType(3);
    EXPECT_FALSE(m_helper.htmlExportWithTOCStyleJSStringWithQColor(Qt::red, Qt::blue).contains("float"));
}

TEST_F(PlatformBaseHelperTest, PaperSizes)
{
    const QList<QStringList> sizes = QMRPlatformBaseHelper::printPaperSizeDataArr();
    // Each row holds a name, a size and a set of margins, the latter two as text. Sizes are in
    // points of 1/72 inch: 612 by 792 is 8.5 by 11 inches, and 936 by 1368 is 13 by 19.
    ASSERT_EQ(sizes.size(), 14);
    EXPECT_EQ(sizes.first(), (QStringList{"A4", "{595, 842}", "{{18, 18}, {18, 18}}"}));
    EXPECT_EQ(sizes.at(2), (QStringList{"US Letter", "{612, 792}", "{{18, 18}, {18, 40}}"}));
    EXPECT_EQ(sizes.last(), (QStringList{"Super B/A3", "{936, 1368}", "{{18, 18}, {18, 18}}"}));
}

TEST_F(PlatformBaseHelperTest, PdfExportStyleNameFollowsTheSettings)
{
    EXPECT_EQ(m_helper.fetchPdfExportStypeName(), "Writer");
    m_prfs.setExportPDFStyleType(2);
    EXPECT_EQ(m_helper.fetchPdfExportStypeName(), "_CurrentPreviewStyle");
    // A style name that has been set wins over the type, which is still 2 at this point.
    m_prfs.setExportPDFStyleName("Night");
    EXPECT_EQ(m_helper.fetchPdfExportStypeName(), "Night");
}

} // namespace
