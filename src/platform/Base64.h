#pragma once

#include <QByteArray>

#include <optional>

namespace velto::platform {

// Base64 (RFC 4648, standard alphabet, "=" padding) through libcrypto.
//
// Threading: stateless; callable from any thread.
class Base64
{
public:
    enum class Lines {
        None,               // one unbroken line
        SixtyFourCharacters // lines of 64 characters separated by CR LF, none after the last
    };
    enum class Decoding {
        Strict,                 // only the alphabet and final padding
        IgnoreLineBreaks,       // CR and LF anywhere are skipped
        IgnoreUnknownCharacters // every character outside the alphabet and "=" is skipped
    };

    static QByteArray encode(const QByteArray &data, Lines lines = Lines::None);
    // The decoded bytes, or nothing when the text (after skipping what the mode allows) is not
    // Base64: a character outside the alphabet, a length that is not a multiple of 4, or "="
    // anywhere but in the last two places.
    static std::optional<QByteArray> decode(const QByteArray &text, Decoding decoding = Decoding::IgnoreLineBreaks);
};

} // namespace velto::platform
