#pragma once

#include <QToolButton>

// One layout button of the image-combining sheet: checkable, its number the layout style (1 to
// 10), its icon a small drawing of the layout made from the layout table itself, and a 2-pixel
// frame in the highlight colour while it is the chosen one.
class QMRImagesCombineStyleButton : public QToolButton
{
    Q_OBJECT

public:
    QMRImagesCombineStyleButton(int style, QWidget *parent = nullptr);

    int style() const { return m_style; }
    bool isChooseItem() const { return m_isChooseItem; }
    void setIsChooseItem(bool chosen);

    // The icon of a layout: its cells drawn from the layout of sample images.
    static QIcon iconForStyle(int style, const QSize &size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_style = 1;
    bool m_isChooseItem = false;
};
