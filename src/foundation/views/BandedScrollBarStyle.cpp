#include "foundation/views/BandedScrollBarStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionComplex>

#include <algorithm>
#include <cmath>

namespace velto::foundation {

BandedScrollBarStyle::BandedScrollBarStyle(QObject *parent)
    : QProxyStyle(QApplication::style() ? QApplication::style()->name() : QString())
{
    setParent(parent);
}

void BandedScrollBarStyle::install(QScrollBar *bar)
{
    if (bar)
        bar->setStyle(new BandedScrollBarStyle(bar));
}

void BandedScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                              QPainter *painter, const QWidget *widget) const
{
    // Bands meet exactly only where the painter maps a logical pixel to a whole number of device
    // pixels at a whole-pixel offset (a widget's own paint, at any whole scale); anything else is
    // drawn as it comes.
    const QTransform toDevice = painter ? painter->deviceTransform() : QTransform();
    const qreal ratio = toDevice.m11();
    const bool bandable = control == CC_ScrollBar && option && painter && toDevice.type() <= QTransform::TxScale &&
                          ratio >= 1 && ratio == std::floor(ratio) && toDevice.m22() == ratio &&
                          toDevice.dx() == std::floor(toDevice.dx()) && toDevice.dy() == std::floor(toDevice.dy());
    const int band = bandable ? std::max(1, int(kMostInlineRows / ratio)) : 0;
    const QRect area = option ? option->rect : QRect();
    if (!bandable || area.height() <= band || area.width() <= 0) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Each band is drawn whole into an image of its own size, which bounds every fill to the
    // band's rows (the style sets clips of its own, which a clip set here would not survive), and
    // then copied into place. The style fills the bar's whole rectangle first, so the band's
    // pixels are the ones it would have drawn in place.
    const int ratioFactor = int(ratio);
    for (int top = area.top(); top <= area.bottom(); top += band) {
        const int rows = std::min(band, area.bottom() + 1 - top);
        QImage strip(area.width() * ratioFactor, rows * ratioFactor, QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(ratio);
        strip.fill(Qt::transparent);
        {
            QPainter stripPainter(&strip);
            stripPainter.setRenderHints(painter->renderHints());
            stripPainter.setFont(painter->font());
            stripPainter.translate(-area.left(), -top);
            QProxyStyle::drawComplexControl(control, option, &stripPainter, widget);
        }
        painter->drawImage(QPoint(area.left(), top), strip);
    }
}

} // namespace velto::foundation
