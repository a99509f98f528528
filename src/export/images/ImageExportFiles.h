#pragma once

#include <QImage>
#include <QString>

class QPainter;
class QWidget;

// What the image sheets share: writing a picture as a JPEG file and marking a view with the
// 2-pixel highlight frame.
namespace ImageExportFiles {

// Writes the picture as JPEG of the quality (0 to 1) to the path atomically: the file is the new
// picture or stays as it was. A failure is shown in an error alert on `alertWindow` (with its
// reason); answers whether the file was written.
bool writeJPEGWithAlert(const QImage &image, double quality, const QString &path, QWidget *alertWindow);

// Strokes the widget's bounds 2 pixels wide in its palette's highlight colour.
void strokeHighlightFrame(QPainter &painter, const QWidget &widget);

} // namespace ImageExportFiles
