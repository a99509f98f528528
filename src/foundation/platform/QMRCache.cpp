/*
 * Keeps values in memory together with the time they were stored and their lifetime in seconds.
 * Expiry is worked out only when a value is fetched, from the injected clock, so no timer runs and
 * an entry that is never asked for again stays in the map. The clock is held by reference and must
 * outlive the cache.
 */
#include "foundation/platform/QMRCache.h"

#include <QDateTime>

namespace {

const QString kValueKey = QStringLiteral("val");
const QString kSecondKey = QStringLiteral("second");
const QString kDateKey = QStringLiteral("date");

double secondsSince1970(const QDateTime &date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

QMRCache::QMRCache(const velto::platform::Clock &clock)
    : m_clock(clock)
{
}

QMRCache &QMRCache::sharedInstance()
{
    static QMRCache instance;
    return instance;
}

void QMRCache::cacheItemWithKey(const QString &key, const QVariant &val, qint64 second)
{
    if (key.isEmpty() || !val.isValid() || val.isNull())
        return;
    m_dicCachedTokenItems.insert(key, QVariantMap{
                                          {kValueKey, val},
                                          {kSecondKey, QVariant::fromValue<qint64>(second)},
                                          {kDateKey, m_clock.now()},
                                      });
}

QVariant QMRCache::fetchItemWithKey(const QString &key)
{
    const auto found = m_dicCachedTokenItems.constFind(key);
    if (key.isEmpty() || found == m_dicCachedTokenItems.constEnd())
        return {};
    const QVariantMap entry = found->toMap();
    // A value stored at 1000.5 s for 60 seconds expires at 1060.5 s. The comparison below is
    // strict, so at exactly 1060.5 it is already gone, and a lifetime of 0 has run out at the
    // moment of storing.
    const double expiry =
        secondsSince1970(entry.value(kDateKey).toDateTime()) + static_cast<double>(entry.value(kSecondKey).toLongLong());
    if (secondsSince1970(m_clock.now()) < expiry)
        return entry.value(kValueKey);
    m_dicCachedTokenItems.remove(key);
    return {};
}
