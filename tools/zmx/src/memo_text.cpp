/*
 * Converts a camera memo between its stored bytes and UTF-8, in both directions. MemoToUtf8
 * chooses a decoder by the encoding number: 3 reads little-endian UTF-16 and 2 goes through iconv
 * from ISO-2022-JP. Any other number, or a failed decode, falls back to Bytes, which keeps
 * sequences that pass the UTF-8 check and reads every other byte as Latin-1. MemoFromUtf8 checks
 * the text, then keeps pure ASCII as it stands, or else stores it as NUL-terminated little-endian
 * UTF-16 under encoding 3. Utf8SequenceLength is the one check that Bytes, MemoFromUtf8 and
 * Utf8Characters all share.
 */
#include "zmxcli/memo_text.h"

#include <iconv.h>

#include <cstring>
#include <vector>

namespace zq::zmxcli {
namespace {

// Chooses 1 to 4 bytes by the range of the code point. For example, U+00E9 becomes 0xC3 0xA9.
// Bytes passes single byte values here, and Utf16 passes units or joined surrogate pairs.
void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (cp >> 18));
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}


// The memo ends at its first NUL, or at size when there is none. A byte that starts no accepted
// sequence is read as Latin-1, so a lone 0xE9 comes out as 0xC3 0xA9.
std::string Bytes(const char* raw, size_t size) {
    const size_t n = strnlen(raw, size);
    const std::string in(raw, n);
    std::string out;
    for (size_t i = 0; i < in.size();) {
        if (const size_t k = Utf8SequenceLength(in, i)) {
            out.append(in, i, k);
            i += k;
        } else {
            AppendUtf8(static_cast<unsigned char>(in[i]), &out);
            ++i;
        }
    }
    return out;
}

// Reads units low byte first. A zero unit ends the text, and an odd last byte is ignored. On
// false, out may already hold part of the text.
bool Utf16(const char* raw, size_t size, std::string* out) {
    const auto* b = reinterpret_cast<const unsigned char*>(raw);
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint32_t unit = static_cast<uint32_t>(b[i] | (b[i + 1] << 8));
        if (unit == 0) return true;
        if (unit >= 0xD800 && unit < 0xDC00) {
            // The low unit needs bytes i+2 and i+3, so both must lie below size.
            if (i + 3 >= size) return false;
            const uint32_t low = static_cast<uint32_t>(b[i + 2] | (b[i + 3] << 8));
            if (low < 0xDC00 || low >= 0xE000) return false;
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            return false;
        }
        AppendUtf8(unit, out);
    }
    return true;
}

bool Jis(const char* raw, size_t size, std::string* out) {
    iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in(raw, strnlen(raw, size));
    // If the output runs out of room, or the input holds an invalid or incomplete sequence, iconv
    // returns -1 and the caller falls back to Bytes.
    std::vector<char> buf(in.size() * 4 + 16);
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // The descriptor is closed before the result is checked, so it is released on both paths.
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return false;
    out->assign(buf.data(), buf.size() - dstLeft);
    return true;
}

}  // namespace

std::string MemoToUtf8(uint16_t encoding, const char* raw, size_t size) {
    std::string out;
    if (encoding == 3 && Utf16(raw, size, &out)) return out;
    out.clear();
    if (encoding == 2 && Jis(raw, size, &out)) return out;
    return Bytes(raw, size);
}

bool MemoFromUtf8(const std::string& text, MemoBytes* memo) {
    *memo = {};
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        const size_t k = Utf8SequenceLength(text, i);
        if (k == 0) return false;
        const auto* b = reinterpret_cast<const unsigned char*>(text.data() + i);
        // The lead byte keeps 7, 5, 4 or 3 payload bits by length, and each following byte adds 6.
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        uint32_t cp = k == 1 ? b[0] : k == 2 ? b[0] & 0x1F : k == 3 ? b[0] & 0x0F : b[0] & 0x07;
        for (size_t j = 1; j < k; ++j) cp = (cp << 6) | (b[j] & 0x3F);
        // Overlong forms, surrogates and points past U+10FFFF are no text.
        constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by the sequence length. For example, E0 80 80 decodes to 0, which is
        // below 0x800, so it is refused.
        if (cp < kLeast[k] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return false;
        points.push_back(cp);
        i += k;
    }
    // One byte per code point means pure ASCII. The bytes are kept as given, with no terminator,
    // and units equals the byte count.
    if (text.size() == points.size()) {
        memo->bytes = text;
        memo->units = text.size();
        return true;
    }
    memo->encoding = 3;
    auto unit = [memo](uint32_t u) {
        memo->bytes += static_cast<char>(u & 0xFF);
        memo->bytes += static_cast<char>(u >> 8);
        ++memo->units;
    };
    for (const uint32_t cp : points) {
        if (cp >= 0x10000) {
            // For example, U+1F600 is split into the units 0xD83D and 0xDE00.
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    // A zero unit ends the UTF-16 text. It is not counted in units.
    memo->bytes.append(2, '\0');
    return true;
}

// Returns 0 when the lead byte is a continuation byte, C0, C1 or above F4, when the sequence runs
// past the end, or when a following byte is not of the form 10xxxxxx. Overlong 3- and 4-byte forms
// and surrogates pass here, and MemoFromUtf8 refuses them after decoding.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
    const unsigned char u = static_cast<unsigned char>(s[i]);
    const size_t n = u < 0x80 ? 1 : u >= 0xF0 && u <= 0xF4 ? 4 : u >= 0xE0 && u < 0xF0 ? 3 : u >= 0xC2 && u < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// Each byte that starts no accepted sequence counts as one character, so "a\xE9" counts 2.
size_t Utf8Characters(const std::string& text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++n) {
        const size_t k = Utf8SequenceLength(text, i);
        i += k ? k : 1;
    }
    return n;
}

}  // namespace zq::zmxcli
