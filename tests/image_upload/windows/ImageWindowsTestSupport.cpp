/*
 * Builds what the upload window tests work with: picture bytes, a Custom service aimed at the
 * loopback peer, and a count taken from the peer's recorded requests. The service and the count
 * both name /imgup, so a new path has to be set in both.
 */
#include "image_upload/windows/ImageWindowsTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

namespace velto::test {

QByteArray noisePngBytes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    // The colours come from fixed formulas, so equal sizes give equal pictures.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y * 31) % 253, (x + y * 13) % 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QMRImagesUploadServiceItemPtr namesUploadService(const LoopbackPeer &peer, const QString &name)
{
    auto item = std::make_shared<QMRImagesUploadServiceItem>();
    item->setServiceType(QMRImagesUploadServiceItem::Custom);
    item->setName(name);
    item->setApiURL(peer.url(QStringLiteral("/imgup")).toString());
    item->setFileDataName(QStringLiteral("image"));
    item->setResponseURLPath(QStringLiteral("data/url"));
    return item;
}

int namesUploadCount(const LoopbackPeer &peer)
{
    int count = 0;
    // The comparison adds 1 or 0.
    for (const auto &request : peer.requests())
        count += request.toObject().value("path").toString() == QLatin1String("/imgup");
    return count;
}

} // namespace velto::test
