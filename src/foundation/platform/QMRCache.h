#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

// An in-memory store of values that expire a given number of seconds after they were stored
// (access tokens of upload and publishing services). Not persisted; entries leave only when they
// are fetched after their expiry or replaced.
//
// Threading: not guarded; the application uses it from the main thread.
class QMRCache
{
public:
    explicit QMRCache(const velto::platform::Clock &clock = velto::platform::Clock::system());

    static QMRCache &sharedInstance();

    // Stores `val` under `key` for `second` seconds, replacing an earlier entry; does nothing when
    // the key is empty or the value is absent.
    void cacheItemWithKey(const QString &key, const QVariant &val, qint64 second);
    // The value while it has not expired; an expired entry is removed and answers nothing.
    QVariant fetchItemWithKey(const QString &key);

    // Key → {"val", "second", "date"}.
    const QVariantMap &dicCachedTokenItems() const { return m_dicCachedTokenItems; }

private:
    const velto::platform::Clock &m_clock;
    QVariantMap m_dicCachedTokenItems;
};
