/*
 * Checks that the symbol and image names used by toolbar items and application images lead to real
 * drawings, and that those drawings come out in the asked colour, weight, size and pixel ratio.
 * Tests of the shared set need the installed icons; tests that must control which drawings exist
 * build a set over a temporary folder instead. Drawings are judged by size, painted area,
 * brightness or cache key, so no reference pictures are kept. The toolbar test goes through a
 * static resolver, which it installs before asking for images and clears when it ends.
 */
#include "foundation/data/QMRData.h"
#include "foundation/data/QMRToolbarItemData.h"
#include "foundation/platform/ApplicationImages.h"
#include "foundation/platform/SymbolIconSet.h"
#include "foundation/views/ToolbarImageResolver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using velto::foundation::ApplicationImages;
using velto::foundation::SymbolIconSet;

namespace {

// Any alpha above zero counts, soft edges included, so a thicker stroke gives a higher count. A
// null image has no rows and gives 0.
int paintedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

// The average grey of the painted pixels.
int meanGrey(const QImage &image)
{
    long sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(image.pixel(x, y));
            // Leaves out soft edges, so that the mean comes from the solid part of the strokes.
            if (pixel.alpha() > 200) {
                sum += qGray(pixel.rgb());
                ++count;
            }
        }
    // -1 lies outside the grey range of 0 to 255 and avoids dividing by zero when no pixel was
    // solid enough.
    return count ? int(sum / count) : -1;
}

TEST(SymbolIconSet, IsInstalledAndEveryTableNameResolves)
{
    const SymbolIconSet &set = SymbolIconSet::shared();
    // Stops the test here, because without the icons each check below would fail for the same
    // reason.
    ASSERT_TRUE(set.isAvailable()) << "run scripts/bootstrap: the icon set comes from npm";
    EXPECT_GT(set.entries().size(), 1000u);
    for (const QString &name : SymbolIconSet::tableSymbolNames())
        EXPECT_TRUE(set.hasSymbol(name)) << name.toStdString();
    // The set's own names resolve as they stand; unknown and empty names do not.
    EXPECT_EQ(set.setNameForSymbol("list.bullet"), QStringLiteral("list"));
    EXPECT_EQ(set.setNameForSymbol("arrow-left"), QStringLiteral("arrow-left"));
    EXPECT_EQ(set.setNameForSymbol("eye.fill"), QStringLiteral("eye-filled"));
    EXPECT_FALSE(set.hasSymbol("no.such.symbol"));
    EXPECT_FALSE(set.hasSymbol(QString()));
}

TEST(SymbolIconSet, EveryToolbarSymbolAndImageNameResolves)
{
    for (const auto &item : QMRData::allToolbarData()) {
        SCOPED_TRACE(item->identifier().toStdString());
        // An item may have no symbol name, so an empty one is skipped and not reported.
        if (!item->imageNameSF.isEmpty()) {
            EXPECT_TRUE(SymbolIconSet::shared().hasSymbol(item->imageNameSF)) << item->imageNameSF.toStdString();
        }
    }
    for (const QString &name : ApplicationImages::imageNames())
        EXPECT_FALSE(ApplicationImages::imageNamed(name).isNull()) << name.toStdString();
    EXPECT_TRUE(ApplicationImages::imageNamed("no_such_image").isNull());
    // The dark suffix must not turn an unknown base name into an image.
    EXPECT_TRUE(ApplicationImages::imageNamed("no_such_image_dark").isNull());
}

TEST(SymbolIconSet, DrawsInTheColourWeightAndSizeAsked)
{
    const SymbolIconSet &set = SymbolIconSet::shared();
    const QImage red = set.symbolImage("square", 24, QFont::Normal, Qt::red);
    // The sampling below reads row 12 up to column 23, so a smaller image must end the test first.
    ASSERT_EQ(red.size(), QSize(24, 24));
    // Row 12 is halfway down and crosses the upright sides of the square. The first fully opaque
    // pixel carries the unblended colour; if there is none, the invalid colour returned fails the
    // comparison with red.
    const QColor sample = [&] {
        for (int x = 0; x < 24; ++x)
            if (qAlpha(red.pixel(x, 12)) == 255)
                return QColor::fromRgba(red.pixel(x, 12));
        return QColor();
    }();
    EXPECT_EQ(sample, QColor(Qt::red));

    EXPECT_LT(paintedPixels(set.symbolImage("square", 24, QFont::Light)),
              paintedPixels(set.symbolImage("square", 24, QFont::Bold)));

    const QImage retina = set.symbolImage("square", 15, QFont::Normal, Qt::black, 2);
    // 15 points at ratio 2 make 30 pixels a side.
    EXPECT_EQ(retina.size(), QSize(30, 30));
    EXPECT_EQ(retina.devicePixelRatio(), 2.0);

    // Dark variants of application images are drawn light.
    EXPECT_GT(meanGrey(ApplicationImages::imageNamed("sidebar_folder_dark", 32)),
              meanGrey(ApplicationImages::imageNamed("sidebar_folder", 32)) + 100);
}

TEST(SymbolIconSet, MissingSetDrawsNothing)
{
    QTemporaryDir empty;
    // An empty folder plays an installation without icons: lookups must answer false or null.
    const SymbolIconSet set(empty.path());
    EXPECT_FALSE(set.isAvailable());
    EXPECT_FALSE(set.hasSymbol("folder"));
    EXPECT_TRUE(set.symbolImage("folder").isNull());
    EXPECT_TRUE(ApplicationImages::imageNamed(set, "sidebar_folder", 16, 1).isNull());
}

// A drawing is drawn once per size, weight, colour and pixel ratio and then handed out again; a
// name whose drawing was missing is looked for again, so a drawing added later is found.
TEST(SymbolIconSet, KeepsEachDrawingItDrew)
{
    QTemporaryDir folder;
    // QFile does not create folders, so the path must exist before the drawing is written.
    ASSERT_TRUE(QDir().mkpath(folder.filePath("icons/outline")));
    const SymbolIconSet set(folder.path());
    const QString drawing = folder.filePath("icons/outline/dot.svg");
    // Asked before the file exists. If this null result were kept, the same request after the
    // write would fail too.
    EXPECT_TRUE(set.imageForSetName("dot", 16, QFont::Normal, Qt::black, 1).isNull());

    QFile file(drawing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" )"
               R"(stroke="currentColor" stroke-width="2" fill="none"><circle cx="12" cy="12" r="8"/></svg>)");
    // Closing flushes the buffered bytes, so the set reads a complete drawing.
    file.close();
    const QImage black = set.imageForSetName("dot", 16, QFont::Normal, Qt::black, 1);
    ASSERT_FALSE(black.isNull());
    // Copies of a QImage share a cache key until one is changed, while a second drawing would have
    // a new key even with equal pixels.
    EXPECT_EQ(set.imageForSetName("dot", 16, QFont::Normal, Qt::black, 1).cacheKey(), black.cacheKey());

    struct Asked
    {
        const char *what;
        qreal pointSize;
        QFont::Weight weight;
        QColor color;
        qreal ratio;
        QSize size;
    };
    // Each row changes one thing from the black 16-point drawing, so a failure names the part that
    // was ignored when looking up kept drawings. The translucent row differs from black only in
    // alpha. Sizes are in pixels: 16 points at ratio 2 give 32.
    const Asked others[] = {
        {"size", 20, QFont::Normal, Qt::black, 1, {20, 20}},
        {"weight", 16, QFont::Bold, Qt::black, 1, {16, 16}},
        {"colour", 16, QFont::Normal, Qt::red, 1, {16, 16}},
        {"translucent colour", 16, QFont::Normal, QColor(0, 0, 0, 128), 1, {16, 16}},
        {"pixel ratio", 16, QFont::Normal, Qt::black, 2, {32, 32}},
    };
    for (const Asked &asked : others) {
        SCOPED_TRACE(asked.what);
        const QImage image = set.imageForSetName("dot", asked.pointSize, asked.weight, asked.color, asked.ratio);
        EXPECT_EQ(image.size(), asked.size);
        // A different key shows a separate image; the pixel comparison after it shows that the
        // request really changed the drawing.
        EXPECT_NE(image.cacheKey(), black.cacheKey());
        EXPECT_NE(image, black);
    }
    // Names that could reach outside the set's folder are still refused.
    EXPECT_TRUE(set.imageForSetName("../outline/dot", 16, QFont::Normal, Qt::black, 1).isNull());
}

TEST(SymbolIconSet, ToolbarItemsTakeTheirImagesFromTheSet)
{
    struct ResolverGuard
    {
        // The resolver is static and would otherwise stay in place for the tests that follow.
        ~ResolverGuard() { QMRToolbarItemData::setImageResolver({}); }
    } guard;
    velto::foundation::installToolbarImageResolver();
    // Fresh descriptors, so images cached by other tests play no part.
    QMRToolbarItemData symbolItem("Bold", 11008, "toolbar_bold", "", "bold", "Bold", "Bold");
    QMRToolbarItemData imageItem("Header1", 11001, "toolbar_head1", "", "", "Heading 1", "Heading 1");
    QMRToolbarItemData noImage("CopyHTML", 11034, "", "", "", "Copy HTML", "Copy HTML");
    // Both names are given but unknown, so the item must end up with no image, not a substitute.
    QMRToolbarItemData unknown("X", 1, "no_such_image", "", "no.such.symbol", "X", "X");
    EXPECT_FALSE(symbolItem.image().isNull());
    EXPECT_FALSE(imageItem.image().isNull());
    EXPECT_TRUE(noImage.image().isNull());
    EXPECT_TRUE(unknown.image().isNull());
}

} // namespace
