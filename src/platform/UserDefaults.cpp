/*
 * Keeps typed settings in a map guarded by one mutex and mirrors them to a JSON file. A write
 * passes through normalised() and goes into the map under the lock; changed() then marks the store
 * dirty and either saves at once or schedules one deferred save. Saving turns the map into tagged
 * JSON with toJson(); loading, done once in the constructor, reverses it with fromJson() and moves
 * an unreadable file aside. The mutex is not recursive, so code that holds it must not call a
 * member that locks.
 */
#include "platform/UserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::platform {

namespace {

// load() accepts only this number; a file with another one, or with none (read as 0), is moved
// aside. Changing it sets existing files aside unless load() also learns their layout.
constexpr int kFileFormat = 1;
// With automatic saving off, changes are written this long after the first unsaved one.
constexpr qint64 kDeferredSaveDelayMs = 1000;

// Values are held normalised: integers as qint64, string lists as lists, float as double.
std::optional<QVariant> normalised(const QVariant &value)
{
    // The result has one of eight kinds, and toJson(), numberOf() and the typed reads test for
    // just these. A new kind needs a case here, in toJson() and in fromJson().
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Larger values are refused rather than wrapped to negative ones: 9223372036854775807 is
        // stored, 9223372036854775808 is not.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(value.toLongLong());
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? std::optional<QVariant>(value) : std::nullopt;
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &text : value.toStringList())
            list.append(text);
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &item : value.toList()) {
            // One unsupported item, at any depth, refuses the whole list, so a container is never
            // stored with parts missing.
            const auto normalisedItem = normalised(item);
            if (!normalisedItem)
                return std::nullopt;
            list.append(*normalisedItem);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            const auto normalisedItem = normalised(it.value());
            if (!normalisedItem)
                return std::nullopt;
            map.insert(it.key(), *normalisedItem);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// On disk every value is a one-entry object naming its kind ({"int": 5}, {"bytes": "<base64>"}),
// so 64-bit integers, doubles, bytes and dates come back as the kind they were stored as.
QJsonValue toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{"bool", value.toBool()}};
    case QMetaType::LongLong:
        return QJsonObject{{"int", value.toLongLong()}};
    case QMetaType::Double: {
        const double number = value.toDouble();
        // JSON has no infinities or NaN; those are kept as text.
        if (std::isfinite(number))
            return QJsonObject{{"double", number}};
        return QJsonObject{{"double", QString::number(number)}};
    }
    case QMetaType::QString:
        return QJsonObject{{"string", value.toString()}};
    case QMetaType::QByteArray:
        return QJsonObject{{"bytes", QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        // The instant is kept to the millisecond but not its time zone: after a reload the date
        // comes back in UTC.
        return QJsonObject{{"date", value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(toJson(item));
        return QJsonObject{{"list", array}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return QJsonObject{{"map", object}};
    }
    default:
        return QJsonValue();
    }
}

// The inverse of toJson(). The entry must be an object with exactly one member whose type fits its
// tag: {"int": 5} gives a qint64 5, while a bare 5 or {"int": "5"} gives nothing. A failed item
// fails its whole list or map.
std::optional<QVariant> fromJson(const QJsonValue &json)
{
    const QJsonObject tagged = json.toObject();
    if (tagged.size() != 1)
        return std::nullopt;
    const QString kind = tagged.begin().key();
    const QJsonValue inner = tagged.begin().value();
    if (kind == "bool" && inner.isBool())
        return QVariant(inner.toBool());
    // QJsonValue has one number type, so isDouble() holds for integers too; toInteger() avoids the
    // rounding a double brings beyond 2^53.
    if (kind == "int" && inner.isDouble())
        return QVariant(inner.toInteger());
    // The tag brings a 5.0 that was written as plain 5 back as a double. Text is how toJson()
    // writes infinities and NaN.
    if (kind == "double" && (inner.isDouble() || inner.isString()))
        return QVariant(inner.isDouble() ? inner.toDouble() : inner.toString().toDouble());
    if (kind == "string" && inner.isString())
        return QVariant(inner.toString());
    if (kind == "bytes" && inner.isString()) {
        // Strict decoding makes damaged text fail instead of skipping the bad characters and
        // yielding different bytes.
        const auto decoded = QByteArray::fromBase64Encoding(inner.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional<QVariant>(QVariant(*decoded)) : std::nullopt;
    }
    if (kind == "date" && inner.isString()) {
        const QDateTime date = QDateTime::fromString(inner.toString(), Qt::ISODateWithMs);
        return date.isValid() ? std::optional<QVariant>(QVariant(date)) : std::nullopt;
    }
    if (kind == "list" && inner.isArray()) {
        QVariantList list;
        for (const QJsonValue &item : inner.toArray()) {
            const auto value = fromJson(item);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        return QVariant(list);
    }
    if (kind == "map" && inner.isObject()) {
        QVariantMap map;
        const QJsonObject object = inner.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const auto value = fromJson(it.value());
            if (!value)
                return std::nullopt;
            map.insert(it.key(), *value);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// Shared by boolValue(), intValue() and doubleValue(), which turn an empty result into 0. Text
// must be a number as a whole, apart from surrounding blanks: " 2.5 " gives 2.5, "2.5 px" gives
// nothing.
std::optional<double> numberOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return double(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// Held by a shared pointer so that a deferred save can refer to it weakly and notice when the
// store is gone. The mutex guards the values and flags; filePath is set only in the constructor,
// which is why filePath() reads it without locking.
struct UserDefaults::Data
{
    mutable QMutex mutex;
    QString filePath;
    QString loadError;
    QString keptCopyPath;
    TimerDriver *driver = nullptr;
    QVariantMap values;
    bool autoSave = true;
    bool dirty = false;
    bool saveScheduled = false;
    std::unique_ptr<QTemporaryDir> temporaryFolder;

    // Called from the constructor, before another thread can know the store, hence without the
    // lock.
    void load();
    // The caller must hold the mutex.
    Outcome saveLocked();
};

namespace {

// The file's bytes, at most limit + 1 of them; the reason when it cannot be read as a regular file.
// The file is opened without blocking, so a pipe or device in its place is refused at once.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit, QString *problem)
{
    // *problem must be empty on entry, because the code after the read loop takes an empty text as
    // success.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    struct stat status = {};
    std::optional<QByteArray> bytes;
    // The checks use the open descriptor rather than the path, so they describe the very file that
    // is read, even if the path is replaced in between.
    if (::fstat(fd, &status) != 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
    } else if (S_ISDIR(status.st_mode)) {
        *problem = QStringLiteral("it is a folder");
    } else if (!S_ISREG(status.st_mode)) {
        *problem = QStringLiteral("it is not a regular file");
    } else if (status.st_size > limit) {
        *problem = QStringLiteral("it is larger than %1 bytes").arg(limit);
    } else {
        QByteArray data;
        char chunk[65536];
        // The file can grow after fstat(), so the size is checked again. The loop goes on at
        // exactly the limit: for 4194304 bytes, 64 full chunks reach it, and one more read tells
        // the end of the file (accepted) from further data (refused).
        while (data.size() <= limit) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                *problem = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (got == 0)
                break;
            data.append(chunk, qsizetype(got));
        }
        if (problem->isEmpty() && data.size() > limit)
            *problem = QStringLiteral("it is larger than %1 bytes").arg(limit);
        if (problem->isEmpty())
            bytes = data;
    }
    ::close(fd);
    return bytes;
}

// Moves the entry (a file, a folder, a link) to the first free "<path>.unreadable[-N]" name.
QString moveAside(const QString &path)
{
    // With "defaults.json.unreadable" taken, the second round tries "defaults.json.unreadable-2".
    // After 1000 taken names the result is empty.
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = path + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        const QFileInfo info(candidate);
        // rename() would silently replace an existing file. isSymLink() also catches a link whose
        // target is missing, for which exists() is false.
        if (info.exists() || info.isSymLink())
            continue;
        // The new name is in the same folder, so the contents need not be copied. A failed rename
        // ends the search with an empty string.
        return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(candidate).constData()) == 0 ? candidate
                                                                                                              : QString();
    }
    return {};
}

} // namespace

void UserDefaults::Data::load()
{
    // A missing file is a normal first start, not an error. A link whose target is missing goes
    // on, fails to open and is moved aside.
    const QFileInfo info(filePath);
    if (!info.exists() && !info.isSymLink())
        return;
    QString problem;
    const std::optional<QByteArray> bytes = readRegularFile(filePath, kMaxFileBytes, &problem);
    QJsonDocument document;
    // Without bytes, problem already holds the reason. JSON that is not an object at the top gives
    // an empty object(), so its format reads as 0 and is refused.
    if (bytes) {
        QJsonParseError parseError;
        document = QJsonDocument::fromJson(*bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            problem = parseError.errorString();
        else if (document.object().value("format").toInt() != kFileFormat)
            problem = QStringLiteral("unknown format");
    }
    if (problem.isEmpty()) {
        const QJsonObject stored = document.object().value("values").toObject();
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            // A damaged entry is dropped; the others stay usable.
            if (const auto value = fromJson(it.value()))
                values.insert(it.key(), *value);
            else
                qWarning() << "UserDefaults: unreadable value for" << it.key() << "in" << filePath;
        }
        return;
    }
    loadError = QStringLiteral("%1: %2").arg(filePath, problem);
    qWarning() << "UserDefaults: cannot read" << loadError;
    // The next save replaces the file; what was there is moved aside (not copied: it may be a
    // device or a folder) for the user to recover.
    keptCopyPath = moveAside(filePath);
}

Outcome UserDefaults::Data::saveLocked()
{
    if (!dirty)
        return Outcome::success();
    QJsonObject stored;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        stored.insert(it.key(), toJson(it.value()));
    const QJsonObject root{{"format", kFileFormat}, {"values", stored}};

    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return Outcome::failure(QStringLiteral("%1: %2").arg(filePath, file.errorString()));
    // The data goes to a temporary file that commit() renames over the target. QSaveFile remembers
    // a failed write and makes commit() fail, which leaves the previous file in place.
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return Outcome::failure(QStringLiteral("%1: %2").arg(filePath, file.errorString()));
    // The failure returns above leave dirty set, so the next change, save() or the destructor
    // tries again.
    dirty = false;
    return Outcome::success();
}

UserDefaults::UserDefaults(const QString &filePath, TimerDriver &driver)
    : m_d(std::make_shared<Data>())
{
    m_d->filePath = filePath;
    m_d->driver = &driver;
    m_d->load();
}

UserDefaults::~UserDefaults()
{
    // Last chance to write changes still waiting for a deferred save. The lock ends with this
    // body, before m_d lets go of the mutex.
    QMutexLocker lock(&m_d->mutex);
    if (const Outcome outcome = m_d->saveLocked(); !outcome)
        qWarning() << "UserDefaults: cannot save" << outcome.error();
}

namespace {

QMutex standardMutex;
std::shared_ptr<UserDefaults> standardDefaults;

} // namespace

UserDefaults &UserDefaults::standard()
{
    // Held across the construction, so threads that arrive together share one store and the file
    // is loaded once.
    QMutexLocker lock(&standardMutex);
    if (!standardDefaults)
        standardDefaults = std::make_shared<UserDefaults>(standardFilePath());
    return *standardDefaults;
}

// Passing null makes the next standard() call build a new store from standardFilePath().
void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults)
{
    QMutexLocker lock(&standardMutex);
    // References standard() gave out stay valid: objects made once per process (the shared
    // preferences) keep the one they were made with. A replaced store is therefore kept, never
    // destroyed, rather than left to the last owner of its shared pointer.
    static auto *replaced = new std::vector<std::shared_ptr<UserDefaults>>;
    if (standardDefaults)
        replaced->push_back(std::move(standardDefaults));
    standardDefaults = std::move(defaults);
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/defaults.json");
}

// The constructor finds no file in the new folder and starts empty without an error. The folder
// belongs to the data, not to the store object, so the destructor can still save into it before it
// is removed.
std::unique_ptr<UserDefaults> UserDefaults::createTemporary(TimerDriver &driver)
{
    auto folder = std::make_unique<QTemporaryDir>();
    auto defaults = std::make_unique<UserDefaults>(folder->filePath(QStringLiteral("defaults.json")), driver);
    defaults->m_d->temporaryFolder = std::move(folder);
    return defaults;
}

QString UserDefaults::filePath() const
{
    return m_d->filePath;
}

QString UserDefaults::loadError() const
{
    QMutexLocker lock(&m_d->mutex);
    return m_d->loadError;
}

QString UserDefaults::keptCopyPath() const
{
    QMutexLocker lock(&m_d->mutex);
    return m_d->keptCopyPath;
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_d->mutex);
    return m_d->values.contains(key);
}

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker lock(&m_d->mutex);
    return m_d->values.value(key);
}

QStringList UserDefaults::keys() const
{
    QMutexLocker lock(&m_d->mutex);
    return m_d->values.keys();
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_d->mutex);
    return m_d->values;
}

bool UserDefaults::boolValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QString) {
        // Words are tried first, in any letter case; other text is true when it reads as a nonzero
        // number. " YES " and "2" give true, "no" and "0" give false.
        const QString text = stored.toString().trimmed().toLower();
        if (text == QLatin1String("yes") || text == QLatin1String("true"))
            return true;
    }
    return numberOf(stored).value_or(0.0) != 0.0;
}

qint64 UserDefaults::intValue(const QString &key) const
{
    const QVariant stored = value(key);
    // Integers and whole-number text are read directly, since a double cannot hold every qint64:
    // 9007199254740993 would come back as 9007199254740992.
    if (stored.typeId() == QMetaType::LongLong)
        return stored.toLongLong();
    if (stored.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 number = stored.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    // Bools, doubles and text such as "3.7" arrive here. The final cast drops the fraction: 3.7
    // gives 3 and -3.7 gives -3.
    const double number = numberOf(stored).value_or(0.0);
    if (std::isnan(number))
        return 0;
    // Out-of-range doubles saturate instead of overflowing.
    if (number >= 9.2233720368547758e18)
        return std::numeric_limits<qint64>::max();
    // The upper limit above is 2^63, one more than the qint64 maximum, so equality has to saturate
    // there. This lower limit is exactly the minimum, so equality changes nothing.
    if (number <= -9.2233720368547758e18)
        return std::numeric_limits<qint64>::min();
    return qint64(number);
}

double UserDefaults::doubleValue(const QString &key) const
{
    return numberOf(value(key)).value_or(0.0);
}

QString UserDefaults::stringValue(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QString ? stored.toString() : QString();
}

QVariantList UserDefaults::listValue(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList();
}

QVariantMap UserDefaults::mapValue(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
}

QByteArray UserDefaults::bytesValue(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : QByteArray();
}

QDateTime UserDefaults::dateValue(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QDateTime ? stored.toDateTime() : QDateTime();
}

void UserDefaults::setBool(const QString &key, bool value) { setValue(key, value); }
void UserDefaults::setInt(const QString &key, qint64 value) { setValue(key, value); }
void UserDefaults::setDouble(const QString &key, double value) { setValue(key, value); }
void UserDefaults::setString(const QString &key, const QString &value) { setValue(key, value); }
void UserDefaults::setList(const QString &key, const QVariantList &value) { setValue(key, value); }
void UserDefaults::setMap(const QString &key, const QVariantMap &value) { setValue(key, value); }
void UserDefaults::setBytes(const QString &key, const QByteArray &value) { setValue(key, value); }

void UserDefaults::setDate(const QString &key, const QDateTime &value)
{
    // Passed on to setValue(), an invalid date would be refused and the old value would stay under
    // the key.
    if (value.isValid())
        setValue(key, value);
    else
        remove(key);
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return true;
    }
    const auto stored = normalised(value);
    if (!stored) {
        qWarning() << "UserDefaults: cannot store a value of type" << value.typeName() << "under" << key;
        return false;
    }
    {
        // The lock ends with this block because changed() takes it again. A write by another
        // thread in between is saved as well, since a save writes the whole map as it then stands.
        QMutexLocker lock(&m_d->mutex);
        m_d->values.insert(key, *stored);
    }
    changed();
    return true;
}

void UserDefaults::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_d->mutex);
        // A key that was not there causes no save.
        if (!m_d->values.remove(key))
            return;
    }
    changed();
}

bool UserDefaults::autoSave() const
{
    QMutexLocker lock(&m_d->mutex);
    return m_d->autoSave;
}

void UserDefaults::setAutoSave(bool on)
{
    QMutexLocker lock(&m_d->mutex);
    m_d->autoSave = on;
}

Outcome UserDefaults::save()
{
    QMutexLocker lock(&m_d->mutex);
    return m_d->saveLocked();
}

void UserDefaults::changed()
{
    QMutexLocker lock(&m_d->mutex);
    m_d->dirty = true;
    if (m_d->autoSave) {
        if (const Outcome outcome = m_d->saveLocked(); !outcome)
            qWarning() << "UserDefaults: cannot save" << outcome.error();
        return;
    }
    // The delay runs from the first unsaved change and is not restarted: writes at 0, 400 and 900
    // ms are saved together at about 1000 ms.
    if (m_d->saveScheduled)
        return;
    m_d->saveScheduled = true;
    // Weak, so a pending callback does not keep the data of a destroyed store alive; the
    // destructor has already tried to save it.
    const std::weak_ptr<Data> weakData = m_d;
    // Called with the mutex held, so a driver must not run the callback inside schedule(): the
    // callback locks the same mutex.
    m_d->driver->schedule(kDeferredSaveDelayMs, [weakData] {
        const std::shared_ptr<Data> data = weakData.lock();
        if (!data)
            return;
        QMutexLocker lock(&data->mutex);
        // Cleared whether or not the save succeeds, so the next change can schedule another
        // attempt.
        data->saveScheduled = false;
        if (const Outcome outcome = data->saveLocked(); !outcome)
            qWarning() << "UserDefaults: cannot save" << outcome.error();
    });
}

} // namespace velto::platform
