#pragma once

#include <cctype>
#include <cstdint>
#include <string>

// Small text helpers shared by the settings sources.
namespace zq::settings {

inline std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

inline bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

inline bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// Leading decimal digits as an unsigned number, saturating at limit so that
// a long digit run never wraps round to a small, valid-looking value.
inline uint32_t LeadingDigits(const std::string& s, size_t from, uint32_t limit) {
    uint64_t v = 0;
    for (size_t i = from; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        v = v * 10 + static_cast<uint64_t>(s[i] - '0');
        if (v > limit) return limit;
    }
    return static_cast<uint32_t>(v);
}

// Blanks, optional sign, leading digits; none read as 0.
inline int LeadingInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    int64_t v = LeadingDigits(s, i, 0x7fffffffu);
    return static_cast<int>(neg ? -v : v);
}

}  // namespace zq::settings
