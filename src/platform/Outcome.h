#pragma once

#include <QString>

namespace velto::platform {

// The result of an operation that yields nothing but may fail: success, or a failure with a text
// that says what went wrong (for logs and alerts).
class Outcome
{
public:
    static Outcome success() { return Outcome(); }
    static Outcome failure(const QString &error)
    {
        Outcome outcome;
        outcome.m_error = error.isEmpty() ? QStringLiteral("unknown error") : error;
        return outcome;
    }

    bool ok() const { return m_error.isEmpty(); }
    explicit operator bool() const { return ok(); }
    // Empty on success.
    const QString &error() const { return m_error; }

private:
    QString m_error;
};

} // namespace velto::platform
