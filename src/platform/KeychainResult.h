#pragma once

#include <QString>

namespace velto::platform {

// The outcome of one keychain call. `secret` is filled only by a successful read.
struct KeychainResult {
    enum class Error {
        None,
        NotFound,        // no password is stored for that service and account
        NoSecretService, // no keyring runs: nothing was read or stored
        AccessDenied,    // the keyring is locked or the user refused
        Failed,          // anything else; `message` says what
    };

    Error error = Error::None;
    QString message;
    QString secret;

    bool ok() const { return error == Error::None; }
    explicit operator bool() const { return ok(); }

    static KeychainResult success(const QString &secret = {}) { return {Error::None, {}, secret}; }
    static KeychainResult failure(Error error, const QString &message) { return {error, message, {}}; }
};

} // namespace velto::platform
