#pragma once

#include <QProxyStyle>

class QScrollBar;

namespace velto::foundation {

// The application's style for one scroll bar, drawn in horizontal bands of at most
// kMostInlineRows device pixels: the same pixels, without handing the drawing to other threads.
//
// Why: Qt's raster painter splits a fill of 96 or more pixel rows that is not a plain solid
// rectangle (a gradient, a line, a translucent colour) among the threads of its own pool and
// waits for all of them. A tall scroll bar's groove and borders are such fills, and the bar is
// repainted in every frame of a scroll. On a loaded machine each of those threads first waits
// for a core, so a frame of a few milliseconds of work waited up to hundreds of milliseconds for
// its scroll bar. A band of fewer rows is filled on the painting thread itself.
class BandedScrollBarStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Fills of more rows than this go to the painter's threads.
    static constexpr int kMostInlineRows = 95;

    // A style of the same kind as the application's (its own instance, so the application's style
    // is not owned here).
    explicit BandedScrollBarStyle(QObject *parent = nullptr);

    // Gives the scroll bar this style, owned by the scroll bar.
    static void install(QScrollBar *bar);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
};

} // namespace velto::foundation
