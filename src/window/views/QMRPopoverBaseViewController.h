#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The base of popover contents: a controller that owns its root view (made on first use by
// loadView()) and turns a dark-mode flag into the view's colours. A QMRPopoverStyleView root gets
// a black (dark) or white (light) background and a drop shadow, black or grey, offset (1, 4)
// with blur radius 4; the palette follows for the labels and buttons inside.
//
// Main thread only. Destroying the controller destroys the view unless its parent did first.
class QMRPopoverBaseViewController : public QObject
{
    Q_OBJECT

public:
    explicit QMRPopoverBaseViewController(QObject *parent = nullptr);
    ~QMRPopoverBaseViewController() override;

    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }

    bool isDarkMode() const { return m_isDarkMode; }
    // Black or white background with light or dark text, and the matching shadow.
    void setIsDarkMode(bool dark);

protected:
    virtual QWidget *loadView();
    virtual void viewDidLoad() {}

private:
    void applyColours();

    QPointer<QWidget> m_view;
    bool m_isDarkMode = false;
};
