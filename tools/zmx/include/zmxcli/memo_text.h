#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Memo texts between the camera's encodings and the UTF-8 of the command
// line and the output.
namespace zq::zmxcli {

// The memo's bytes as the camera keeps them (raw, at most size bytes, ended
// by the first NUL, or for UNICODE by the first zero unit) in UTF-8, by the
// memo's encoding tag: 0 none and 1 ASCII (a byte that starts no UTF-8
// sequence is taken for the Latin-1 character it names), 2 JIS (ISO-2022-JP),
// 3 UNICODE (UTF-16, little-endian). Text that does not decode is kept
// byte for byte as with tag 0.
std::string MemoToUtf8(uint16_t encoding, const char* raw, size_t size);

// A memo to write, from UTF-8 text: ASCII text as itself (encoding 1), any
// other text as UTF-16 little-endian ended by a zero unit (encoding 3).
// units: characters of ASCII text, UTF-16 units of other text (a character
// beyond U+FFFF takes two). False when the text is not valid UTF-8.
struct MemoBytes {
    uint16_t encoding = 1;
    std::string bytes;
    size_t units = 0;
};
bool MemoFromUtf8(const std::string& text, MemoBytes* memo);

// Length of the valid UTF-8 sequence that starts at s[i]; 0 when none does.
size_t Utf8SequenceLength(const std::string& s, size_t i);

// Characters of UTF-8 text (code points; a byte that is no part of valid
// UTF-8 counts as one).
size_t Utf8Characters(const std::string& text);

}  // namespace zq::zmxcli
