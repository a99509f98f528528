#pragma once

#include "platform/Outcome.h"
#include "platform/TimerDriver.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>

namespace velto::platform {

// The user's settings store: typed values under string keys, kept in a JSON file (by default
// "defaults.json" in the user's config folder) that is always replaced whole, atomically.
//
// Values are bool, 64-bit integer, double, string, bytes, date, and lists and maps of these. The
// typed reads answer the type's empty value (false, 0, 0.0, empty string/list/map/bytes, invalid
// date) for a missing key and for a value of another kind; numbers convert among bool, integer and
// double, and a string holding a number reads as that number, the way settings written by hand or
// by an older version still read.
//
// Saving: with automatic saving on (the default) every write saves the file before it returns;
// with it off, writes are saved about a second later on the timer driver (and by save(), and when
// the store is destroyed), so a burst of writes costs one file write.
//
// Threading: every member may be called from any thread; reads and writes are serialised by one
// lock. The deferred save runs on the timer driver's thread.
class UserDefaults
{
public:
    explicit UserDefaults(const QString &filePath, TimerDriver &driver = TimerDriver::mainLoop());
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The application's store. It is made on first use from standardFilePath(), unless
    // setStandard() installed another one before. A replaced store stays alive (references
    // standard() gave out remain valid), but those who hold one keep reading the old store:
    // replace it at start-up, or in tests.
    static UserDefaults &standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);
    static QString standardFilePath();
    // A store in a fresh temporary folder that is removed with the store; for tests.
    static std::unique_ptr<UserDefaults> createTemporary(TimerDriver &driver = TimerDriver::mainLoop());

    QString filePath() const;
    // Why the file could not be read when the store was made (empty when it could, or was missing).
    // A file that is not a regular file (a folder, a device, a pipe), is larger than
    // kMaxFileBytes, or does not hold a store is moved aside as "<file>.unreadable" (or
    // "<file>.unreadable-2" and so on when that name is taken), never read past the size limit,
    // and the store starts empty.
    QString loadError() const;
    // Where the unreadable file was kept (empty when nothing was kept).
    QString keptCopyPath() const;

    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    bool contains(const QString &key) const;
    // The stored value as it is (an invalid QVariant when missing).
    QVariant value(const QString &key) const;
    QStringList keys() const;
    QVariantMap dictionaryRepresentation() const;

    bool boolValue(const QString &key) const;
    qint64 intValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    QString stringValue(const QString &key) const;
    QVariantList listValue(const QString &key) const;
    QVariantMap mapValue(const QString &key) const;
    QByteArray bytesValue(const QString &key) const;
    QDateTime dateValue(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setList(const QString &key, const QVariantList &value);
    void setMap(const QString &key, const QVariantMap &value);
    void setBytes(const QString &key, const QByteArray &value);
    void setDate(const QString &key, const QDateTime &value);
    // Stores any supported value (integers of every width, QStringList and the kinds above);
    // answers false and stores nothing for another kind, also one nested in a list or map.
    // An invalid QVariant removes the key.
    bool setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    bool autoSave() const;
    void setAutoSave(bool on);
    // Writes the file now if anything changed since the last save.
    Outcome save();

private:
    struct Data;
    void changed();

    std::shared_ptr<Data> m_d;
};

} // namespace velto::platform
