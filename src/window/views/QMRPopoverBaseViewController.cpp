/*
 * Creates the root view on the first call of view() and colours it from the dark-mode flag. The
 * flag may be set before or after that: applyColours() does nothing until there is a view, and
 * view() calls it right after loading.
 */
#include "window/views/QMRPopoverBaseViewController.h"

#include "foundation/views/QMRPopoverStyleView.h"

#include <QGraphicsDropShadowEffect>
#include <QPalette>
#include <QWidget>

QMRPopoverBaseViewController::QMRPopoverBaseViewController(QObject *parent)
    : QObject(parent)
{
}

QMRPopoverBaseViewController::~QMRPopoverBaseViewController()
{
    delete m_view.data();
}

QWidget *QMRPopoverBaseViewController::view()
{
    if (!m_view) {
        // Stored before the next two calls: applyColours() returns early on a null m_view, and a
        // viewDidLoad() that calls view() would load again.
        m_view = loadView();
        applyColours();
        viewDidLoad();
    }
    return m_view;
}

QWidget *QMRPopoverBaseViewController::loadView()
{
    return new QMRPopoverStyleView;
}

void QMRPopoverBaseViewController::setIsDarkMode(bool dark)
{
    m_isDarkMode = dark;
    applyColours();
}

void QMRPopoverBaseViewController::applyColours()
{
    if (!m_view)
        return;
    const QColor background = m_isDarkMode ? QColor(Qt::black) : QColor(Qt::white);
    const QColor text = m_isDarkMode ? QColor(Qt::white) : QColor(Qt::black);
    if (auto *popover = dynamic_cast<QMRPopoverStyleView *>(m_view.data())) {
        popover->setBgColor(background);
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(popover->graphicsEffect());
        // Later colour changes reuse the effect, which the widget owns once it is set.
        if (!shadow) {
            shadow = new QGraphicsDropShadowEffect(popover);
            popover->setGraphicsEffect(shadow);
        }
        shadow->setColor(m_isDarkMode ? QColor(Qt::black) : QColor(Qt::gray));
        shadow->setOffset(1, 4);
        shadow->setBlurRadius(4);
    }
    // Starts from the view's present palette so that the roles not set below keep their colours.
    QPalette colours = m_view->palette();
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::WindowText, text);
    colours.setColor(QPalette::ButtonText, text);
    m_view->setPalette(colours);
    m_view->update();
}
