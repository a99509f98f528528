/*
 * Holds a clickable image button and a painted spinner in one fixed-size widget and shows one in
 * place of the other. startAnimation() hides the button and runs the spinner, stopAnimation() does
 * the reverse, and m_isAnimationStop records which of the two is current. The error state changes
 * the button's image, ends a running animation and blocks new ones until it is cleared. Clearing
 * it brings back the normal image but does not start the spinner again.
 */
#include "library_window/tree/QMRRotateAnimationButton.h"

#include "foundation/views/QMRHoverOverButton.h"

#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace {

// A spinning indicator: twelve spokes whose brightness runs round, painted on a timer while it
// spins. Hidden while stopped.
class SpinnerView : public QWidget
{
public:
    static constexpr int kSpokes = 12;
    // Twelve steps of 80 ms make one full turn in 960 ms.
    static constexpr int kStepMs = 80;

    explicit SpinnerView(QWidget *parent)
        : QWidget(parent)
    {
        // Mouse events pass through the spinner to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(kStepMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % kSpokes;
            update();
        });
        // An explicit hide keeps the spinner hidden when its parent is shown; only start() reveals
        // it.
        hide();
    }

    void start()
    {
        m_timer.start();
        show();
    }
    void stop()
    {
        m_timer.stop();
        hide();
    }
    bool isSpinning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        const qreal outer = qMin(width(), height()) / 2.0;
        QColor colour = palette().color(QPalette::WindowText);
        for (int spoke = 0; spoke < kSpokes; ++spoke) {
            // Counts how many steps ago this spoke was the brightest; adding kSpokes keeps the
            // remainder from going negative. With m_step 2, spoke 5 has age (2 - 5 + 12) % 12 = 9.
            const int age = (m_step - spoke + kSpokes) % kSpokes;
            // Opacity falls from 1.0 at age 0 to about 0.27 at age 11, and age 9 gives 0.4. The
            // oldest spoke thus stays faintly visible.
            colour.setAlphaF(1.0 - 0.8 * age / kSpokes);
            painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
            painter.save();
            // With the origin at the centre, one upward line turned by 30 degrees per spoke draws
            // the whole wheel. The save and restore keep the turns from adding up.
            painter.translate(centre);
            painter.rotate(360.0 * spoke / kSpokes);
            painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer * 0.9));
            painter.restore();
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

QMRRotateAnimationButton::QMRRotateAnimationButton(const QImage &imageRotate, const QSize &size, QWidget *parent)
    : QMRRotateAnimationButton(imageRotate, QImage(), size, parent)
{
}

QMRRotateAnimationButton::QMRRotateAnimationButton(const QImage &imageRotate, const QImage &imageError,
                                                   const QSize &size, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("btnCloudKitSync"));
    setFixedSize(size);
    if (!imageRotate.isNull()) {
        m_imageRotate = imageRotate;
        m_imageError = imageError;
        showImage(m_imageRotate);
    }
}

QMRHoverOverButton *QMRRotateAnimationButton::btn()
{
    if (!m_btn) {
        m_btn = new QMRHoverOverButton(this);
        m_btn->setObjectName(QStringLiteral("btn"));
        m_btn->setFlat(true);
        m_btn->setFocusPolicy(Qt::NoFocus);
        m_btn->setGeometry(rect());
    }
    return m_btn;
}

QWidget *QMRRotateAnimationButton::pgIndicator()
{
    if (!m_pgIndicator) {
        m_pgIndicator = new SpinnerView(this);
        m_pgIndicator->setObjectName(QStringLiteral("pgIndicator"));
        // The spinner is placed as soon as it is made, since no resize event may follow.
        layoutChildren();
    }
    return m_pgIndicator;
}

void QMRRotateAnimationButton::layoutChildren()
{
    if (m_btn)
        m_btn->setGeometry(rect());
    if (m_pgIndicator) {
        // Centres the spinner when the widget is wider than it: a 24 by 24 widget puts it at (3,
        // 3). At 18 or narrower it starts at the corner.
        const QPoint origin = width() > kIndicatorSize
                                  ? QPoint((width() - kIndicatorSize) / 2, (height() - kIndicatorSize) / 2)
                                  : QPoint(0, 0);
        m_pgIndicator->setGeometry(QRect(origin, QSize(kIndicatorSize, kIndicatorSize)));
    }
}

void QMRRotateAnimationButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void QMRRotateAnimationButton::showImage(const QImage &image)
{
    QMRHoverOverButton *button = btn();
    const QPixmap pixmap = QPixmap::fromImage(image);
    button->setIcon(QIcon(pixmap));
    // Converts pixels to logical size, so a 36 pixel image with ratio 2 is shown at 18.
    button->setIconSize(image.isNull() ? QSize() : image.size() / image.devicePixelRatio());
}

void QMRRotateAnimationButton::setIsErrorState(bool error)
{
    m_isErrorState = error;
    if (error) {
        showImage(m_imageError);
        // The flag is already set here, so a startAnimation() that follows cannot bring the
        // spinner back.
        stopAnimation();
    } else {
        showImage(m_imageRotate);
    }
    // Makes the spinner if it doesn't exist yet; it stays hidden until an animation starts.
    pgIndicator();
}

void QMRRotateAnimationButton::startAnimation()
{
    if (m_isErrorState) {
        stopAnimation();
        return;
    }
    // The cast holds because pgIndicator() only ever creates a SpinnerView.
    auto *spinner = static_cast<SpinnerView *>(pgIndicator());
    if (spinner->isSpinning())
        spinner->stop();
    spinner->start();
    m_isAnimationStop = false;
    btn()->hide();
}

void QMRRotateAnimationButton::stopAnimation()
{
    // The flag starts out true, so a stop before the first start returns without creating either
    // child.
    if (m_isAnimationStop)
        return;
    static_cast<SpinnerView *>(pgIndicator())->stop();
    m_isAnimationStop = true;
    btn()->show();
}
