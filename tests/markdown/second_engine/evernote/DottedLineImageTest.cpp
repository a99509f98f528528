/*
 * Takes the image embedded in the styles of the two top header levels, decodes it with Qt and
 * checks it pixel by pixel. The same extraction returns nothing for the lower levels, which shows
 * that they carry no line.
 */
#include "markdown/second_engine/evernote.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace {

// The dotted line under the two top header levels, taken from the header's own style.
QByteArray dottedLineFromStyle(const std::string &style)
{
  const std::string prefix = "url('data:image/png;base64,";
  const size_t start = style.find(prefix);
  // An empty result means that the style has no embedded image; the check on h3 to h6 relies on
  // it.
  if (start == std::string::npos)
    return {};
  const size_t dataStart = start + prefix.size();
  const size_t end = style.find("')", dataStart);
  return QByteArray::fromBase64(QByteArray::fromStdString(style.substr(dataStart, end - dataStart)));
}

TEST(EvernoteDottedLine, IsAFortyPixelDottedRow)
{
  for (const char *level : {"h1", "h2"}) {
    const QByteArray png = dottedLineFromStyle(hoedown_evernote_style(level));
    // These checks end the test on failure, because reading pixels makes sense only for an image
    // that was decoded and has the expected size.
    ASSERT_TRUE(png.startsWith("\x89PNG")) << level;
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG")) << level;
    ASSERT_EQ(image.size(), QSize(40, 1)) << level;
    EXPECT_TRUE(image.hasAlphaChannel()) << level;
    for (int x = 0; x < 40; ++x) {
      const QColor pixel = image.pixelColor(x, 0);
      // Every fourth pixel is a dot, ten in all, at 0, 4 and so on up to 36. As 40 is a multiple
      // of 4, the spacing stays even where the image repeats.
      if (x % 4 == 0) {
        // The mask removes the alpha byte, which is checked separately: 115 of 255 is about 45
        // percent opaque.
        EXPECT_EQ(pixel.rgb() & 0xFFFFFF, 0x666666u) << "pixel " << x;
        EXPECT_EQ(pixel.alpha(), 115) << "pixel " << x;
      } else {
        EXPECT_EQ(pixel.alpha(), 0) << "pixel " << x;
      }
    }
  }
  for (const char *level : {"h3", "h4", "h5", "h6"})
    EXPECT_TRUE(dottedLineFromStyle(hoedown_evernote_style(level)).isEmpty()) << level;
}

} // namespace
