#pragma once

#include <QImage>
#include <QWidget>

// A small view that draws an image at its own size, centred and unscaled (an image larger than
// the view is clipped). The sidebar rows draw their icons the same way with drawCentered.
class QMRLightImageView : public QWidget
{
public:
    explicit QMRLightImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    // Stores the image and redraws, also when it is the same image.
    void setImage(const QImage &image);

    // Draws the image unscaled with its centre on the rectangle's centre (an odd difference in
    // size puts it on a half point), clipped to the rectangle.
    static void drawCentered(QPainter &painter, const QRectF &rect, const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
