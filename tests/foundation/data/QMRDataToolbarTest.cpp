/*
 * Checks the toolbar item catalogue and how its items obtain their images. The catalogue maps
 * identifiers to shared descriptors; a lookup hands out the same descriptor each time, so its
 * state, including a kept image, is seen by all holders. Images come from a static resolver that
 * an item asks on demand, and changing the resolver makes kept images void. Tests that install a
 * resolver must put the placeholder back, or later tests would get the wrong icons.
 */
#include "foundation/data/QMRData.h"
#include "foundation/data/QMRToolbarItemData.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// Restores the placeholder resolver when a test that installed its own ends.
struct ResolverGuard
{
    // Runs also when a failed ASSERT leaves the test early. This matters because an installed
    // resolver may capture the test's local variables by reference.
    ~ResolverGuard() { QMRToolbarItemData::setImageResolver({}); }
};

QIcon someIcon()
{
    QPixmap pixmap(8, 8);
    // Red tells this icon apart from the grey placeholder.
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

TEST(QMRDataToolbar, CatalogueIsBuiltOnceAndConsistent)
{
    const auto &catalogue = QMRData::allToolbarData();
    ASSERT_EQ(catalogue.size(), 88);
    // Comparing addresses shows that a second call returns the same map, not an equal copy.
    EXPECT_EQ(&QMRData::allToolbarData(), &catalogue);

    for (auto it = catalogue.cbegin(); it != catalogue.cend(); ++it) {
        // The first star gives the pointer held in the map, the second the item itself.
        const QMRToolbarItemData &item = **it;
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(item.identifier(), it.key());
        EXPECT_EQ(item.isSFSymbols, !item.imageNameSF.isEmpty());
        EXPECT_FALSE(item.isEdit);
        EXPECT_FALSE(item.label.isEmpty());
        EXPECT_FALSE(item.labelTip.isEmpty());
        // Only these two items may go without a tag of their own.
        if (item.tag == 0) {
            EXPECT_TRUE(it.key() == "ToolbarSearch" || it.key() == "ToolbarTracking");
        }
    }
}

TEST(QMRDataToolbar, DescriptorsMatchTheirCommands)
{
    struct Case
    {
        const char *identifier;
        qint64 tag;
        const char *imageName;
        const char *imageNameEditing;
        const char *imageNameSF;
        const char *label;
        const char *labelTip;
    };
    // An empty field means the item has no such name: Syntax has a symbol but no editing image,
    // and ToolbarSearch has no image at all.
    const Case cases[] = {
        {"Bold", 11008, "toolbar_bold", "", "bold", "Bold", "Bold"},
        {"Header1_6", 2001, "toolbar_head1", "", "", "Heading 1~6", "Heading 1~6"},
        {"PrevNext", 2057, "toolbar_prev", "", "", "Prev Next", "Prev Next"},
        {"ToolbarImgUpload", 12008, "toolbar_doc_upload", "", "arrow.up.doc", "Images Upload", "Images Upload Window"},
        {"Syntax", 2010, "toolbar_textformat", "", "textformat", "Syntax", "Markdown Syntax"},
        {"PreviewMenu", 2009, "toolbar_preview", "toolbar_preview_fill", "eye", "Preview", "Preview"},
        {"TogglePreview", 11031, "toolbar_preview", "toolbar_preview_fill", "eye", "Toggle Preview / Editor",
         "Toggle Preview / Editor"},
        {"Table", 11014, "toolbar_table", "toolbar_table-edit", "tablecells", "Table", "Insert Table"},
        {"PinUnpin", 12019, "toolbar_pin", "toolbar_unpin", "pin", "Always on Top", "Always on Top"},
        {"ToggleFocusMode", 12015, "toolbar_focus", "", "", "Toggle Focus Mode", "Toggle Focus Mode"},
        {"ToolbarChar15", 2062, "toolbar_char_15", "", "", "Insert Char -", "Insert Char -"},
        {"ToolbarSearch", 0, "", "", "", "Search", "Search"},
        {"CopyHTML", 11034, "", "", "", "Copy HTML", "Copy HTML"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier);
        const QMRData::ToolbarItem item = QMRData::toolbarDataWithIID(c.identifier);
        // Stops here on an unknown identifier, since the lines below dereference the item.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->tag, c.tag);
        EXPECT_EQ(item->imageName, c.imageName);
        EXPECT_EQ(item->imageNameEditing, c.imageNameEditing);
        EXPECT_EQ(item->imageNameSF, c.imageNameSF);
        EXPECT_EQ(item->label, c.label);
        EXPECT_EQ(item->labelTip, c.labelTip);
    }

    // Items whose command has a shortcut carry the shortcut table's tag.
    const QMap<int, QString> shortcuts = QMRData::applicationShortcutDicDataWithConfig();
    // The shortcut map has int keys while a tag is a qint64, hence the conversion.
    for (const char *identifier : {"Bold", "TogglePreview", "ToggleFocusMode", "CopyHTML", "InsertNewParagraph"})
        EXPECT_TRUE(shortcuts.contains(int(QMRData::toolbarDataWithIID(identifier)->tag))) << identifier;
}

TEST(QMRDataToolbar, LookupsByIdentifier)
{
    const QList<QMRData::ToolbarItem> items = QMRData::toolbarDataWithIIDArr({"Bold", "NoSuchItem", "Table", "Bold"});
    // Four identifiers give three items: the unknown one is skipped without leaving a null entry,
    // and the repeated one is kept in its place.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->identifier(), "Bold");
    EXPECT_EQ(items[1]->identifier(), "Table");
    // The same shared descriptor, so the editing state set by one window shows in every other.
    EXPECT_EQ(items[2], items[0]);
    EXPECT_EQ(items[0], QMRData::toolbarDataWithIID("Bold"));

    EXPECT_EQ(QMRData::toolbarDataWithIID("NoSuchItem"), nullptr);
    EXPECT_EQ(QMRData::toolbarDataWithIID(""), nullptr);
    EXPECT_TRUE(QMRData::toolbarDataWithIIDArr({}).isEmpty());
}

TEST(QMRToolbarItemData, FlagFollowsSymbolNameUnlessGiven)
{
    EXPECT_TRUE(QMRToolbarItemData("a", 1, "img", "", "sym", "L", "T").isSFSymbols);
    EXPECT_FALSE(QMRToolbarItemData("a", 1, "img", "", "", "L", "T").isSFSymbols);
    // An explicit last argument wins over the symbol name.
    EXPECT_FALSE(QMRToolbarItemData("a", 1, "img", "", "sym", "L", "T", false).isSFSymbols);
}

TEST(QMRToolbarItemData, ImagePrefersTheSymbolThenTheApplicationImage)
{
    ResolverGuard guard;
    QList<QMRToolbarItemData::ImageRequest> requests;
    // The resolver captures this by reference, so setting it to false later makes symbol requests
    // fail without installing another resolver.
    bool symbolsExist = true;
    QMRToolbarItemData::setImageResolver([&](const QMRToolbarItemData::ImageRequest &request) {
        requests.append(request);
        return request.isSymbol && !symbolsExist ? QIcon() : someIcon();
    });

    QMRToolbarItemData symbolItem("Bold", 11008, "toolbar_bold", "", "bold", "Bold", "Bold tip");
    EXPECT_FALSE(symbolItem.image().isNull());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].isSymbol);
    EXPECT_EQ(requests[0].name, "bold");
    EXPECT_EQ(requests[0].accessibilityDescription, "Bold tip");
    EXPECT_EQ(requests[0].pointSize, 15);
    EXPECT_EQ(requests[0].weight, QFont::Light);
    // Made once and kept.
    symbolItem.image();
    EXPECT_EQ(requests.size(), 1);

    requests.clear();
    symbolsExist = false;
    // A new item is needed, as the first one has kept its image and would ask for nothing.
    QMRToolbarItemData fallbackItem("Bold", 11008, "toolbar_bold", "", "bold", "Bold", "Bold");
    EXPECT_FALSE(fallbackItem.image().isNull());
    // First the symbol bold is asked for and comes back null, then toolbar_bold.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[1].isSymbol);
    EXPECT_EQ(requests[1].name, "toolbar_bold");

    requests.clear();
    QMRToolbarItemData plainItem("Header1", 11001, "toolbar_head1", "", "", "Heading 1", "Heading 1");
    EXPECT_FALSE(plainItem.image().isNull());
    // Without a symbol name the item goes straight to the application image, so there is a single
    // request.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].isSymbol);
}

TEST(QMRToolbarItemData, AnImageMadeBeforeTheResolverChangedIsMadeAgain)
{
    // Descriptors are shared by every window: one asked before the icon set was installed must
    // not keep the placeholder afterwards, nor the set's image once the placeholder is back.
    ResolverGuard guard;
    // Reads a middle pixel of an 8 by 8 rendering, since the colour shows which resolver supplied
    // the image.
    auto colour = [](QMRToolbarItemData &item) { return item.image().pixmap(8, 8).toImage().pixelColor(4, 4).name().toStdString(); };
    QMRToolbarItemData item("Bold", 11008, "toolbar_bold", "", "bold", "Bold", "Bold");
    EXPECT_EQ(colour(item), "#808080");
    int requests = 0;
    QMRToolbarItemData::setImageResolver([&](const QMRToolbarItemData::ImageRequest &) {
        ++requests;
        return someIcon();
    });
    EXPECT_EQ(colour(item), "#ff0000");
    // Asked a second time to show that the kept image is used; the count below stays at 1.
    EXPECT_EQ(colour(item), "#ff0000");
    EXPECT_EQ(requests, 1) << "kept while the resolver stays";
    QMRToolbarItemData::setImageResolver({});
    // The item still holds the red image at this point and has to drop it, although the resolver
    // coming back is the default one.
    EXPECT_EQ(colour(item), "#808080");
}

TEST(QMRToolbarItemData, ItemsWithoutImageNameHaveNoImage)
{
    for (const char *identifier : {"ToolbarSearch", "ToolbarTracking", "CopyHTML"}) {
        const QMRData::ToolbarItem item = QMRData::toolbarDataWithIID(identifier);
        ASSERT_TRUE(item) << identifier;
        EXPECT_TRUE(item->imageName.isEmpty()) << identifier;
        // No test resolver is installed here, so the null icon comes from the missing names and
        // not from a failed request.
        EXPECT_TRUE(item->image().isNull()) << identifier;
    }
    // The placeholder stands in for named application images until the icon set is installed.
    EXPECT_FALSE(QMRToolbarItemData("Bold", 11008, "toolbar_bold", "", "bold", "Bold", "Bold").image().isNull());
}

} // namespace
