#pragma once

#include "app/quicknote/QMRPopoverBackgroundView.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

// The quick note's root view: fills itself with `bgColor`. Shown in the pop-up
// (`isPopoverMode`), it puts a QMRPopoverBackgroundView of the same colour behind its content,
// filling the whole pop-up.
class QMRQuickNoteCustomView : public QWidget
{
public:
    explicit QMRQuickNoteCustomView(QWidget *parent = nullptr);

    bool isPopoverMode() const { return m_isPopoverMode; }
    void setIsPopoverMode(bool on) { m_isPopoverMode = on; }
    QColor bgColor() const { return m_bgColor; }
    void setBgColor(const QColor &color);
    QMRPopoverBackgroundView *bgView() const { return m_bgView; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_isPopoverMode = false;
    QColor m_bgColor;
    QPointer<QMRPopoverBackgroundView> m_bgView;
};
