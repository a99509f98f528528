#pragma once

#include <QString>

namespace velto::platform {

// The outcome of one SQLite call: success, or failure with the message SQLite (or the wrapper)
// gave. Converts to true on success, so callers can write `if (!db.executeUpdate(...))`.
struct SqliteStatus {
    bool ok = true;
    QString error;

    static SqliteStatus success() { return {}; }
    static SqliteStatus failure(const QString &message) { return {false, message}; }
    explicit operator bool() const { return ok; }
};

} // namespace velto::platform
