#pragma once

#include <QImage>
#include <QVariantMap>
#include <QWidget>

#include <functional>

// The view of one inline picture over an editor text view: it draws its picture from the full
// pixels, scaled proportionally into its frame (sharp on high-density screens), and sends every
// click to its action with {"index": charIndex, "event": global position, "button": mouse button,
// "sender": this view} instead of passing the click on. Made 50 x 50.
class QMRClickImageView : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void(const QVariantMap &info)>;

    explicit QMRClickImageView(QWidget *parent = nullptr);

    quint64 charIndex() const { return m_charIndex; }
    void setCharIndex(quint64 index) { m_charIndex = index; }

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }

    bool hasAction() const { return bool(m_action); }
    void setAction(Action action) { m_action = std::move(action); }

    // 0 (clear) to 1 (opaque).
    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    quint64 m_charIndex = 0;
    QImage m_image;
    Action m_action;
    double m_alpha = 1.0;
};
