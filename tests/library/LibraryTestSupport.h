#pragma once

#include "library/QMRDBBaseData.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>

namespace velto::test {

// A clock that answers the time it was set to.
class FixedClock : public velto::platform::Clock
{
public:
    explicit FixedClock(qint64 secondsSince1970) : m_seconds(secondsSince1970) {}
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(m_seconds.load()); }
    void set(qint64 secondsSince1970) { m_seconds.store(secondsSince1970); }

private:
    std::atomic<qint64> m_seconds;
};

// A library folder in a temporary directory; with `withDatabase` it holds a new, current
// mainlib.db made by the creation script.
class TemporaryLibrary
{
public:
    explicit TemporaryLibrary(bool withDatabase = true);
    bool isValid() const { return m_dir.isValid(); }
    QString folder() const { return m_dir.path(); }
    QString databasePath() const;
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};

// Runs statements on a private connection to a database file (test set-up and checks).
bool runSql(const QString &databasePath, const QString &script);
// The first column of every row of a query, as text.
QStringList queryColumn(const QString &databasePath, const QString &sql);
// The cloud record names of queued records, in order.
QStringList recordNames(const QList<QMRDBBaseData::Ptr> &records);
// Counts the posts of a notification on the default centre while it lives.
class NotificationCounter
{
public:
    explicit NotificationCounter(const QString &name);
    ~NotificationCounter();
    int count() const { return m_count; }

private:
    quint64 m_token = 0;
    int m_count = 0;
};

} // namespace velto::test
