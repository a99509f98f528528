/*
 * Delivers named notifications to registered callbacks on the posting thread. A post first copies
 * the list of matching observers under the mutex, then calls them one by one with the mutex
 * released, recording the current thread in the observer around each call. Removal uses that
 * record to wait for callbacks still running on other threads. Observers are shared pointers, so
 * one that is erased during a post stays valid for the loop that still holds it.
 */
#include "platform/NotificationCenter.h"

#include <QThread>

#include <algorithm>

namespace velto::platform {

struct NotificationCenter::Observer
{
    Token token = 0;
    QString name;
    const void *sender = nullptr;
    Callback callback;
    bool removed = false;
    // Threads currently inside this observer's callback (one entry per nested call), guarded by
    // the centre's mutex; removeObserver() waits for the entries of other threads to go.
    QList<Qt::HANDLE> runningThreads;
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, const void *sender, Callback callback)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->sender = sender;
    observer->callback = std::move(callback);
    QMutexLocker lock(&m_mutex);
    observer->token = m_nextToken++;
    m_observers.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(Token token)
{
    QMutexLocker lock(&m_mutex);
    // An unknown or already removed token finds nothing and is ignored.
    const auto it = std::find_if(m_observers.begin(), m_observers.end(),
                                 [token](const auto &observer) { return observer->token == token; });
    if (it == m_observers.end())
        return;
    // This copy keeps the observer alive after the erase, since the wait below still reads its
    // list of threads.
    const std::shared_ptr<Observer> observer = *it;
    m_observers.erase(it);
    // Set under the mutex before waiting, so a post that copied its list earlier skips this
    // observer when its turn comes.
    observer->removed = true;

    // The calling thread's own entries do not count. A callback that removes its own observer
    // would otherwise wait for itself forever.
    const Qt::HANDLE self = QThread::currentThreadId();
    const auto runsElsewhere = [&] {
        return std::any_of(observer->runningThreads.cbegin(), observer->runningThreads.cend(),
                           [self](Qt::HANDLE thread) { return thread != self; });
    };
    // wait() releases the mutex while it sleeps, which lets the running callback take it and
    // remove its entry. The condition is checked again after each wake because one wait condition
    // serves all observers.
    while (runsElsewhere())
        m_callbackFinished.wait(&m_mutex);
}

QList<std::shared_ptr<NotificationCenter::Observer>> NotificationCenter::matchingObservers(const QString &name,
                                                                                          const void *sender) const
{
    QList<std::shared_ptr<Observer>> matching;
    QMutexLocker lock(&m_mutex);
    for (const auto &observer : m_observers) {
        if (!observer->name.isEmpty() && observer->name != name)
            continue;
        if (observer->sender && observer->sender != sender)
            continue;
        matching.append(observer);
    }
    return matching;
}

void NotificationCenter::post(const QString &name, const void *sender, const QVariantMap &userInfo)
{
    const Notification notification{name, sender, userInfo};
    const Qt::HANDLE self = QThread::currentThreadId();
    // The callbacks run without the lock held, so they may post, add and remove observers.
    for (const auto &observer : matchingObservers(name, sender)) {
        {
            QMutexLocker lock(&m_mutex);
            if (observer->removed)
                continue;
            observer->runningThreads.append(self);
        }
        observer->callback(notification);
        QMutexLocker lock(&m_mutex);
        // Takes out one entry only: when a callback posts again and re-enters itself, the outer
        // call's entry must remain.
        observer->runningThreads.removeOne(self);
        // Only a removal waits on this condition, and it sets the flag first, so other posts need
        // not wake anyone.
        if (observer->removed)
            m_callbackFinished.wakeAll();
    }
}

int NotificationCenter::observerCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_observers.size());
}

} // namespace velto::platform
