#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "camsim/camsim.h"
#include "content.h"
#include "line.h"
#include "platform/clock.h"
#include "store.h"

namespace zq::camsim {
namespace {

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

constexpr ModelSpec kModels[] = {
    {Model::ZM1, "ZM-1", 3, kZ1, 1, 1, 2048, 0, 99},
    {Model::ZM2, "ZM-2", 4, kZ2, 0, 1, 4096, 0, 255},
    {Model::ZM50, "ZM-50", 5, kZ50, 0, 2, 4096, 8192, 255},
    {Model::ZM70, "ZM-70", 7, kZ70, 0, 2, 8192, 32768, 999},
};

const ModelSpec& Spec(Model m) {
    for (const auto& s : kModels)
        if (s.model == m) return s;
    return kModels[3];
}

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

const std::vector<ItemSpec>& PlainItems() {
    static const std::vector<ItemSpec> kItems = {
        {0x01, kZ70, kZ70, false, 0, {0, 1}},
        {0x02, kZ1 | kZ2 | kZ50, kZ2 | kZ50, false, 1, {0, 1}},
        {0x03, kZ70, kZ70, false, 0, {}},
        {0x05, kZ70, kZ70, false, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0x06, kZ70, kZ70, false, 0, {}},
        {0x14, kAll, kAll, true, 1, {0, 1}},
        {0x15, kAll, kAll, true, 0, {0, 1}},
        {0x16, kZ70, kZ70, false, 0, {0, 1}},
        {0x17, kZ2 | kZ50, kZ2 | kZ50, false, 1, {0, 1}},
        {0x18, kZ70, kZ70, false, 0, {0, 1, 3}},
        {0x1B, kZ70, kZ70, false, 0, {}},
        {0x1C, kZ70, kZ70, false, 0, {0, 1, 2, 3, 6}},
        {0x1D, kZ70, kZ70, false, 0, {}},
    };
    return kItems;
}

uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
bool FromBcd(uint8_t b, int* v) {
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
    *v = (b >> 4) * 10 + (b & 0x0F);
    return true;
}

uint16_t Le16(const Bytes& d, size_t at) { return at + 2 <= d.size() ? uint16_t(d[at] | d[at + 1] << 8) : 0; }
void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint64_t v) {
    const uint32_t x = static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(x >> (8 * i)));
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::chrono::sys_seconds ToSys(const DateTime& d) {
    using namespace std::chrono;
    const sys_days days{year{d.year} / month{unsigned(d.month)} / day{unsigned(d.day)}};
    return days + hours{d.hour} + minutes{d.minute} + seconds{d.second};
}

DateTime FromSys(std::chrono::sys_seconds s) {
    using namespace std::chrono;
    const auto days = floor<std::chrono::days>(s);
    const year_month_day ymd{days};
    const hh_mm_ss hms{s - days};
    return DateTime{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(hms.hours().count()),
                    int(hms.minutes().count()), int(hms.seconds().count())};
}

constexpr uint8_t kFatReadOnly = 0x01, kFatVolume = 0x08, kFatDir = 0x10, kFatArchive = 0x20;

// FAT directory entry (32 bytes) of the 8.3 form; a volume label keeps its
// eleven characters whole.
Bytes FatEntry(const std::string& name83, uint8_t attr, const DateTime& d, uint32_t size) {
    Bytes e(32, 0);
    if (attr & kFatVolume) {
        std::string label = name83;
        label.resize(11, ' ');
        std::memcpy(&e[0], label.data(), 11);
        e[11] = attr;
        return e;
    }
    std::string base = name83, ext;
    const size_t dot = name83.find('.');
    if (dot != std::string::npos && name83 != "." && name83 != "..") {
        base = name83.substr(0, dot);
        ext = name83.substr(dot + 1);
    }
    base.resize(8, ' ');
    ext.resize(3, ' ');
    std::memcpy(&e[0], base.data(), 8);
    std::memcpy(&e[8], ext.data(), 3);
    e[11] = attr;
    const uint16_t time = uint16_t(d.hour << 11 | d.minute << 5 | d.second / 2);
    const uint16_t date = uint16_t(std::max(0, d.year - 1980) << 9 | d.month << 5 | d.day);
    e[22] = uint8_t(time);
    e[23] = uint8_t(time >> 8);
    e[24] = uint8_t(date);
    e[25] = uint8_t(date >> 8);
    for (int i = 0; i < 4; ++i) e[28 + i] = uint8_t(size >> (8 * i));
    return e;
}

}  // namespace

uint8_t ModelTypeByte(Model m) { return Spec(m).type; }
const char* ModelName(Model m) { return Spec(m).name; }

bool ParseModel(const std::string& text, Model* out) {
    std::string t;
    for (char c : text)
        if (c != '-' && c != '_' && c != ' ') t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t.rfind("ZM", 0) == 0) t = t.substr(2);
    for (const auto& s : kModels)
        if (t == std::string(s.name + 3)) {
            *out = s.model;
            return true;
        }
    return false;
}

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

Camera::Camera(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Camera::~Camera() = default;

std::unique_ptr<Camera> Camera::Create(const CameraOptions& options, std::string* error) {
    auto p = std::make_unique<Impl>();
    p->opt = options;
    p->spec = &Spec(options.model);
    const ModelSpec& s = *p->spec;
    const int variant = options.variant < 0 ? s.defaultVariant : options.variant;
    if (variant > 255) {
        *error = "the variant must lie between 0 and 255";
        return nullptr;
    }
    p->identity[0] = s.type;
    p->identity[1] = static_cast<uint8_t>(variant);
    p->identity[2] = 0;
    p->identity[3] = options.noAck ? 1 : 0;

    p->mem.resize(s.memories);
    for (int i = 0; i < s.memories; ++i) {
        Memory& m = p->mem[i];
        const uint32_t kb = options.memoryKb ? options.memoryKb : (i == 0 ? s.internalKb : s.cardKb);
        m.capacity = uint64_t(kb) * 1024;
        m.maxFiles = options.maxFiles ? options.maxFiles : s.maxFiles;
        if (i == 1) {
            m.present = options.card;
            m.writeProtected = options.cardWriteProtected;
        }
    }
    if (!options.filesDir.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!fs::is_directory(options.filesDir, ec)) {
            *error = "the folder " + options.filesDir + " does not exist or is not a folder";
            return nullptr;
        }
        // A folder with "internal" and "card" subfolders fills both
        // memories; otherwise the folder is the internal memory.
        std::string dirs[2] = {options.filesDir, ""};
        for (const char* sub : {"internal", "card"}) {
            const fs::path d = fs::path(options.filesDir) / sub;
            if (fs::is_directory(d, ec)) dirs[sub[0] == 'c' ? 1 : 0] = d.string();
        }
        for (int i = 0; i < s.memories && i < 2; ++i) {
            if (dirs[i].empty() || !p->mem[i].present) continue;
            if (!LoadFolder(dirs[i], &p->mem[i], error)) return nullptr;
            if (options.persist) p->mem[i].dir = dirs[i];
        }
    } else {
        for (int i = 0; i < s.memories; ++i)
            if (p->mem[i].present) p->mem[i].files = SampleFiles(s.model, i);
    }
    for (auto& m : p->mem) {
        // Files that did not come with a thumbnail get one made from their
        // picture.
        for (auto& f : m.files)
            if (f.thumbnail.empty()) f.thumbnail = MakeThumbnail(s.model, f.kind, f.data);
        // A folder larger than the memory makes the memory larger; it
        // keeps a megabyte free so that pictures can still be sent in.
        if (m.Used() > m.capacity) m.capacity = (m.Used() / 1048576 + 2) * 1048576;
        if (m.files.size() > m.maxFiles) m.maxFiles = static_cast<uint32_t>(m.files.size());
        m.current = m.files.empty() ? 0 : 1;
    }
    for (const auto& it : PlainItems()) p->items[it.item] = it.initial;
    p->faultUses.assign(options.faults.commands.size(), 0);
    std::memcpy(p->owner.data(), "ZQ CAMERA", 9);
    return std::unique_ptr<Camera>(new Camera(std::move(p)));
}

void Camera::SetTrace(std::function<void(const std::string&)> trace) { impl_->trace = std::move(trace); }
const Counters& Camera::counters() const { return impl_->counters; }
int Camera::MemoryCount() const { return static_cast<int>(impl_->mem.size()); }

std::vector<FileInfo> Camera::Files(int memory) const {
    std::lock_guard<std::mutex> hold(impl_->state);
    std::vector<FileInfo> out;
    if (memory < 0 || memory >= MemoryCount()) return out;
    for (const auto& f : impl_->mem[memory].files) {
        FileInfo i;
        i.name = f.name;
        i.size = static_cast<uint32_t>(f.data.size());
        i.protect = f.protect;
        i.memo.assign(f.memoText.begin(), std::find(f.memoText.begin(), f.memoText.end(), 0));
        out.push_back(i);
    }
    return out;
}

std::vector<uint8_t> Camera::FileData(int memory, int number) const {
    std::lock_guard<std::mutex> hold(impl_->state);
    if (memory < 0 || memory >= MemoryCount()) return {};
    const auto& files = impl_->mem[memory].files;
    return number >= 1 && size_t(number) <= files.size() ? files[number - 1].data : Bytes{};
}

std::vector<uint8_t> Camera::ThumbnailData(int memory, int number) const {
    std::lock_guard<std::mutex> hold(impl_->state);
    if (memory < 0 || memory >= MemoryCount()) return {};
    const auto& files = impl_->mem[memory].files;
    return number >= 1 && size_t(number) <= files.size() ? files[number - 1].thumbnail : Bytes{};
}

void Camera::Run(platform::PortHandle port, const std::atomic<bool>& stop) {
    Impl& c = *impl_;
    CameraLine line(port, stop, c.opt.faults, c.counters, c.opt.baudPacing, c.trace);
    c.line = &line;
    while (!stop) {
        RxEvent ev = line.Next(0);
        switch (ev.kind) {
        case RxEvent::Stopped:
            break;
        case RxEvent::Frame:
            if (c.haveLastCommand && ev.frame.sequence == c.lastCommand.sequence &&
                ev.frame.command == c.lastCommand.command && ev.frame.data == c.lastCommand.data &&
                ev.frame.sequence != 0) {
                // The PC missed the acknowledgement of the command's last
                // frame: acknowledge again, do not serve it twice.
                line.SendAck();
            } else if (ev.frame.sequence == 0) {
                c.ReceiveCommand(ev.frame);
            } else {
                line.SendControl(kNak);
            }
            break;
        case RxEvent::BadFrame:
            line.SendControl(kNak);
            break;
        default:
            break;  // stray acknowledgements, aborts, time-outs
        }
    }
    c.line = nullptr;
}

void Camera::Impl::ReceiveCommand(const Frame& first) {
    if (first.command == 0x31 && opt.faults.enqAtIdentify > 0) {
        --opt.faults.enqAtIdentify;
        line->SendEnq();
        return;
    }
    Bytes data = first.data;
    Frame last = first;
    line->SendAck();
    uint8_t expected = 1;
    while (!last.isLast) {
        RxEvent ev = line->Next(opt.ackTimeoutMs + 2000);
        if (ev.kind == RxEvent::Frame) {
            if (ev.frame.sequence == expected && ev.frame.command == first.command) {
                data.insert(data.end(), ev.frame.data.begin(), ev.frame.data.end());
                last = ev.frame;
                ++expected;
                line->SendAck();
            } else if (uint8_t(ev.frame.sequence + 1) == expected) {
                line->SendAck();
            } else if (ev.frame.sequence == 0) {
                line->PushBack(ev);  // the PC started over
                return;
            } else {
                line->SendControl(kNak);
            }
        } else if (ev.kind == RxEvent::BadFrame) {
            line->SendControl(kNak);
        } else if (ev.kind == RxEvent::Timeout || ev.kind == RxEvent::Stopped) {
            Note("command abandoned by the PC");
            return;
        }
    }
    lastCommand = last;
    haveLastCommand = true;
    longForm = first.longForm;
    ++counters.commands;
    if (opt.faults.slowMs) platform::SleepMs(opt.faults.slowMs);
    std::lock_guard<std::mutex> hold(state);
    if (InjectedFault(first.command)) return;
    Serve(first.command, data);
}

bool Camera::Impl::SendMessage(uint8_t cmd, const Bytes& data) {
    const size_t block = longForm ? 1024 : 128;
    const size_t frames = std::max<size_t>(1, (data.size() + block - 1) / block);
    // Whatever the PC sent while the camera was busy (time-out NAKs) is
    // stale by now.
    line->DrainQuiet(0);
    for (size_t i = 0; i < frames; ++i) {
        Frame f;
        f.command = cmd;
        f.longForm = longForm;
        f.sequence = static_cast<uint8_t>(i);
        f.isLast = (i + 1 == frames);
        const size_t from = i * block;
        f.data.assign(data.begin() + std::min(from, data.size()), data.begin() + std::min(from + block, data.size()));
        for (int attempt = 0;; ++attempt) {
            if (attempt >= 8 || line->stopping()) return false;
            line->SendFrame(f);
            RxEvent ev = line->Next(opt.ackTimeoutMs);
            if (ev.kind == RxEvent::Control && ev.control == kAck) break;
            if (ev.kind == RxEvent::Control && ev.control == kEot) {
                // The PC gave up reading this frame and will read again.
                line->DrainQuiet(100);
                continue;
            }
            if (ev.kind == RxEvent::Frame) {
                if (ev.frame.command == lastCommand.command && ev.frame.sequence == lastCommand.sequence &&
                    ev.frame.data == lastCommand.data) {
                    // The command came again: the PC never heard its
                    // acknowledgement. Acknowledge it and answer again.
                    line->SendAck();
                    i = size_t(-1);
                    goto next_frame;
                }
                line->PushBack(ev);
                return false;
            }
            if (ev.kind == RxEvent::Stopped) return false;
        }
    next_frame:;
    }
    return true;
}

Camera::Impl::Stream Camera::Impl::SendData(const Bytes& data) {
    const size_t block = longForm ? 1024 : 128;
    const size_t frames = std::max<size_t>(1, (data.size() + block - 1) / block);
    auto frameAt = [&](size_t i) {
        Frame f;
        f.command = kDataCommand;
        f.longForm = longForm;
        f.sequence = static_cast<uint8_t>(i & 0xFF);
        f.isLast = (i + 1 == frames);
        const size_t from = i * block;
        f.data.assign(data.begin() + std::min(from, data.size()), data.begin() + std::min(from + block, data.size()));
        return f;
    };
    if (opt.noAck) {
        for (size_t i = 0; i < frames; ++i) {
            if (line->PollEot()) {
                line->DrainQuiet(100);
                return Stream::Cancelled;
            }
            line->SendFrame(frameAt(i));
        }
        // One acknowledgement covers the whole stream.
        RxEvent ev = line->Next(opt.ackTimeoutMs + 2000);
        if (ev.kind == RxEvent::Control && ev.control == kAck) return Stream::Done;
        if (ev.kind == RxEvent::Control && ev.control == kEot) {
            line->DrainQuiet(100);
            return Stream::Cancelled;
        }
        if (ev.kind == RxEvent::Frame) line->PushBack(ev);
        return Stream::Failed;
    }
    for (size_t i = 0; i < frames; ++i) {
        const Frame f = frameAt(i);
        for (int attempt = 0;; ++attempt) {
            if (attempt >= 10 || line->stopping()) return Stream::Failed;
            line->SendFrame(f);
            RxEvent ev = line->Next(opt.ackTimeoutMs);
            if (ev.kind == RxEvent::Control && ev.control == kAck) break;
            if (ev.kind == RxEvent::Control && ev.control == kEot) {
                line->DrainQuiet(100);
                return Stream::Cancelled;
            }
            if (ev.kind == RxEvent::Frame) {
                line->PushBack(ev);
                return Stream::Failed;
            }
            if (ev.kind == RxEvent::Stopped) return Stream::Failed;
        }
    }
    return Stream::Done;
}

Camera::Impl::Stream Camera::Impl::ReceiveData(uint32_t size, Bytes* out) {
    out->clear();
    uint8_t expected = 0;
    bool any = false, failed = false;
    const size_t limit = size_t(size) + 1024;
    for (;;) {
        RxEvent ev = line->Next(opt.ackTimeoutMs + 2000);
        switch (ev.kind) {
        case RxEvent::Frame:
            if (ev.frame.sequence == expected) {
                if (out->size() + ev.frame.data.size() > limit) failed = true;
                else out->insert(out->end(), ev.frame.data.begin(), ev.frame.data.end());
                ++expected;
                any = true;
                if (!opt.noAck) line->SendAck();
                if (ev.frame.isLast) return failed || out->size() != size ? Stream::Failed : Stream::Done;
            } else if (any && uint8_t(ev.frame.sequence + 1) == expected) {
                if (!opt.noAck) line->SendAck();
            } else if (opt.noAck) {
                // A frame went missing; the stream still runs to its end.
                failed = true;
                if (ev.frame.isLast) return Stream::Failed;
            } else {
                line->SendControl(kNak);
            }
            break;
        case RxEvent::BadFrame:
            if (opt.noAck) failed = true;
            else line->SendControl(kNak);
            break;
        case RxEvent::Control:
            if (ev.control == kEot) {
                line->DrainQuiet(100);
                return Stream::Cancelled;
            }
            break;
        default:
            return Stream::Failed;
        }
    }
}

// Silent work (ZM-70): nothing goes on the line until the reply; three EOT
// from the PC stop the work early.
bool Camera::Impl::WaitWorking(uint32_t ms, bool* cancelled) {
    *cancelled = false;
    const uint32_t start = platform::TickCount();
    while (!platform::TickExpired(start, ms)) {
        RxEvent ev = line->Next(std::max<uint32_t>(1, platform::TicksLeft(start, ms)));
        if (ev.kind == RxEvent::Stopped) return false;
        if (ev.kind == RxEvent::Control && ev.control == kEot) {
            line->DrainQuiet(100);
            *cancelled = true;
            return true;
        }
    }
    return true;
}

// Work with progress frames (ZM-2): a frame every tenth of the time with
// the percentage done; the PC acknowledges each, or stops a cancellable
// operation with EOT.
bool Camera::Impl::ProgressWork(uint8_t cmd, uint32_t ms, bool* cancelled) {
    *cancelled = false;
    const uint8_t flags = static_cast<uint8_t>(0x04 | (opt.playCancellable ? 0x08 : 0));
    for (int step = 0; step <= 10; ++step) {
        if (step > 0) {
            const uint32_t start = platform::TickCount();
            while (!platform::TickExpired(start, ms / 10)) {
                RxEvent ev = line->Next(std::max<uint32_t>(1, platform::TicksLeft(start, ms / 10)));
                if (ev.kind == RxEvent::Stopped) return false;
            }
        }
        Frame f;
        f.command = cmd;
        f.longForm = longForm;
        f.sequence = 0;
        f.isLast = true;
        f.data = {0x00, flags, static_cast<uint8_t>(opt.playPercent ? step * 10 : 0xFF)};
        for (int attempt = 0;; ++attempt) {
            if (attempt >= 8) return false;
            line->SendFrame(f);
            RxEvent ev = line->Next(opt.ackTimeoutMs);
            if (ev.kind == RxEvent::Stopped) return false;
            if (ev.kind == RxEvent::Control && ev.control == kAck) break;
            if (ev.kind == RxEvent::Control && ev.control == kEot && opt.playCancellable) {
                line->DrainQuiet(100);
                *cancelled = true;
                return true;
            }
            if (ev.kind == RxEvent::Frame) {
                line->PushBack(ev);
                return false;
            }
        }
    }
    return true;
}

bool Camera::Impl::InjectedFault(uint8_t cmd) {
    for (size_t i = 0; i < opt.faults.commands.size(); ++i) {
        const CommandFault& f = opt.faults.commands[i];
        if (f.command != cmd || (f.count && faultUses[i] >= f.count)) continue;
        ++faultUses[i];
        char buf[64];
        std::snprintf(buf, sizeof buf, "injected status %02X for command %02X", f.status, cmd);
        Note(buf);
        Status(cmd, f.status, f.extended);
        return true;
    }
    return false;
}

void Camera::Impl::Serve(uint8_t cmd, const Bytes& d) {
    switch (cmd) {
    case 0x31: return Identify(cmd);
    case 0x32: return Speed(d);
    case 0x35:
        if (!firstZm1()) return Status(cmd, kUnknownCommand);
        return Status(cmd, lastQueryUndated ? kNoDate : kOk);
    case 0x36: return Reply(cmd, {0, 0, 0, lastExtended});
    case 0x37:
        Reply(cmd, {0, 0});
        erasePrepared = formatPrepared = false;
        line->SetBaud(2400);
        return;
    case 0x50: return SetItem(d);
    case 0x51: return GetItem(d);
    case 0x60: return Record(d);
    case 0x70: return Play(d);
    case 0x80: return Format();
    case 0x81: return Copy(d);
    case 0x82:
        formatPrepared = true;
        return Status(cmd, kOk);
    case 0x90:
    case 0x91: return Step(cmd);
    case 0x92: return SetCurrent(d);
    case 0x93: return Erase(d);
    case 0x94: return WriteMemo(d);
    case 0x95: return FileQuery(d);
    case 0x96: {
        Bytes r{0, 0};
        Put16(r, Cur().current);
        return Reply(cmd, r);
    }
    case 0x97:
        erasePrepared = true;
        return Status(cmd, kOk);
    case 0xA0: return SendFile(cmd, d);
    case 0xA4:
        if (spec->model == Model::ZM1) return Status(cmd, kUnknownCommand);
        return SendFile(cmd, d);
    case 0xA1:
    case 0xA5:
        if ((cmd == 0xA5) != (spec->model == Model::ZM70)) return Status(cmd, kUnknownCommand);
        return TakeFile(cmd, d);
    case 0xC0: return Drive(d);
    case 0xC1: return Directory(d);
    case 0xC3: return PathFile(d);
    default: return Status(cmd, kUnknownCommand);
    }
}

void Camera::Impl::Identify(uint8_t cmd) {
    // A new session always starts at 2400 baud.
    line->SetBaud(2400);
    erasePrepared = formatPrepared = false;
    Reply(cmd, {0, 0, identity[0], identity[1], identity[2], identity[3]});
}

void Camera::Impl::Speed(const Bytes& d) {
    static const uint32_t kBaud[] = {2400, 4800, 9600, 19200, 38400, 57600, 0, 115200};
    if (d.size() != 1 || d[0] > 7 || !kBaud[d[0]] || (spec->model == Model::ZM70 && d[0] < 2))
        return Status(0x32, kBadValue);
    // The reply still travels at the old speed; the new one holds from the
    // PC's next frame on.
    if (SendMessage(0x32, {0, 0})) line->SetBaud(kBaud[d[0]]);
}

void Camera::Impl::SetItem(const Bytes& d) {
    const uint8_t cmd = 0x50;
    if (d.empty()) return Status(cmd, kBadValue);
    const uint8_t item = d[0];
    switch (item) {
    case 0x00: return MemoryItem(true, d);
    case 0x0A: {
        int v[7];
        if (d.size() != 8) return Status(cmd, kBadValue);
        for (int i = 0; i < 7; ++i)
            if (!FromBcd(d[1 + i], &v[i])) return Status(cmd, kBadValue);
        DateTime t{v[0] * 100 + v[1], v[2], v[3], v[4], v[5], v[6]};
        if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) || t.hour > 23 ||
            t.minute > 59 || t.second > 59)
            return Status(cmd, kBadValue);
        clockOffset = ToSys(t) - std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        return Status(cmd, kOk);
    }
    case 0x0F:
        if (d.size() != 21) return Status(cmd, kBadValue);
        owner.assign(d.begin() + 1, d.end());
        return Status(cmd, kOk);
    case 0x11: {
        if (spec->model == Model::ZM1) return Status(cmd, kUnknownItem);
        if (d.size() != 4 || d[3] > 1) return Status(cmd, kBadValue);
        StoredFile* f = FileAt(Cur(), Le16(d, 1));
        if (!f) return Status(cmd, kNoSuchFile);
        f->protect = d[3] == 1;
        if (opt.persist) Persist(PersistProtect(*f));
        return Status(cmd, kOk);
    }
    case 0x12:
        if (d.size() != 2 || d[1] > 1) return Status(cmd, kBadValue);
        // The first camera of the family can enter PC state only at 9600
        // baud or slower.
        if (spec->model == Model::ZM1 && d[1] == 1 && line->baud() > 9600) return Status(cmd, kNotNow);
        opState = d[1];
        return Status(cmd, kOk);
    case 0x19: {
        if (!is(kZ50)) return Status(cmd, kUnknownItem);
        if (d.size() != 6 || d[1] != 0) return Status(cmd, kBadValue);
        StoredFile* f = FileAt(Cur(), Le16(d, 2));
        if (!f) return Status(cmd, kNoSuchFile);
        f->printCount = Le16(d, 4);
        return Status(cmd, kOk);
    }
    case 0x1E:
        if (!is(kZ70)) return Status(cmd, kUnknownItem);
        if (d.size() != 4) return Status(cmd, kBadValue);
        std::copy(d.begin() + 1, d.end(), recordParam);
        return Status(cmd, kOk);
    default:
        break;
    }
    for (const auto& it : PlainItems()) {
        if (it.item != item) continue;
        if (!is(it.setModels) || (it.notFirstZm1 && firstZm1())) return Status(cmd, kUnknownItem);
        if (d.size() != 2) return Status(cmd, kBadValue);
        if (!it.allowed.empty() && std::find(it.allowed.begin(), it.allowed.end(), d[1]) == it.allowed.end())
            return Status(cmd, kBadValue);
        items[item] = d[1];
        return Status(cmd, kOk);
    }
    Status(cmd, kUnknownItem);
}

void Camera::Impl::GetItem(const Bytes& d) {
    const uint8_t cmd = 0x51;
    if (d.empty()) return Status(cmd, kBadValue);
    const uint8_t item = d[0];
    Bytes r{0, 0};
    switch (item) {
    case 0x00: return MemoryItem(false, d);
    case 0x0A: {
        const DateTime t = FromSys(Now());
        r.insert(r.end(), {Bcd(t.year / 100), Bcd(t.year % 100), Bcd(t.month), Bcd(t.day), Bcd(t.hour),
                           Bcd(t.minute), Bcd(t.second)});
        return Reply(cmd, r);
    }
    case 0x0F:
        r.insert(r.end(), owner.begin(), owner.end());
        return Reply(cmd, r);
    case 0x11: {
        if (firstZm1()) return Status(cmd, kUnknownItem);
        if (d.size() != 3) return Status(cmd, kBadValue);
        const StoredFile* f = FileAt(Cur(), Le16(d, 1));
        if (!f) return Status(cmd, kNoSuchFile);
        r.push_back(f->protect ? 1 : 0);
        return Reply(cmd, r);
    }
    case 0x12:
        r.push_back(opState);
        return Reply(cmd, r);
    case 0x19: {
        if (!is(kZ50)) return Status(cmd, kUnknownItem);
        if (d.size() != 4 || d[1] != 0) return Status(cmd, kBadValue);
        const StoredFile* f = FileAt(Cur(), Le16(d, 2));
        if (!f) return Status(cmd, kNoSuchFile);
        Put16(r, f->printCount);
        return Reply(cmd, r);
    }
    case 0x1E:
        if (!is(kZ70)) return Status(cmd, kUnknownItem);
        r.insert(r.end(), recordParam, recordParam + 3);
        return Reply(cmd, r);
    case 0x20: {
        if (!is(kZ2 | kZ70)) return Status(cmd, kUnknownItem);
        // Pictures that still fit, at the size of a typical picture.
        const Memory& m = Cur();
        uint64_t n = m.present ? m.Free() / (50 * 1024) : 0;
        n = std::min<uint64_t>(n, m.maxFiles > m.files.size() ? m.maxFiles - m.files.size() : 0);
        Put16(r, static_cast<uint32_t>(std::min<uint64_t>(n, 65535)));
        return Reply(cmd, r);
    }
    default:
        break;
    }
    for (const auto& it : PlainItems()) {
        if (it.item != item) continue;
        if (!is(it.getModels) || (it.notFirstZm1 && firstZm1())) return Status(cmd, kUnknownItem);
        r.push_back(items[item]);
        return Reply(cmd, r);
    }
    Status(cmd, kUnknownItem);
}

void Camera::Impl::MemoryItem(bool set, const Bytes& d) {
    const uint8_t cmd = set ? 0x50 : 0x51;
    if (d.size() != 2) return Status(cmd, kBadValue);
    if (set) {
        if (mem.size() < 2) return Status(cmd, kUnknownItem);
        if (d[1] > 1) return Status(cmd, kBadValue);
        if (!mem[d[1]].present) return Status(cmd, kExtended, kExtNoCard);
        cur = d[1];
        erasePrepared = false;
        return Status(cmd, kOk);
    }
    const Memory& m = Cur();
    Bytes r{0, 0};
    switch (d[1]) {
    case 0x00:
        r.push_back(static_cast<uint8_t>(cur));
        return Reply(cmd, r);
    case 0x01:
        Put16(r, static_cast<uint32_t>(m.files.size()));
        return Reply(cmd, r);
    case 0x02:
        if (firstZm1()) return Status(cmd, kUnknownItem);
        r.push_back(cur == 0 ? 1 : 2);  // 1 built-in memory, 2 card
        return Reply(cmd, r);
    case 0x03:
    case 0x04:
        // The first ZM-1 counts its memory in kilobytes.
        if (!firstZm1()) return Status(cmd, kUnknownItem);
        Put32(r, (d[1] == 0x03 ? m.capacity : m.Free()) / 1024);
        return Reply(cmd, r);
    case 0x05:
    case 0x06:
        if (firstZm1()) return Status(cmd, kUnknownItem);
        Put32(r, d[1] == 0x05 ? m.capacity : m.Free());
        return Reply(cmd, r);
    default:
        return Status(cmd, kUnknownItem);
    }
}

void Camera::Impl::FileQuery(const Bytes& d) {
    const uint8_t cmd = 0x95;
    lastQueryUndated = false;
    if (d.size() != 3) return Status(cmd, kBadValue);
    const StoredFile* f = FileAt(Cur(), Le16(d, 1));
    if (!f) return Status(cmd, kNoSuchFile);
    Bytes r{0, 0};
    switch (d[0]) {
    case 0x00: {
        if (firstZm1()) return Status(cmd, kUnknownItem);
        const std::string field = NameField(f->name);
        r.insert(r.end(), field.begin(), field.end());
        return Reply(cmd, r);
    }
    case 0x01:
        if (!firstZm1()) return Status(cmd, kUnknownItem);
        Put32(r, (f->data.size() + 1023) / 1024);
        return Reply(cmd, r);
    case 0x04:
        if (firstZm1()) return Status(cmd, kUnknownItem);
        Put32(r, f->data.size());
        return Reply(cmd, r);
    case 0x02:
        r.insert(r.end(), f->memoTag, f->memoTag + 8);
        r.insert(r.end(), f->memoText.begin(), f->memoText.end());
        r.resize(266, 0);
        return Reply(cmd, r);
    case 0x03: {
        // The first ZM-1 sends no century: 97 to 99 mean 19xx.
        const DateTime& t = f->date;
        lastQueryUndated = firstZm1() && !f->hasDate;
        if (!f->hasDate) {
            r.resize(9, 0);
            return Reply(cmd, r);
        }
        r.push_back(spec->model == Model::ZM1 ? 0 : Bcd(t.year / 100));
        r.insert(r.end(), {Bcd(t.year % 100), Bcd(t.month), Bcd(t.day), Bcd(t.hour), Bcd(t.minute), Bcd(t.second)});
        return Reply(cmd, r);
    }
    case 0x05:
        if (!is(kZ2 | kZ70)) return Status(cmd, kUnknownItem);
        Put16(r, f->pictures);
        Put16(r, f->seconds);
        return Reply(cmd, r);
    default:
        return Status(cmd, kUnknownItem);
    }
}

void Camera::Impl::Step(uint8_t cmd) {
    Memory& m = Cur();
    if (m.files.empty()) return Status(cmd, kNoSuchFile);
    const uint16_t n = static_cast<uint16_t>(m.files.size());
    if (cmd == 0x90) m.current = m.current >= n ? 1 : m.current + 1;
    else m.current = m.current <= 1 ? n : m.current - 1;
    Bytes r{0, 0};
    Put16(r, m.current);
    Reply(cmd, r);
}

void Camera::Impl::SetCurrent(const Bytes& d) {
    if (d.size() != 2) return Status(0x92, kBadValue);
    Memory& m = Cur();
    if (!FileAt(m, Le16(d, 0))) return Status(0x92, kNoSuchFile);
    m.current = Le16(d, 0);
    Status(0x92, kOk);
}

void Camera::Impl::Erase(const Bytes& d) {
    const uint8_t cmd = 0x93;
    if (!erasePrepared) return Status(cmd, kOutOfSequence);
    erasePrepared = false;
    if (d.size() != 2) return Status(cmd, kBadValue);
    Memory& m = Cur();
    // Number 0 erases the current file.
    const uint16_t n = Le16(d, 0) ? Le16(d, 0) : m.current;
    StoredFile* f = FileAt(m, n);
    if (!f) return Status(cmd, kNoSuchFile);
    if (m.writeProtected || f->protect) return Status(cmd, kWriteProtected);
    if (opt.persist) Persist(PersistRemove(*f));
    m.files.erase(m.files.begin() + (n - 1));
    m.current = m.files.empty() ? 0 : std::min<uint16_t>(n, static_cast<uint16_t>(m.files.size()));
    Bytes r{0, 0};
    Put16(r, m.current);
    Reply(cmd, r);
}

void Camera::Impl::WriteMemo(const Bytes& d) {
    const uint8_t cmd = 0x94;
    if (d.size() != 266) return Status(cmd, kBadValue);
    StoredFile* f = FileAt(Cur(), Le16(d, 0));
    if (!f) return Status(cmd, kNoSuchFile);
    std::copy(d.begin() + 2, d.begin() + 10, f->memoTag);
    f->memoText.assign(d.begin() + 10, d.end());
    while (!f->memoText.empty() && f->memoText.back() == 0) f->memoText.pop_back();
    Status(cmd, kOk);
}

void Camera::Impl::Format() {
    const uint8_t cmd = 0x80;
    if (!formatPrepared) return Status(cmd, kOutOfSequence);
    formatPrepared = false;
    Memory& m = Cur();
    if (!m.present) return Status(cmd, kExtended, kExtNoCard);
    if (m.writeProtected) return Status(cmd, kWriteProtected);
    for (const auto& f : m.files) if (opt.persist) Persist(PersistRemove(f));
    m.files.clear();
    m.current = 0;
    Status(cmd, kOk);
}

void Camera::Impl::Copy(const Bytes& d) {
    const uint8_t cmd = 0x81;
    if (mem.size() < 2) return Status(cmd, kUnknownCommand);
    if (d.size() != 3 || d[2] > 1) return Status(cmd, kBadValue);
    // Direction 0 copies from the internal memory to the card, 1 back.
    Memory& from = mem[d[2]];
    Memory& to = mem[1 - d[2]];
    if (!from.present || !to.present) return Status(cmd, kExtended, kExtNoCard);
    const StoredFile* f = FileAt(from, Le16(d, 0));
    if (!f) return Status(cmd, kNoSuchFile);
    if (to.writeProtected) return Status(cmd, kWriteProtected);
    if (to.files.size() >= to.maxFiles) return Status(cmd, kTooManyFiles);
    if (f->data.size() > to.Free()) return Status(cmd, kMemoryFull);
    StoredFile copy = *f;
    copy.name = NextFileName(to, copy.kind);
    copy.path.clear();
    // Copying takes the camera a while; the PC allows for it.
    bool cancelled = false;
    if (!WaitWorking(300, &cancelled)) return;
    Persist(PersistAdd(to, &copy));
    to.files.push_back(std::move(copy));
    if (!to.current) to.current = 1;
    Status(cmd, kOk);
}

void Camera::Impl::SendFile(uint8_t cmd, const Bytes& d) {
    if (d.size() != 2) return Status(cmd, kBadValue);
    const StoredFile* f = FileAt(Cur(), Le16(d, 0));
    if (!f) return Status(cmd, kNoSuchFile);
    const Bytes& content = cmd == 0xA4 ? f->thumbnail : f->data;
    if (content.empty()) return Status(cmd, kNoSuchFile);  // a sound has no thumbnail
    Bytes r{0, 0};
    const std::string field = NameField(f->name);
    r.insert(r.end(), field.begin(), field.end());
    Put32(r, content.size());
    const Bytes copy = content;
    if (!SendMessage(cmd, r)) return;
    const Stream s = SendData(copy);
    Note(s == Stream::Done ? "file sent" : s == Stream::Cancelled ? "file transfer cancelled by the PC"
                                                                  : "file transfer failed");
}

void Camera::Impl::TakeFile(uint8_t cmd, const Bytes& d) {
    if (d.size() != 16) return Status(cmd, kBadValue);
    const std::string field(d.begin(), d.begin() + 12);
    const uint32_t size = d[12] | d[13] << 8 | d[14] << 16 | uint32_t(d[15]) << 24;
    FileKind kind;
    if (field[8] != '.' || !KindFromExtension(field.substr(9, 3), &kind)) return Status(cmd, kExtended, kExtUnsupportedKind);
    if (size == 0) return Status(cmd, kBadValue);
    Memory& m = Cur();
    if (!m.present) return Status(cmd, kExtended, kExtNoCard);
    if (m.writeProtected) return Status(cmd, kWriteProtected);
    if (m.files.size() >= m.maxFiles) return Status(cmd, kTooManyFiles);
    if (size > m.Free()) return Status(cmd, kMemoryFull);
    const uint16_t number = static_cast<uint16_t>(m.files.size() + 1);
    Bytes r{0, 0};
    Put16(r, number);
    if (!SendMessage(cmd, r)) return;
    Bytes data;
    const Stream s = ReceiveData(size, &data);
    Bytes closing{0, 0, 0, 0};
    if (s == Stream::Done) {
        StoredFile f;
        f.kind = kind;
        f.name = NextFileName(m, kind);
        f.data = std::move(data);
        f.date = FromSys(Now());
        // The first ZM-1 does not date pictures it is sent.
        f.hasDate = !firstZm1();
        f.thumbnail = MakeThumbnail(spec->model, kind, f.data);
        MeasureFile(&f);
        Persist(PersistAdd(m, &f));
        m.files.push_back(std::move(f));
        m.current = number;
        closing = {0, 0};
        Put16(closing, number);
        Note("file received as " + m.files.back().name);
    } else if (s == Stream::Failed) {
        closing[0] = kExtended;
        lastExtended = kExtTransferFailed;
        Note("file transfer failed");
    } else {
        Note("file transfer cancelled by the PC");
    }
    if (cmd == 0xA5) SendMessage(cmd, closing);
}

void Camera::Impl::Play(const Bytes& d) {
    const uint8_t cmd = 0x70;
    if (!is(kZ2 | kZ70)) return Status(cmd, kUnknownCommand);
    if (d.size() != 2) return Status(cmd, kBadValue);
    Memory& m = Cur();
    const uint16_t n = Le16(d, 0);
    if (!FileAt(m, n)) return Status(cmd, kNoSuchFile);
    m.current = n;
    bool cancelled = false;
    const bool ok = spec->model == Model::ZM70 ? WaitWorking(opt.playMs, &cancelled)
                                               : ProgressWork(cmd, opt.playMs, &cancelled);
    if (!ok) return;
    Note(cancelled ? "playback stopped by the PC" : "playback finished");
    Bytes r{0, 0};
    Put16(r, n);
    Reply(cmd, r);
}

void Camera::Impl::Record(const Bytes& d) {
    const uint8_t cmd = 0x60;
    if (!is(kZ70)) return Status(cmd, kUnknownCommand);
    if (d.size() != 1) return Status(cmd, kBadValue);
    Memory& m = Cur();
    if (!m.present) return Status(cmd, kExtended, kExtNoCard);
    if (m.writeProtected) return Status(cmd, kWriteProtected);
    if (m.files.size() >= m.maxFiles) return Status(cmd, kTooManyFiles);
    StoredFile f = RecordedPicture(spec->model, recordSeed++);
    if (f.data.size() > m.Free()) return Status(cmd, kMemoryFull);
    bool cancelled = false;
    if (!WaitWorking(opt.recordMs, &cancelled)) return;
    if (!cancelled) {
        f.name = NextFileName(m, f.kind);
        f.date = FromSys(Now());
        if (f.thumbnail.empty()) f.thumbnail = MakeThumbnail(spec->model, f.kind, f.data);
        Persist(PersistAdd(m, &f));
        m.files.push_back(std::move(f));
        m.current = static_cast<uint16_t>(m.files.size());
        Note("picture recorded as " + m.files.back().name);
    } else {
        Note("recording stopped by the PC");
    }
    Status(cmd, kOk);
}

void Camera::Impl::Drive(const Bytes& d) {
    const uint8_t cmd = 0xC0;
    if (!is(kZ70)) return Status(cmd, kUnknownCommand);
    Bytes r{0, 0};
    if (d.size() == 1 && d[0] == 0x01) {
        static const char* kNames[] = {"A:", "B:"};
        for (size_t i = 0; i < mem.size(); ++i) {
            if (!mem[i].present) continue;
            r.push_back(static_cast<uint8_t>(i));
            r.push_back(static_cast<uint8_t>(i == 0 ? 1 : 2));
            r.insert(r.end(), kNames[i], kNames[i] + std::strlen(kNames[i]) + 1);
        }
        return Reply(cmd, r);
    }
    if (d.size() != 3 || d[0] != 0 || d[1] > 1) return Status(cmd, kBadValue);
    if (d[2] >= mem.size()) return Status(cmd, kBadValue);
    const Memory& m = mem[d[2]];
    if (!m.present) return Status(cmd, kExtended, kExtNoCard);
    Put32(r, d[1] == 0 ? m.capacity : m.Free());
    Reply(cmd, r);
}

bool Camera::Impl::Resolve(const std::string& path, int* drive, std::vector<std::string>* parts) {
    std::string p = path;
    *drive = cur;
    if (p.size() >= 2 && p[1] == ':') {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        if (letter != 'A' && letter != 'B') return false;
        *drive = letter - 'A';
        p = p.substr(2);
    }
    if (*drive >= static_cast<int>(mem.size()) || !mem[*drive].present) return false;
    parts->clear();
    size_t at = 0;
    while (at <= p.size()) {
        const size_t slash = p.find('/', at);
        const std::string part = p.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!part.empty() && part != ".") {
            std::string u;
            for (char c : part) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (u == "..") {
                if (!parts->empty()) parts->pop_back();
            } else {
                parts->push_back(u);
            }
        }
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return true;
}

// The drive's tree: the root holds the volume label and DCIM, DCIM holds
// the picture folder, the picture folder holds the files.
bool Camera::Impl::List(int drive, const std::vector<std::string>& dir, std::vector<Node>* out) {
    const Memory& m = mem[drive];
    const DateTime folderDate{2001, 1, 1, 12, 0, 0};
    const std::string pictures = spec->model == Model::ZM70 ? "100ZQ070" : "100ZQCAM";
    out->clear();
    if (dir.empty()) {
        out->push_back({drive == 0 ? "ZM70MEMORY" : "ZM70CARD", kFatVolume, folderDate, 0, nullptr});
        out->push_back({"DCIM", kFatDir, folderDate, 0, nullptr});
        return true;
    }
    if (dir.size() == 1 && dir[0] == "DCIM") {
        out->push_back({".", kFatDir, folderDate, 0, nullptr});
        out->push_back({"..", kFatDir, folderDate, 0, nullptr});
        out->push_back({pictures, kFatDir, folderDate, 0, nullptr});
        return true;
    }
    if (dir.size() == 2 && dir[0] == "DCIM" && dir[1] == pictures) {
        out->push_back({".", kFatDir, folderDate, 0, nullptr});
        out->push_back({"..", kFatDir, folderDate, 0, nullptr});
        for (const auto& f : m.files)
            out->push_back({f.name, static_cast<uint8_t>(kFatArchive | (f.protect ? kFatReadOnly : 0)), f.date,
                            static_cast<uint32_t>(f.data.size()), &f});
        return true;
    }
    return false;
}

void Camera::Impl::Directory(const Bytes& d) {
    const uint8_t cmd = 0xC1;
    if (!is(kZ70)) return Status(cmd, kUnknownCommand);
    if (d.size() < 2 || d[0] != 0 || d[1] > 1) return Status(cmd, kBadValue);
    std::string path(d.begin() + 2, d.end());
    path = path.substr(0, path.find('\0'));
    int drive;
    std::vector<std::string> parts;
    if (!Resolve(path, &drive, &parts)) return Status(cmd, kNoSuchFile);
    std::vector<Node> nodes;
    if (d[1] == 0x00) {
        // One entry: the last part of the path, looked up in its folder.
        if (parts.empty()) return Status(cmd, kNoSuchFile);
        const std::string name = parts.back();
        parts.pop_back();
        if (!List(drive, parts, &nodes)) return Status(cmd, kNoSuchFile);
        for (const auto& n : nodes) {
            if (n.name != name || (n.attr & kFatVolume)) continue;
            Bytes r{0, 0};
            const Bytes e = FatEntry(n.name, n.attr, n.date, n.size);
            r.insert(r.end(), e.begin(), e.end());
            return Reply(cmd, r);
        }
        return Status(cmd, kNoSuchFile);
    }
    if (!List(drive, parts, &nodes)) return Status(cmd, kNoSuchFile);
    Bytes listing;
    for (const auto& n : nodes) {
        const Bytes e = FatEntry(n.name, n.attr, n.date, n.size);
        listing.insert(listing.end(), e.begin(), e.end());
    }
    if (!SendMessage(cmd, {0, 0})) return;
    SendData(listing);
}

void Camera::Impl::PathFile(const Bytes& d) {
    const uint8_t cmd = 0xC3;
    if (!is(kZ70)) return Status(cmd, kUnknownCommand);
    std::string path(d.begin(), d.end());
    path = path.substr(0, path.find('\0'));
    int drive;
    std::vector<std::string> parts;
    if (!Resolve(path, &drive, &parts) || parts.empty()) return Status(cmd, kNoSuchFile);
    const std::string name = parts.back();
    parts.pop_back();
    std::vector<Node> nodes;
    if (!List(drive, parts, &nodes)) return Status(cmd, kNoSuchFile);
    for (const auto& n : nodes) {
        if (n.name != name || !n.file) continue;
        Bytes r{0, 0};
        Put32(r, n.file->data.size());
        const Bytes copy = n.file->data;
        if (!SendMessage(cmd, r)) return;
        SendData(copy);
        return;
    }
    Status(cmd, kNoSuchFile);
}

}  // namespace zq::camsim
