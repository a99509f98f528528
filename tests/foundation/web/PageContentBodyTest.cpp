#include "foundation/web/PageContentBody.h"
#include "foundation/web/WebEngineSchemeTask.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads a device to its end in steps of `step` bytes.
QByteArray readAll(QIODevice &device, qint64 step)
{
    QByteArray all;
    std::vector<char> buffer(static_cast<size_t>(step));
    for (;;) {
        const qint64 n = device.read(buffer.data(), step);
        if (n <= 0)
            break;
        EXPECT_GT(device.bytesAvailable() + n, 0);
        all.append(buffer.data(), n);
    }
    EXPECT_TRUE(device.atEnd());
    EXPECT_EQ(device.bytesAvailable(), 0);
    return all;
}

} // namespace

// A body of byte runs and text runs (parts of strings held elsewhere) reads as the UTF-8 of them
// all in order, in whatever steps the reader takes; a character outside the basic plane is never
// split where the text is encoded slice by slice, and the strings it came from are not copied.
TEST(PageContentBody, ReadsAsTheUtf8OfItsRunsInAnyStepsWithoutCopyingTheText)
{
    // A pair of surrogates across the first slice boundary, then more non-ASCII text.
    QString longText(PageContentBody::kEncodeSlice - 1, QLatin1Char('a'));
    longText += QStringLiteral("\U0001F600é前") + QString(PageContentBody::kEncodeSlice, QLatin1Char('b'));
    const QString shortText = QStringLiteral("<p>después \U0001F600</p>\n");
    PageContentBody body;
    body.appendBytes("[[1,2]]");
    body.appendText(longText);
    body.appendBytes(QByteArray());
    body.appendText(shortText, 3, 7); // "después"
    body.appendText(shortText, 11);   // the emoji to the end
    body.appendText(QString());
    const QByteArray want = "[[1,2]]" + longText.toUtf8() + QStringLiteral("después\U0001F600</p>\n").toUtf8();
    EXPECT_EQ(body.toByteArray(), want);
    // Shared, not copied: the strings are still held by the body.
    EXPECT_FALSE(longText.isDetached());

    for (const qint64 step : {qint64(1), qint64(7), qint64(4096), qint64(want.size() * 2)}) {
        SCOPED_TRACE(step);
        ContentReplyDevice device(body);
        EXPECT_GT(device.bytesAvailable(), 0);
        EXPECT_EQ(readAll(device, step), want);
    }
    ContentReplyDevice empty{PageContentBody()};
    EXPECT_TRUE(empty.atEnd());
    char c = 0;
    EXPECT_EQ(empty.read(&c, 1), -1);
}
