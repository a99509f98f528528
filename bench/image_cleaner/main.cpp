// Times the unreferenced image scan: 2,000 documents of about 5 KB (each naming one image in
// three) and 2,000 images in sub-folders.
#include "external/cleaner/QMRUnreferencedImageScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

// Builds a folder tree in a temporary directory, runs one scan over it and prints the elapsed
// seconds and the number of images reported. The timer starts only after the tree is written, so
// generation is not measured.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path();
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) {
        // Documents and images are spread over 40 folders, 50 of each per folder; number 41 lands
        // in f1 beside number 1.
        const QString folder = root + QStringLiteral("/f%1").arg(i % 40);
        QDir().mkpath(folder + QStringLiteral("/media"));
        QFile image(folder + QStringLiteral("/media/image %1.png").arg(i));
        if (!image.open(QIODevice::WriteOnly))
            return 1;
        image.write("png");
        QByteArray text = "# Post " + QByteArray::number(i) + "\n\n";
        while (text.size() < 5000)
            text += "Some words of the post, written to fill the document with plain prose. ";
        // The link spells the file name's space as %20, so matching it to the file needs decoding.
        // Multiples of 3 up to 1998 give 667 linked images and leave 1,333 unlinked.
        if (i % 3 == 0)
            text += "\n![x](media/image%20" + QByteArray::number(i) + ".png)\n";
        QFile document(folder + QStringLiteral("/post-%1.md").arg(i));
        if (!document.open(QIODevice::WriteOnly))
            return 1;
        document.write(text);
    }
    QElapsedTimer timer;
    timer.start();
    const auto result = QMRUnreferencedImageScanner::scan(root);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("image_cleaner_scan_2000_docs_2000_images: %.3f s\n", seconds);
    std::printf("image_cleaner_unreferenced: %lld count\n", static_cast<long long>(result.items.size()));
    return 0;
}
