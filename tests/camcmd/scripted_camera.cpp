/*
 * Implements ScriptedCamera, a thread on a pseudo-terminal's master end that acknowledges the PC's
 * frames and joins them into messages. Each message is recorded, then answered from a table of
 * replies keyed by the command byte and leading data bytes. The constructor fills in the session
 * commands' answers before starting the thread. Tests change the table with Reply and NoReply and
 * read what arrived with Received, CountOf and ClearReceived, all under mu_. behaviour_ and
 * nakNext_ let a test make the camera stay silent, send bare bytes or refuse frames.
 */
#include "scripted_camera.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/runtime.h"

namespace camtest {

namespace zp = zq::platform;

namespace {

constexpr uint8_t kDle = 0x10, kStx = 0x02, kSoh = 0x01, kEtb = 0x17, kEtx = 0x03, kAck = 0x06, kNak = 0x15;

}  // namespace

// Runs once per process. It points XDG_RUNTIME_DIR at a fresh owner-only folder, which a static
// object's destructor removes at exit, so the tests' runtime files live apart from any other
// folder.
void PrepareTestEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        char tmpl[] = "/tmp/zm1cmd-test-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) throw std::runtime_error("cannot create a runtime folder");
        chmod(dir, 0700);
        setenv("XDG_RUNTIME_DIR", dir, 1);
        static const struct Cleanup {
            std::string path;
            ~Cleanup() {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        } cleanup{dir};
        // The fixed pauses of open and close (1.5 s, 1 s) last 1/100 here.
        zp::SetPauseDivisor(100);
    });
}

ScriptedCamera::ScriptedCamera(int comNumber, uint8_t model, uint8_t variant, uint8_t noAck) : com_(comNumber) {
    PrepareTestEnvironment();
    std::string slave;
    if (zp::OpenPtyMaster(&master_, &slave) != zp::PortResult::Ok) throw std::runtime_error("no pty");
    std::string error;
    if (!zp::RegisterComPort(com_, slave, &error)) throw std::runtime_error("cannot register port: " + error);
    // By default 0x31 returns the identity with model, variant and noAck, and 0x32, 0x36, 0x37 and
    // the two 0x51 queries succeed. The thread starts only once the table is filled, so it never
    // sees it half built.
    table_[{0x31}] = Bytes{0, 0, model, variant, 0, noAck};
    table_[{0x32}] = Bytes{0, 0};
    table_[{0x36}] = Bytes{0, 0, 0, 0};
    table_[{0x37}] = Bytes{0, 0};
    table_[{0x51, 0x00, 0x00}] = Bytes{0, 0, 0};
    table_[{0x51, 0x12}] = Bytes{0, 0, 0};
    thread_ = std::thread([this] { Run(); });
}

// The thread is joined before the port is unregistered and closed, so it never reads a closed
// handle.
ScriptedCamera::~ScriptedCamera() {
    stop_ = true;
    thread_.join();
    zp::UnregisterComPort(com_);
    zp::ClosePort(master_);
}

void ScriptedCamera::Reply(const Bytes& prefix, const Bytes& reply) {
    std::lock_guard lock(mu_);
    table_[prefix] = reply;
}

// A prefix mapped to no reply makes the camera acknowledge the command and then say nothing.
void ScriptedCamera::NoReply(const Bytes& prefix) {
    std::lock_guard lock(mu_);
    table_[prefix] = std::nullopt;
}

std::vector<Message> ScriptedCamera::Received() {
    std::lock_guard lock(mu_);
    return received_;
}

void ScriptedCamera::ClearReceived() {
    std::lock_guard lock(mu_);
    received_.clear();
}

size_t ScriptedCamera::CountOf(uint8_t command) {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& m : received_) n += m.command == command ? 1 : 0;
    return n;
}

// The longest table prefix that matches the command byte followed by the data wins. Example: if a
// test adds an entry for 51 alone, a message 51 with data 12 05 still gets the default entry for
// 51 12, the longer match.
std::optional<Bytes> ScriptedCamera::Lookup(const Message& m) {
    Bytes key{m.command};
    key.insert(key.end(), m.data.begin(), m.data.end());
    std::lock_guard lock(mu_);
    const std::optional<Bytes>* best = nullptr;
    size_t bestLength = 0;
    for (const auto& [prefix, reply] : table_) {
        if (prefix.size() <= key.size() && std::equal(prefix.begin(), prefix.end(), key.begin()) &&
            (best == nullptr || prefix.size() > bestLength)) {
            best = &reply;
            bestLength = prefix.size();
        }
    }
    // A command nobody scripted gets the camera's "not now" status.
    if (best == nullptr) return Bytes{0x05, 0};
    return *best;
}

// Bytes come from one read of up to 4096 and are handed out from the front. The timeout applies
// only when none are buffered.
bool ScriptedCamera::ReadByte(uint8_t* b, uint32_t timeoutMs) {
    if (pending_.empty()) {
        if (zp::WaitReadable(master_, timeoutMs) != zp::PortResult::Ok) return false;
        uint8_t buf[4096];
        size_t got = 0;
        if (zp::ReadPort(master_, buf, sizeof buf, &got) != zp::PortResult::Ok || got == 0) return false;
        pending_.assign(buf, buf + got);
    }
    *b = pending_.front();
    pending_.erase(pending_.begin());
    return true;
}

// Reads the rest of a frame whose DLE and start code are already consumed. It returns true even
// for a damaged frame, which crcOk reports; false means only that the bytes stopped coming.
bool ScriptedCamera::ReadFrame(bool longForm, uint8_t* command, Bytes* data, bool* isLast, uint8_t* seq,
                               bool* crcOk) {
    constexpr uint32_t kByteWaitMs = 1000;
    Bytes crcInput;
    // A DLE acts as an escape, and the byte after it is the value, whatever it is. The CRC is
    // taken over these unstuffed values.
    auto stuffed = [&](uint8_t* v) {
        uint8_t x;
        if (!ReadByte(&x, kByteWaitMs)) return false;
        if (x == kDle && !ReadByte(&x, kByteWaitMs)) return false;
        *v = x;
        crcInput.push_back(x);
        return true;
    };
    uint8_t lo = 0, hi = 0;
    if (!stuffed(command) || !stuffed(&lo)) return false;
    if (longForm && !stuffed(&hi)) return false;
    const size_t n = lo | (hi << 8);
    data->clear();
    for (size_t i = 0; i < n; ++i) {
        uint8_t v;
        if (!stuffed(&v)) return false;
        data->push_back(v);
    }
    // The trailer is read raw: DLE, end code, CRC low and high, the line total (two bytes in long
    // form), then the sequence.
    uint8_t dle, end, c0, c1, t0, t1 = 0;
    if (!ReadByte(&dle, kByteWaitMs) || !ReadByte(&end, kByteWaitMs) || !ReadByte(&c0, kByteWaitMs) ||
        !ReadByte(&c1, kByteWaitMs) || !ReadByte(&t0, kByteWaitMs))
        return false;
    if (longForm && !ReadByte(&t1, kByteWaitMs)) return false;
    if (!ReadByte(seq, kByteWaitMs)) return false;
    *isLast = end == kEtx;
    *crcOk = dle == kDle && (end == kEtx || end == kEtb) &&
             Crc16(crcInput.data(), crcInput.size()) == static_cast<uint16_t>(c0 | (c1 << 8));
    return true;
}

void ScriptedCamera::Write(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        size_t written = 0;
        if (zp::WritePort(master_, bytes.data() + done, bytes.size() - done, &written) != zp::PortResult::Ok) return;
        done += written;
        if (done < bytes.size() && zp::WaitWritable(master_, 1000) != zp::PortResult::Ok) return;
    }
}

// Replies in frames of 1024 bytes in long form or 128 otherwise, with sequence from 0. Each frame
// is sent up to five times until DLE ACK comes back, and a frame never acknowledged drops the rest
// of the reply. An empty reply still sends one empty last frame.
void ScriptedCamera::SendMessage(uint8_t command, const Bytes& reply, bool longForm) {
    const size_t block = longForm ? 1024 : 128;
    size_t offset = 0;
    uint8_t seq = 0;
    do {
        const size_t n = std::min(block, reply.size() - offset);
        const bool last = offset + n == reply.size();
        const Bytes frame = EncodeFrame(command, Bytes(reply.begin() + offset, reply.begin() + offset + n), last,
                                        seq, longForm);
        bool acked = false;
        for (int attempt = 0; attempt < 5 && !acked && !stop_; ++attempt) {
            Write(frame);
            uint8_t b;
            // Bytes other than DLE are skipped, each with a fresh 3 s wait. The byte after the
            // first DLE decides, and anything but ACK sends the frame again.
            while (ReadByte(&b, 3000)) {
                if (b != kDle) continue;
                uint8_t k;
                if (!ReadByte(&k, 1000)) break;
                if (k == kAck) acked = true;
                break;
            }
        }
        if (!acked) return;
        offset += n;
        ++seq;
    } while (offset < reply.size());
}

void ScriptedCamera::Run() {
    Message current;
    bool inMessage = false;
    while (!stop_) {
        uint8_t b;
        if (!ReadByte(&b, 50) || b != kDle) continue;
        uint8_t k;
        if (!ReadByte(&k, 1000) || (k != kStx && k != kSoh)) continue;
        // Each frame's own start code sets its form, and the reply goes out in the form of the
        // request's last frame.
        const bool longForm = k == kSoh;
        uint8_t command = 0, seq = 0;
        Bytes data;
        bool isLast = false, crcOk = false;
        if (!ReadFrame(longForm, &command, &data, &isLast, &seq, &crcOk)) continue;
        // The behaviour is read once per frame, so a change takes effect from the next frame.
        const Behaviour behaviour = behaviour_;
        // Silent drops the frame with no answer at all. Enq and Garbage answer with bare bytes
        // instead of an acknowledgement.
        if (behaviour == Behaviour::Silent) continue;
        if (behaviour == Behaviour::Enq) {
            Write(Bytes{0x05});
            continue;
        }
        if (behaviour == Behaviour::Garbage) {
            Write(Bytes{0x55, 0xAA, 0x10, 0x42, 0x00, 0x13, 0x99});
            continue;
        }
        // Damaged frames are always refused, and nakNext_ refuses that many good frames as well.
        // Example: with nakNext_ at 2, the first two good frames get NAK and the third is
        // acknowledged.
        if (!crcOk || nakNext_ > 0) {
            if (crcOk) --nakNext_;
            Write(Bytes{kDle, kNak});
            continue;
        }
        Write(Bytes{kDle, kAck});
        // Sequence 0, or any frame after a message's last one, starts a new message.
        if (seq == 0 || !inMessage) current = Message{command, {}};
        current.data.insert(current.data.end(), data.begin(), data.end());
        inMessage = !isLast;
        if (!isLast) continue;
        {
            std::lock_guard lock(mu_);
            received_.push_back(current);
        }
        const std::optional<Bytes> reply = Lookup(current);
        // A prefix set by NoReply finds an empty optional, so nothing follows the ACK.
        if (reply) SendMessage(current.command, *reply, longForm);
    }
}

}  // namespace camtest
