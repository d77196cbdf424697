/*
 * Builds and runs one simulated ZM camera. Create turns CameraOptions into an Impl: it sets the
 * identity bytes, sizes each memory from the model table, loads files from a folder or the sample
 * set, makes missing thumbnails, and widens any memory its files overflow. Run serves the PC. It
 * reads events from a CameraLine, sends a new command (sequence 0) to ReceiveCommand, and
 * acknowledges repeats. ReceiveCommand collects the command's frames and serves it under the state
 * mutex, which Files, FileData and ThumbnailData also take. The reply helpers reach the line
 * through Impl::line, which points at Run's CameraLine only while Run is going.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "camera_impl.h"
#include "content.h"
#include "platform/clock.h"

namespace zq::camsim {

// One row per Model, searched by Spec and ParseModel. ParseModel compares against each name with
// its leading "ZM-" skipped.
constexpr ModelSpec kModels[] = {
    {Model::ZM1, "ZM-1", 3, kZ1, 1, 1, 2048, 0, 99},
    {Model::ZM2, "ZM-2", 4, kZ2, 0, 1, 4096, 0, 255},
    {Model::ZM50, "ZM-50", 5, kZ50, 0, 2, 4096, 8192, 255},
    {Model::ZM70, "ZM-70", 7, kZ70, 0, 2, 8192, 32768, 999},
};

// A Model missing from the table falls back to the last row, the ZM-70.
const ModelSpec& Spec(Model m) {
    for (const auto& s : kModels)
        if (s.model == m) return s;
    return kModels[3];
}

// The month must be 1 to 12. A year divisible by 100 is a leap year only when it is also divisible
// by 400.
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

// floor, not truncation, keeps times before the epoch on the right day. The rest of the day is
// then split into hours, minutes and seconds.
DateTime FromSys(std::chrono::sys_seconds s) {
    using namespace std::chrono;
    const auto days = floor<std::chrono::days>(s);
    const year_month_day ymd{days};
    const hh_mm_ss hms{s - days};
    return DateTime{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(hms.hours().count()),
                    int(hms.minutes().count()), int(hms.seconds().count())};
}

uint8_t ModelTypeByte(Model m) { return Spec(m).type; }
const char* ModelName(Model m) { return Spec(m).name; }

// The text is uppercased, with '-', '_' and spaces dropped and one leading "ZM" removed, then
// compared with the name after "ZM-". For example, "zm_50" becomes "50" and matches "ZM-50". *out
// is left alone when nothing matches.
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

Camera::Camera(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Camera::~Camera() = default;

std::unique_ptr<Camera> Camera::Create(const CameraOptions& options, std::string* error) {
    auto p = std::make_unique<Impl>();
    p->opt = options;
    p->spec = &Spec(options.model);
    const ModelSpec& s = *p->spec;
    // Any negative variant selects the model default. The upper bound comes from the variant being
    // identity byte 1.
    const int variant = options.variant < 0 ? s.defaultVariant : options.variant;
    if (variant > 255) {
        *error = "the variant must lie between 0 and 255";
        return nullptr;
    }
    p->identity[0] = s.type;
    p->identity[1] = static_cast<uint8_t>(variant);
    p->identity[2] = 0;
    p->identity[3] = options.noAck ? 1 : 0;

    // Memory 0 is internal and memory 1 the card. memoryKb, when given, applies to every memory
    // alike.
    p->mem.resize(s.memories);
    for (int i = 0; i < s.memories; ++i) {
        Memory& m = p->mem[i];
        const uint32_t kb = options.memoryKb ? options.memoryKb : (i == 0 ? s.internalKb : s.cardKb);
        m.capacity = uint64_t(kb) * 1024;
        m.maxFiles = options.maxFiles ? options.maxFiles : s.maxFiles;
        // Only the card takes the card options; memory 0 keeps Memory's own defaults.
        if (i == 1) {
            m.present = options.card;
            m.writeProtected = options.cardWriteProtected;
        }
    }
    if (!options.filesDir.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // The error_code keeps is_directory from throwing, so an unreadable path reads as "not a
        // folder".
        if (!fs::is_directory(options.filesDir, ec)) {
            *error = "the folder " + options.filesDir + " does not exist or is not a folder";
            return nullptr;
        }
        // A folder with "internal" and "card" subfolders fills both
        // memories; otherwise the folder is the internal memory.
        std::string dirs[2] = {options.filesDir, ""};
        // A "card" subfolder fills memory 1, and an "internal" one replaces the top folder for
        // memory 0. With only "card" present, the top folder itself stays the internal memory.
        for (const char* sub : {"internal", "card"}) {
            const fs::path d = fs::path(options.filesDir) / sub;
            if (fs::is_directory(d, ec)) dirs[sub[0] == 'c' ? 1 : 0] = d.string();
        }
        // A memory with no card inserted loads nothing. The folder is remembered for writing back
        // only with persist.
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
        // File numbers start at 1; 0 marks an empty memory.
        m.current = m.files.empty() ? 0 : 1;
    }
    for (const auto& it : PlainItems()) p->items[it.item] = it.initial;
    // One use counter per injected CommandFault, all starting at zero.
    p->faultUses.assign(options.faults.commands.size(), 0);
    std::memcpy(p->owner.data(), "ZQ CAMERA", 9);
    return std::unique_ptr<Camera>(new Camera(std::move(p)));
}

void Camera::SetTrace(std::function<void(const std::string&)> trace) { impl_->trace = std::move(trace); }
const Counters& Camera::counters() const { return impl_->counters; }
int Camera::MemoryCount() const { return static_cast<int>(impl_->mem.size()); }

// Taking the state mutex makes the call wait for any command being served. An unknown memory gives
// an empty list, and each memo ends at its first zero byte.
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

// number is 1-based. 0, a negative number or one past the last file gives empty data, as does an
// unknown memory.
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

// line points at this local CameraLine only until Run returns. Every Impl reply helper
// dereferences it, so they may only run inside Run.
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
            // A frame with sequence 0 always opens a new command. A continuation frame that
            // matches no open command is refused with NAK.
            if (ev.frame.sequence != 0 && c.RepeatsLastCommand(ev.frame)) {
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

// The identification fault counts down in opt itself, so the count carries over to a later Run.
// Each time, the command is answered with a bare ENQ and not served.
void Camera::Impl::ReceiveCommand(const Frame& first) {
    if (first.command == 0x31 && opt.faults.enqAtIdentify > 0) {
        --opt.faults.enqAtIdentify;
        line->SendEnq();
        return;
    }
    Bytes data = first.data;
    Frame last = first;
    // The first frame is acknowledged at once. Continuation frames must then carry sequences 1, 2
    // and so on.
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
                // The new command is pushed back so that Run's next read gets it. The partial
                // command is dropped.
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
    // The command's last frame is recorded for RepeatsLastCommand. The first frame's form decides
    // the block size of every reply through Slice.
    lastCommand = last;
    haveLastCommand = true;
    longForm = first.longForm;
    ++counters.commands;
    // The pause happens before the mutex is taken, so Files and FileData are not held up by it.
    // When InjectedFault returns true, the command is not served.
    if (opt.faults.slowMs) platform::SleepMs(opt.faults.slowMs);
    std::lock_guard<std::mutex> hold(state);
    if (InjectedFault(first.command)) return;
    Serve(first.command, data);
}

// Frame i of a message or stream cut into blocks of the form's size.
Frame Camera::Impl::Slice(uint8_t cmd, const Bytes& data, size_t i) const {
    // Example: 300 bytes in short form give three frames of 128, 128 and 44 bytes, and only frame
    // 2 is marked last. Empty data still gives one empty last frame. Sequences wrap, so frame 256
    // carries 0.
    const size_t block = longForm ? 1024 : 128;
    const size_t frames = std::max<size_t>(1, (data.size() + block - 1) / block);
    Frame f;
    f.command = cmd;
    f.longForm = longForm;
    f.sequence = static_cast<uint8_t>(i & 0xFF);
    f.isLast = (i + 1 == frames);
    const size_t from = std::min(i * block, data.size());
    f.data.assign(data.begin() + from, data.begin() + std::min(from + block, data.size()));
    return f;
}

size_t Camera::Impl::FrameCount(const Bytes& data) const {
    const size_t block = longForm ? 1024 : 128;
    return std::max<size_t>(1, (data.size() + block - 1) / block);
}

bool Camera::Impl::SendMessage(uint8_t cmd, const Bytes& data) {
    const size_t frames = FrameCount(data);
    // Whatever the PC sent while the camera was busy (time-out NAKs) is
    // stale by now.
    line->DrainQuiet(0);
    size_t i = 0;
    int attempt = 0;
    while (i < frames) {
        // A frame gets 8 tries. Its counter is reset by each ACK, so a long reply is not limited
        // to 8 failures in all. A NAK, a time-out or an EOT each cost one try.
        if (attempt >= 8 || line->stopping()) return false;
        line->SendFrame(Slice(cmd, data, i));
        const RxEvent ev = line->Next(opt.ackTimeoutMs);
        if (ev.kind == RxEvent::Stopped) return false;
        if (ev.kind == RxEvent::Control && ev.control == kAck) {
            ++i;
            attempt = 0;
            continue;
        }
        if (ev.kind == RxEvent::Control && ev.control == kEot) {
            // The PC gave up reading this frame and will read again.
            line->DrainQuiet(100);
        } else if (ev.kind == RxEvent::Frame) {
            // Any other frame is a new command. It is pushed back for Run and the reply is given
            // up.
            if (!RepeatsLastCommand(ev.frame)) {
                line->PushBack(ev);
                return false;
            }
            // The command came again: the PC never heard its
            // acknowledgement. Acknowledge it and answer from the start.
            line->SendAck();
            i = 0;
            attempt = 0;
            continue;
        }
        ++attempt;
    }
    return true;
}

Camera::Impl::Stream Camera::Impl::SendData(const Bytes& data) {
    const size_t frames = FrameCount(data);
    auto frameAt = [&](size_t i) { return Slice(kDataCommand, data, i); };
    // Without acknowledgements, the frames go back to back and an EOT is checked for before each
    // one. A single wait then follows for the ACK that covers the whole stream.
    if (opt.noAck) {
        for (size_t i = 0; i < frames; ++i) {
            if (line->PollEot()) {
                line->DrainQuiet(100);
                return Stream::Cancelled;
            }
            line->SendFrame(frameAt(i), i > 0);
        }
        // One acknowledgement covers the whole stream.
        RxEvent ev = line->Next(opt.ackTimeoutMs + 2000);
        if (ev.kind == RxEvent::Control && ev.control == kAck) return Stream::Done;
        if (ev.kind == RxEvent::Control && ev.control == kEot) {
            line->DrainQuiet(100);
            return Stream::Cancelled;
        }
        // A frame from the PC during that wait is kept for Run. Any other outcome counts as a
        // failed stream.
        if (ev.kind == RxEvent::Frame) line->PushBack(ev);
        return Stream::Failed;
    }
    for (size_t i = 0; i < frames; ++i) {
        const Frame f = frameAt(i);
        for (int attempt = 0;; ++attempt) {
            // A frame gets 10 tries. A NAK or a time-out resends it, and an EOT cancels the whole
            // stream.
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
    // Up to a kilobyte beyond the announced size is kept, and anything past that marks the stream
    // failed. The frames are still acknowledged up to the last one, and the result is Done only
    // when exactly `size` bytes arrived.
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
        // A time-out, a stop or a bare ENQ ends the transfer as failed. Control codes other than
        // EOT are ignored.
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
        // The wait passed to Next is never 0. Events other than EOT and stop are discarded.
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
    // Bit 0x04 is always set, and 0x08 only when the PC may cancel. The third byte is the
    // percentage, or 0xFF when percentages are off.
    const uint8_t flags = static_cast<uint8_t>(0x04 | (opt.playCancellable ? 0x08 : 0));
    // Eleven frames go out: step 0 at once, then one after each tenth of the time. With 3000 ms
    // that is a pause of 300 ms and 0, 10, … 100 percent.
    for (int step = 0; step <= 10; ++step) {
        if (step > 0) {
            const uint32_t start = platform::TickCount();
            // Events during a pause are discarded, so an EOT there is not seen as a cancellation.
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
            // An EOT for an operation that cannot be cancelled counts as a failed try, and the
            // frame is sent again.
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

}  // namespace zq::camsim
