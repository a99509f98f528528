/*
 * Checks that an asset path finds its file in a map keyed by file name, and only when the path
 * starts at an assets folder.
 */
#include "foundation/document/QMRZNDocumentBaseInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(QMRZNDocumentBaseInfo, AssetLookupNeedsTheAssetsFolderPrefix)
{
    const QMap<QString, QMRFileWrapper> assets{{"a b.png", {"a b.png", "png-bytes"}}, {"c.jpg", {"c.jpg", "jpg"}}};
    const struct
    {
        const char *path;
        const char *expected; // nullptr: nothing
    } cases[] = {
        {"assets/a%20b.png", "png-bytes"},
        {"./assets/a b.png", "png-bytes"},
        {"ASSETS/c.jpg", "jpg"},
        {"Assets/sub/c.jpg", "jpg"},
        {"media/c.jpg", nullptr},
        {"c.jpg", nullptr},
        {"assets/missing.png", nullptr},
        {"", nullptr},
    };
    // Letter case of the folder and a leading ./ do not matter, %20 is read as a space, and the
    // last path part is what gets looked up, so Assets/sub/c.jpg finds c.jpg.
    for (const auto &row : cases) {
        const auto found = QMRZNDocumentBaseInfo::assetFileWrapper(assets, QString::fromUtf8(row.path));
        if (row.expected)
            EXPECT_EQ(found ? found->regularFileContents : QByteArray("<none>"), QByteArray(row.expected)) << row.path;
        else
            EXPECT_FALSE(found.has_value()) << row.path;
    }
    EXPECT_FALSE(QMRZNDocumentBaseInfo::assetFileWrapper({}, "assets/c.jpg").has_value());
}

} // namespace
