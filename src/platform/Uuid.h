#pragma once

#include <QString>

namespace velto::platform {

// Random (version 4, RFC 4122) UUIDs from libcrypto's random generator.
//
// Threading: callable from any thread.
class Uuid
{
public:
    // Upper-case hexadecimal with hyphens: "8-4-4-4-12" digits, e.g.
    // "1B4E28BA-2FA1-41D2-883F-0016D3CCA427".
    static QString randomString();
};

} // namespace velto::platform
