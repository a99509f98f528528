#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

#include <QMutex>
#include <QWaitCondition>

namespace velto::platform {

// One posted notification. `sender` identifies the object that posted it; observers compare it
// by address and cast it only when they know the sender's type.
struct Notification
{
    QString name;
    const void *sender = nullptr;
    QVariantMap userInfo;
};

// A named-notification hub: objects post a name, a sender and a user-info map, and every observer
// registered for that name (and, when it asked, for that sender) is called.
//
// Threading: every member may be called from any thread. post() delivers synchronously on the
// posting thread, to the observers registered when the post began, before it returns (callers rely
// on an observer having run when a setter returns). Observers may be added and removed from inside
// a callback; an observer removed during a post is not called after its removal. removeObserver()
// called on another thread waits until a callback of that observer running elsewhere has returned,
// so the observer's captures may be destroyed right after it; a callback must therefore not wait for
// a thread that is itself removing this observer.
class NotificationCenter
{
public:
    using Callback = std::function<void(const Notification &)>;
    using Token = quint64;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // The process-wide centre the application's subsystems talk through.
    static NotificationCenter &defaultCenter();

    // Registers `callback` for notifications named `name` (an empty name matches every name) and,
    // when `sender` is not null, only for those posted by that sender. The token removes it again.
    Token addObserver(const QString &name, const void *sender, Callback callback);
    void removeObserver(Token token);

    void post(const QString &name, const void *sender = nullptr, const QVariantMap &userInfo = {});

    int observerCount() const;

private:
    struct Observer;

    QList<std::shared_ptr<Observer>> matchingObservers(const QString &name, const void *sender) const;

    mutable QMutex m_mutex;
    QWaitCondition m_callbackFinished;
    std::vector<std::shared_ptr<Observer>> m_observers;
    Token m_nextToken = 1;
};

} // namespace velto::platform
