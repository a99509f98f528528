/*
 * Encodes a picture to JPEG in memory before the path is touched, so an encoding failure leaves an
 * existing file alone; either failing step raises its own alert and ends in false. The frame
 * drawing leaves its pen and empty brush set on the caller's painter.
 */
#include "export/images/ImageExportFiles.h"

#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "platform/Files.h"
#include "platform/Localization.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

namespace ImageExportFiles {

bool writeJPEGWithAlert(const QImage &image, double quality, const QString &path, QWidget *alertWindow)
{
    const QByteArray data = qmr::image::convertImageToJpegImageDataWithQuality(image, quality);
    if (data.isEmpty()) {
        QMRCommon::showAlertWithMessage(velto::platform::localizedString("There is no picture to save."),
                                        QMRCommon::AlertError, alertWindow);
        return false;
    }
    const auto written = velto::platform::Files::writeAtomically(path, data);
    if (!written) {
        QMRCommon::showAlertWithMessage(written.error(), QMRCommon::AlertError, alertWindow);
        return false;
    }
    return true;
}

void strokeHighlightFrame(QPainter &painter, const QWidget &widget)
{
    constexpr qreal kWidth = 2;
    QPen pen(widget.palette().color(QPalette::Highlight), kWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke straddles its rectangle's edge, so the rectangle moves in by half the pen: a 100 x
    // 50 widget gets a rectangle from (1, 1) to (99, 49).
    painter.drawRect(QRectF(widget.rect()).adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2));
}

} // namespace ImageExportFiles
