/*
 * Checks text and image round trips through the system clipboard. The clipboard is shared by the
 * whole application, so each test first puts its own content there and relies on nothing left by
 * another.
 */
#include "foundation/helpers/PasteboardHelpers.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace qmr::pasteboard;

namespace {

TEST(PasteboardHelpers, TextRoundTripAndNullDoesNothing)
{
    qmr_setString(QStringLiteral("first"));
    EXPECT_EQ(qmr_readString(), QStringLiteral("first"));
    // A null string must leave the earlier text in place, not clear it.
    qmr_setString(QString());
    EXPECT_EQ(qmr_readString(), QStringLiteral("first"));
    EXPECT_FALSE(qmr_isHasImage());
}

TEST(PasteboardHelpers, ImageRoundTripReplacesText)
{
    qmr_setString(QStringLiteral("text"));
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(QColor(1, 2, 3));
    qmr_setImage(image);
    ASSERT_TRUE(qmr_isHasImage());
    const QImage read = qmr_readImage();
    ASSERT_EQ(read.size(), QSize(6, 4));
    EXPECT_EQ(read.pixelColor(5, 3), QColor(1, 2, 3));
    // Only the image is there now.
    EXPECT_EQ(qmr_readString(), std::nullopt);

    // Likewise, a null image must not remove the one already stored.
    qmr_setImage(QImage());
    EXPECT_TRUE(qmr_isHasImage());
}

TEST(PasteboardHelpers, RichTextReadsAsPlainText)
{
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<p><b>Bold</b> words</p>"));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(qmr_readString(), QStringLiteral("Bold words"));
    EXPECT_TRUE(qmr_readImage().isNull());
}

} // namespace
