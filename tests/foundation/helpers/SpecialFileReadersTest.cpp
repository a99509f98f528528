// The shared file readers on a pipe, a link to /dev/zero and a regular file: the first two are
// refused at once (no wait for a writer, no endless read), the regular file reads as before.
#include "foundation/data/QMRData.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/QMRUtilities.h"
#include "foundation/helpers/StringHelpers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

namespace {

TEST(SpecialFileReadersTest, PipesAndDevicesAreRefusedAtOnceAndRegularFilesRead)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("text.md"));
    const QString image = dir.filePath(QStringLiteral("image.png"));
    const QString fifo = dir.filePath(QStringLiteral("pipe.md"));
    const QString zero = dir.filePath(QStringLiteral("zero.md"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Title\nbody\n");
        QImage pixels(2, 2, QImage::Format_RGB32);
        pixels.fill(Qt::red);
        ASSERT_TRUE(pixels.save(image, "PNG"));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));

    // Each reader gives what it read, or an empty text when it read nothing.
    const struct
    {
        const char *name;
        std::function<QString(const QString &)> read;
        QString regular; // from text.md, or image.png for the image reader
        bool readsImages = false;
    } readers[] = {
        {"readTextDetectingEncoding",
         [](const QString &p) { return QMRData::readTextDetectingEncoding(p).value_or(QString()); },
         QStringLiteral("# Title\nbody\n")},
        {"readUtf8File", [](const QString &p) { return qmr::string::readUtf8File(p).value_or(QString()); },
         QStringLiteral("# Title\nbody\n")},
        {"readFileContentWithPath",
         [](const QString &p) { return qmr::string::readFileContentWithPath(p, 5, 200).value_or(QString()); },
         QStringLiteral("# Title\nbody\n")},
        {"theFileIsPlainTextFileWithPath",
         [](const QString &p) {
             return QMRUtilities::theFileIsPlainTextFileWithPath(p) ? QStringLiteral("text") : QString();
         },
         QStringLiteral("text")},
        {"decodeImageFile",
         [](const QString &p) {
             const QImage decoded = qmr::image::decodeImageFile(p);
             return decoded.isNull() ? QString() : QString::number(decoded.width());
         },
         QStringLiteral("2"), true},
    };
    for (const auto &reader : readers) {
        const QString regular = reader.readsImages ? image : text;
        EXPECT_EQ(reader.read(regular), reader.regular) << reader.name;
        for (const QString &special : {fifo, zero}) {
            QElapsedTimer timer;
            timer.start();
            EXPECT_TRUE(reader.read(special).isEmpty()) << reader.name << " " << special.toStdString();
            EXPECT_LT(timer.elapsed(), 1000) << reader.name << " " << special.toStdString();
        }
    }
}

} // namespace
