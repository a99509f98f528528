#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// An item of a grid of views that shows its selection by colouring its view: a QMRContainerView
// view takes the palette's highlight colour while selected and becomes transparent when not.
class QMRNonCollectionViewItem : public QObject
{
public:
    explicit QMRNonCollectionViewItem(QObject *parent = nullptr);

    QWidget *view() const { return m_view; }
    void setView(QWidget *view) { m_view = view; }

    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);

private:
    QPointer<QWidget> m_view;
    bool m_isSelected = false;
};
