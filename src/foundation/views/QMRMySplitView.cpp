/*
 * Replaces the splitter's handles with ones that fill themselves in a single colour. QSplitter
 * asks createHandle for each handle it needs, and the handle reads the colour from its splitter at
 * every paint, so no copy has to be kept in step.
 */
#include "foundation/views/QMRMySplitView.h"

#include <QPainter>

namespace {

// Draws the divider in the splitter's divider colour instead of the style's handle.
class ColouredSplitterHandle : public QSplitterHandle
{
public:
    ColouredSplitterHandle(Qt::Orientation orientation, QMRMySplitView *parent)
        : QSplitterHandle(orientation, parent)
        , m_splitView(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_splitView->dividerColor());
    }

private:
    QMRMySplitView *m_splitView = nullptr;
};

} // namespace

QMRMySplitView::QMRMySplitView(QWidget *parent)
    : QSplitter(parent)
{
}

QMRMySplitView::QMRMySplitView(Qt::Orientation orientation, QWidget *parent)
    : QSplitter(orientation, parent)
{
}

void QMRMySplitView::setSplitBorderColor(const QColor &color)
{
    m_splitBorderColor = color;
    update();
    // Handles are child widgets with their own painting, so each is asked to repaint as well as
    // the splitter.
    for (int i = 0; i < count(); ++i) {
        if (QSplitterHandle *divider = handle(i))
            divider->update();
    }
}

QSplitterHandle *QMRMySplitView::createHandle()
{
    // The splitter is passed as parent and so owns the handle, which keeps the handle's plain back
    // pointer valid while it paints.
    return new ColouredSplitterHandle(orientation(), this);
}
