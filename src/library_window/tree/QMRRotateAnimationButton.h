#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QMRHoverOverButton;

// The sync button of the library tree's root row: a flat button showing the normal image, a
// spinner that takes its place while the library synchronises, and an error image shown instead of
// both while the sync engine holds an error.
class QMRRotateAnimationButton : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIndicatorSize = 18;
    // The cell view finds the button by this tag.
    static constexpr int kTag = 8;

    QMRRotateAnimationButton(const QImage &imageRotate, const QSize &size, QWidget *parent = nullptr);
    QMRRotateAnimationButton(const QImage &imageRotate, const QImage &imageError, const QSize &size,
                             QWidget *parent = nullptr);

    int tag() const { return kTag; }

    QImage imageRotate() const { return m_imageRotate; }
    void setImageRotate(const QImage &image) { m_imageRotate = image; }
    QImage imageError() const { return m_imageError; }
    void setImageError(const QImage &image) { m_imageError = image; }

    // The clickable inner button and the spinner, made on first read.
    QMRHoverOverButton *btn();
    QWidget *pgIndicator();

    bool isAnimationStop() const { return m_isAnimationStop; }
    bool isErrorState() const { return m_isErrorState; }
    // The error image and a stopped spinner, or the normal image.
    void setIsErrorState(bool error);
    // Shows the spinner instead of the inner button; in the error state it only stops.
    void startAnimation();
    void stopAnimation();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showImage(const QImage &image);
    void layoutChildren();

    QImage m_imageRotate;
    QImage m_imageError;
    QPointer<QMRHoverOverButton> m_btn;
    QPointer<QWidget> m_pgIndicator;
    bool m_isAnimationStop = true;
    bool m_isErrorState = false;
};
