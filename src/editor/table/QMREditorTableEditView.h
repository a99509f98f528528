#pragma once

#include <QMap>
#include <QWidget>

// The table editor's grid: holds the cell fields and draws the grid lines along their edges,
// 2 points wide with square caps in the palette's text colour. y grows downward.
class QMREditorTableEditView : public QWidget
{
    Q_OBJECT

public:
    explicit QMREditorTableEditView(QWidget *parent = nullptr);

    const QMap<int, double> &dicWidthData() const { return m_dicWidthData; }
    const QMap<int, double> &dicHeightData() const { return m_dicHeightData; }
    double padding() const { return m_padding; }

    // Column widths and row heights (index → points) and the inset of the first line; redraws.
    void updateWidthData(const QMap<int, double> &widths, const QMap<int, double> &heights, double padding);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QMap<int, double> m_dicWidthData;
    QMap<int, double> m_dicHeightData;
    double m_padding = 0;
};
