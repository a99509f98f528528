#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

// Calls back when the object it is installed on receives an event of one type (a popover hiding,
// a view resizing); the event goes on as usual.
class EventWatcher final : public QObject
{
public:
    EventWatcher(QObject *parent, QEvent::Type type, std::function<void()> callback)
        : QObject(parent)
        , m_type(type)
        , m_callback(std::move(callback))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == m_type && m_callback)
            m_callback();
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_callback;
};
