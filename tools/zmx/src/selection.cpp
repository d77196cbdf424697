/*
 * Parses the file selection given on the command line into ranges, then turns it into file numbers
 * once the memory's file count is known. ParseSelection accepts "all", single numbers and N-M
 * ranges, and each argument may list several of them separated by commas. ResolveSelection refuses
 * the whole selection if any range passes the total. It then marks the chosen numbers and returns
 * them ascending and without duplicates.
 */
#include "zmxcli/selection.h"

#include <algorithm>
#include <cctype>

namespace zq::zmxcli {
namespace {

bool ParseNumber(const std::string& text, uint32_t* n) {
    // Accepts only 1 to 5 decimal digits with a value from 1 to 65535, so "0", "+3" and "70000"
    // fail.
    if (text.empty() || text.size() > 5) return false;
    uint32_t v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v == 0 || v > 65535) return false;
    *n = v;
    return true;
}

// Empty parts are kept, so "3,,5" yields an empty part that fails later, and "" yields one empty
// part.
std::vector<std::string> SplitCommas(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = s.find(',', start);
        parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

}  // namespace

bool ParseSelection(const std::vector<std::string>& args, Selection* sel, std::string* error) {
    *sel = Selection{};
    if (args.empty()) {
        *error = "no files selected (give all, N, N-M or N,M,...)";
        return false;
    }
    for (const std::string& arg : args) {
        for (const std::string& part : SplitCommas(arg)) {
            if (part == "all") {
                sel->all = true;
                continue;
            }
            // The first dash splits the part. "5-" and "-5" leave one side empty, and "1-2-3"
            // leaves "2-3" on the right, so all three fail.
            size_t dash = part.find('-');
            uint32_t first = 0;
            uint32_t last = 0;
            bool ok = dash == std::string::npos
                          ? ParseNumber(part, &first) && (last = first, true)
                          : ParseNumber(part.substr(0, dash), &first) && ParseNumber(part.substr(dash + 1), &last);
            if (!ok) {
                *error = "'" + part + "' is not a file number (1 to 65535), a range N-M or all";
                return false;
            }
            if (first > last) {
                *error = "range '" + part + "' runs backwards";
                return false;
            }
            // Ranges are stored as given; overlaps and repeats are merged later, when the numbers
            // are marked.
            sel->ranges.emplace_back(first, last);
        }
    }
    return true;
}

bool ResolveSelection(const Selection& sel, uint32_t total, std::vector<uint16_t>* numbers,
                      std::string* error) {
    numbers->clear();
    for (const auto& [first, last] : sel.ranges) {
        if (last > total) {
            // Names the first missing number. With 10 files, 8-12 reports file 11 and 15-20
            // reports file 15.
            const uint32_t missing = std::max(first, total + 1);
            *error = "file " + std::to_string(missing) + " does not exist (the memory holds " +
                     std::to_string(total) + (total == 1 ? " file)" : " files)");
            return false;
        }
    }
    // "all" marks every number in advance. Slot 0 stays unused. With 0 files, even "all" gives an
    // empty list and true.
    std::vector<bool> chosen(total + 1, sel.all);
    for (const auto& [first, last] : sel.ranges)
        for (uint32_t n = first; n <= last; ++n) chosen[n] = true;
    for (uint32_t n = 1; n <= total; ++n)
        if (chosen[n]) numbers->push_back(static_cast<uint16_t>(n));
    return true;
}

}  // namespace zq::zmxcli
