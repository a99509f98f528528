#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// The colours of a Base16 colour scheme as a row of equal vertical bars, each labelled with the
// short name of its slot (b00 to b0F) in a 20-pixel strip at the bottom. Setting the colours does
// not repaint: the owner asks for it.
class QMREditThemeHelperColorView : public QWidget
{
    Q_OBJECT

public:
    explicit QMREditThemeHelperColorView(QWidget *parent = nullptr);

    QList<QColor> colorArr() const { return m_colorArr; }
    void setColorArr(const QList<QColor> &colors) { m_colorArr = colors; }

    // The slot names "base00" ... "base0F".
    static QStringList slotNames();
    // Paints the strip into a painter whose device is `size` large.
    void drawInto(QPainter &painter, const QSize &size) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QColor> m_colorArr;
};
