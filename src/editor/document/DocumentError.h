#pragma once

#include <QString>

// An error of a document operation: a domain, a code and the text the user is shown.
struct DocumentError
{
    QString domain;
    int code = 0;
    QString localizedDescription;

    static constexpr const char *kCocoaErrorDomain = "NSCocoaErrorDomain";
    static constexpr int kFileReadCorruptFileError = 259;
    static constexpr int kUserCancelledError = 3072;

    // Domain NSCocoaErrorDomain with the code and the localised text of `key`.
    static DocumentError cocoa(int code, const char *key);
    static DocumentError cocoa(int code, const QString &text);
    // "Can't open this file!" / "Can't save this file!" (259).
    static DocumentError cannotOpen();
    static DocumentError cannotSave();
};
