#pragma once

#include <QListView>

// A list that never scrolls by itself: no scroll bars, and wheel events go on to the views that
// contain it, so the panel around it scrolls. Its owner sizes it to show every row.
class NoScrollListView : public QListView
{
public:
    explicit NoScrollListView(QWidget *parent = nullptr);

    // The height every row together needs.
    int contentHeight() const;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
