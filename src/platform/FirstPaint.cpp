#include "platform/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

namespace velto::platform {

namespace {

// Watches the application's events until a paint of the window or a widget in it (a window
// whose children cover it gets no paint of its own); owned by the window, so it goes with it.
class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(QWidget *window, std::function<void()> painted)
        : QObject(window), m_window(window), m_painted(std::move(painted))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_painted && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            QCoreApplication::instance()->removeEventFilter(this);
            deleteLater();
            std::exchange(m_painted, {})();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    std::function<void()> m_painted;
};

} // namespace

void whenFirstPainted(QWidget *window, std::function<void()> painted)
{
    if (!window || !painted || !QCoreApplication::instance())
        return;
    new FirstPaintWatcher(window, std::move(painted));
}

} // namespace velto::platform
