#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <map>

#include "camjob/binding.h"

// An in-process camera behind the Zmx function table, for the client's own
// logic. One camera per test process; Reset() before each test.
namespace fake {

struct File {
    File() = default;
    File(std::string n, std::string d, std::string m = {}, uint16_t a = 0)
        : name(std::move(n)), data(std::move(d)), memo(std::move(m)), attribute(a) {}
    std::string name;
    std::string data;
    std::string memo;
    uint16_t attribute = 0;
};

struct Camera {
    uint8_t model = 7;     // identity byte 0
    uint8_t subModel = 0;  // identity byte 1
    uint16_t state = 2;    // operating state
    uint16_t current = 1;  // current file (0 reads as "no file")
    // Operations that fail, by name ("state", "setstate", "total", "current",
    // "memory", "size", "name", "setcurrent"), with their result.
    std::map<std::string, uint32_t> fail;
    std::vector<File> files;
    uint16_t memory = 0;
    uint32_t openResult = 0;
    // File number whose transfer fails, and with what.
    uint16_t failFile = 0;
    uint32_t failResult = 0;
    // As the camera server does: a 0xFEFF answer drops the session.
    bool dropOnExtendedError = false;
    // Progress steps reported per transfer.
    int steps = 4;
    // Called before each progress report (file number, step).
    std::function<void(uint16_t, int)> onStep;
    std::vector<std::string> calls;  // "open", "erase 3", "receive 2", ...
    bool open = false;
    ZmxDateTime clock{};
};

Camera& State();
void Reset();
zq::camjob::ZmxApi Api();

}  // namespace fake
