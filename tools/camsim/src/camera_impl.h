#pragma once

// The camera's state and the handlers of its commands, shared by the files
// of the engine: camera.cpp (set-up and the line), commands.cpp (items,
// file index, memories), transfers.cpp (files, play, record), drive.cpp
// (the ZM-70's external drive).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "camsim/camsim.h"
#include "line.h"
#include "store.h"

namespace zq::camsim {

using Bytes = std::vector<uint8_t>;

enum ModelBit : uint8_t { kZ1 = 1, kZ2 = 2, kZ50 = 4, kZ70 = 8, kAll = 15 };

struct ModelSpec {
    Model model;
    const char* name;
    uint8_t type;
    uint8_t bit;
    int defaultVariant;
    int memories;
    uint32_t internalKb;
    uint32_t cardKb;
    uint32_t maxFiles;
};

const ModelSpec& Spec(Model m);

// Plain one-byte settings items: who knows them, who may set them, which
// values they take.
struct ItemSpec {
    uint8_t item;
    uint8_t getModels;
    uint8_t setModels;
    bool notFirstZm1;
    uint8_t initial;
    std::vector<uint8_t> allowed;  // empty: any value
};

const std::vector<ItemSpec>& PlainItems();

inline uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
inline bool FromBcd(uint8_t b, int* v) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
    *v = (b >> 4) * 10 + (b & 0x0F);
    return true;
}
inline uint16_t Le16(const Bytes& d, size_t at) { return at + 2 <= d.size() ? uint16_t(d[at] | d[at + 1] << 8) : 0; }
inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint64_t v) {
    const uint32_t x = static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(x >> (8 * i)));
}

int DaysInMonth(int year, int month);
std::chrono::sys_seconds ToSys(const DateTime& d);
DateTime FromSys(std::chrono::sys_seconds s);

struct Camera::Impl {
    CameraOptions opt;
    const ModelSpec* spec = nullptr;
    uint8_t identity[4] = {};
    std::vector<Memory> mem;
    int cur = 0;
    uint8_t items[256] = {};
    std::chrono::seconds clockOffset{0};
    std::string owner = std::string(20, ' ');
    uint8_t opState = 0;
    uint8_t recordParam[3] = {0, 1, 2};  // third, first, second as they travel
    uint8_t lastExtended = 0;
    bool erasePrepared = false;
    bool formatPrepared = false;
    bool lastQueryUndated = false;
    uint32_t recordSeed = 1000;
    Counters counters;
    // Held while a command is served, so that the accessors can look at the
    // files between commands while Run goes on.
    mutable std::mutex state;
    std::function<void(const std::string&)> trace;
    std::vector<uint32_t> faultUses;

    CameraLine* line = nullptr;
    Frame lastCommand;  // last frame of the last complete command, to spot repetitions
    bool haveLastCommand = false;
    bool longForm = false;  // form of the command being served; the reply uses the same

    bool firstZm1() const { return spec->model == Model::ZM1 && identity[1] == 0; }
    bool is(uint8_t bits) const { return (spec->bit & bits) != 0; }
    Memory& Cur() { return mem[cur]; }
    StoredFile* FileAt(Memory& m, uint32_t n) { return (n >= 1 && n <= m.files.size()) ? &m.files[n - 1] : nullptr; }
    std::chrono::sys_seconds Now() const {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + clockOffset;
    }
    void Note(const std::string& s) {
        if (trace) trace("CAM    " + s);
    }

    // Line level.
    Frame Slice(uint8_t cmd, const Bytes& data, size_t i) const;
    size_t FrameCount(const Bytes& data) const;
    bool RepeatsLastCommand(const Frame& f) const {
        return haveLastCommand && f.command == lastCommand.command && f.sequence == lastCommand.sequence &&
               f.data == lastCommand.data;
    }
    bool SendMessage(uint8_t cmd, const Bytes& data);
    enum class Stream { Done, Cancelled, Failed };
    Stream SendData(const Bytes& data);
    Stream ReceiveData(uint32_t size, Bytes* out);
    bool WaitWorking(uint32_t ms, bool* cancelled);
    bool ProgressWork(uint8_t cmd, uint32_t ms, bool* cancelled);
    void ReceiveCommand(const Frame& first);
    void Serve(uint8_t cmd, const Bytes& data);

    // Replies.
    void Reply(uint8_t cmd, Bytes data) { SendMessage(cmd, data); }
    void Status(uint8_t cmd, uint8_t status, uint8_t extended = kExtNone) {
        if (status == kExtended) lastExtended = extended;
        Reply(cmd, {status, 0});
    }
    bool InjectedFault(uint8_t cmd);
    void Persist(const std::string& problem) {
        if (!problem.empty()) Note("persist: " + problem);
    }

    // Commands.
    void Identify(uint8_t cmd);
    void Speed(const Bytes& d);
    void SetItem(const Bytes& d);
    void GetItem(const Bytes& d);
    void MemoryItem(bool set, const Bytes& d);
    void FileQuery(const Bytes& d);
    void Step(uint8_t cmd);
    void SetCurrent(const Bytes& d);
    void Erase(const Bytes& d);
    void WriteMemo(const Bytes& d);
    void Format();
    void Copy(const Bytes& d);
    void SendFile(uint8_t cmd, const Bytes& d);
    bool Stores(FileKind kind) const;
    void TakeFile(uint8_t cmd, const Bytes& d);
    void Play(const Bytes& d);
    void Record(const Bytes& d);
    void Drive(const Bytes& d);
    void Directory(const Bytes& d);
    void PathFile(const Bytes& d);

    // The FAT view of the external drive.
    struct Node {
        std::string name;
        uint8_t attr;
        DateTime date;
        uint32_t size;
        const StoredFile* file;
    };
    bool Resolve(const std::string& path, int* drive, std::vector<std::string>* parts);
    bool List(int drive, const std::vector<std::string>& dir, std::vector<Node>* out);
};

}  // namespace zq::camsim
