#pragma once

#include <QScrollArea>

// A scroll area that scrolls only while allowed. While not allowed it shows no scroll bars and
// lets wheel events go on to the view that contains it, so a table inside a scrolling panel
// scrolls the panel.
class QMRNoScrollScrollView : public QScrollArea
{
public:
    explicit QMRNoScrollScrollView(QWidget *parent = nullptr);

    bool isScrollViewCanScroll() const { return m_isScrollViewCanScroll; }
    // Shows both scroll bars (as the content needs them) when true, hides both when false.
    void setIsScrollViewCanScroll(bool canScroll);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    bool m_isScrollViewCanScroll = false;
};
