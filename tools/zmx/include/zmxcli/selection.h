#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// File selections of the command line: "all", "N", "N-M", "N,M,..." and any
// mix of them over one or more arguments ("1-3,7 9").
namespace zq::zmxcli {

struct Selection {
    bool all = false;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // inclusive, first <= second
};

// Syntax only, before the camera is asked: false and a message for an empty
// selection, a number that is 0, above 65535 or not a number, or a range
// that runs backwards.
bool ParseSelection(const std::vector<std::string>& args, Selection* sel, std::string* error);

// The file numbers in ascending order without repeats, checked against the
// camera's file count: false and a message naming the first number that
// does not exist. "all" of an empty memory is an empty list.
bool ResolveSelection(const Selection& sel, uint32_t total, std::vector<uint16_t>* numbers,
                      std::string* error);

}  // namespace zq::zmxcli
