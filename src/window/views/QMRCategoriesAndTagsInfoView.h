#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace velto::platform {
class Clock;
class DateFormatter;
class NotificationCenter;
} // namespace velto::platform

// Posted (object: the bar, no user info) when the bar is clicked.
inline const QString kQMRCategoriesAndTagsInfoViewDidClickNotification =
    QStringLiteral("kQMRCategoriesAndTagsInfoViewDidClickNotification");

// The drawn bar at the top of a library document's text: one rounded strip with the Trash mark,
// the categories, the tags and the last edit. A click anywhere on the bar posts
// kQMRCategoriesAndTagsInfoViewDidClickNotification; the editor opens the categories-and-tags
// popover on it. The strip lines up with the text column (contentWidth) and sits at the bar's
// bottom edge.
//
// Main thread only.
class QMRCategoriesAndTagsInfoView : public QWidget
{
    Q_OBJECT

public:
    // One piece of the bar's drawing, in widget coordinates (top left origin).
    struct Piece
    {
        enum Kind { Strip, TrashText, CategoriesIcon, CategoriesText, TagsIcon, TagsText, DateText };
        Kind kind = Strip;
        QRectF rect;
        QString text;
    };
    // What the layout needs besides the widget's size: the texts and how wide and high they draw.
    struct LayoutInput
    {
        QSizeF bounds;
        double contentWidth = 0;
        bool isInTrash = false;
        QStringList categories;
        QStringList tags;
        QString dateText; // empty: no date
        QSizeF iconSize{16, 16};
        std::function<QSizeF(const QString &text)> bodyTextSize;
        std::function<QSizeF(const QString &text)> smallTextSize;
    };

    explicit QMRCategoriesAndTagsInfoView(QWidget *parent = nullptr,
                                          velto::platform::NotificationCenter *center = nullptr);
    ~QMRCategoriesAndTagsInfoView() override;

    QStringList categories() const { return m_categories; }
    void setCategories(const QStringList &categories) { m_categories = categories; }
    QStringList tags() const { return m_tags; }
    void setTags(const QStringList &tags) { m_tags = tags; }
    QDateTime lastModif() const { return m_lastModif; }
    void setLastModif(const QDateTime &date) { m_lastModif = date; }
    bool isInTrash() const { return m_isInTrash; }
    void setIsInTrash(bool inTrash) { m_isInTrash = inTrash; }
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &color) { m_titleColor = color; }
    QColor lineColorLight() const { return m_lineColorLight; }
    void setLineColorLight(const QColor &color) { m_lineColorLight = color; }

    // These three redraw the bar.
    double contentWidth() const { return m_contentWidth; }
    void setContentWidth(double width);
    bool isAutoHideMode() const { return m_isAutoHideMode; }
    void setIsAutoHideMode(bool on);
    bool isPopoverOpening() const { return m_isPopoverOpening; }
    void setIsPopoverOpening(bool on);

    bool isMouseEnter() const { return m_isMouseEnter; }
    // The time the 12-hour rule of the date compares with (the system clock by default).
    void setClock(const velto::platform::Clock *clock) { m_clock = clock; }

    // The strip (Qt coordinates): centred on the bar, W − 10 wide and 30 high at the bottom edge.
    static QRectF stripRect(const QSizeF &bounds, double contentWidth);
    // What is drawn for the input, in drawing order; nothing when the width is below 5.
    static QList<Piece> layoutPieces(const LayoutInput &input);
    // "Last edit: …": the time alone within 12 hours of the edit, else the date alone.
    QString dateText() const;
    // The fill of the strip: the base colour moved by 0.05 under the pointer, 0.03 otherwise.
    QColor fillColor() const;
    // Whether anything is drawn now (not in auto-hide mode unless the popover is open).
    bool isDrawing() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setMouseEnter(bool on);
    QColor textColor() const;

    velto::platform::NotificationCenter &m_center;
    QImage m_iconCategoriesSrc;
    QImage m_iconTagsSrc;
    QStringList m_categories;
    QStringList m_tags;
    QDateTime m_lastModif;
    bool m_isInTrash = false;
    double m_contentWidth = 0;
    QColor m_titleColor;
    QColor m_lineColorLight;
    bool m_isAutoHideMode = false;
    bool m_isPopoverOpening = false;
    bool m_isMouseEnter = false;
    const velto::platform::Clock *m_clock = nullptr;
    mutable std::unique_ptr<velto::platform::DateFormatter> m_dateOnlyFormatter;
    mutable std::unique_ptr<velto::platform::DateFormatter> m_timeOnlyFormatter;
};
