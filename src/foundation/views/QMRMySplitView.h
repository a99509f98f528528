#pragma once

#include <QColor>
#include <QSplitter>

#include <optional>

// A splitter whose dividers are drawn in one colour, transparent until a colour is set.
class QMRMySplitView : public QSplitter
{
public:
    explicit QMRMySplitView(QWidget *parent = nullptr);
    explicit QMRMySplitView(Qt::Orientation orientation, QWidget *parent = nullptr);

    QColor splitBorderColor() const { return m_splitBorderColor.value_or(QColor(Qt::transparent)); }
    void setSplitBorderColor(const QColor &color);
    // What the dividers are drawn with.
    QColor dividerColor() const { return splitBorderColor(); }

protected:
    QSplitterHandle *createHandle() override;

private:
    std::optional<QColor> m_splitBorderColor;
};
