/*
 * Implements the scripted camera. A thread started by Start reads the PC's frames from the
 * pseudo-terminal's master end and acknowledges them. It joins them into a message until the frame
 * marked last, then records the command and data under mu_. The session commands are answered
 * here, and every other command goes to the test's script. The script talks back through the
 * Context the receive loop hands it: Reply, SendProgress, SendData and ReceiveData run on that
 * thread and share Next, ReadByte and Write with the loop, so only that thread reads and writes
 * the line. Other threads read only Commands, LastCommandData and EotCount.
 */
#include "script_camera.h"

#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/runtime.h"

namespace zqtest {

namespace p = zq::platform;

namespace {
constexpr uint8_t DLE = 0x10, STX = 0x02, SOH = 0x01, ETB = 0x17, ETX = 0x03, ACK = 0x06, NAK = 0x15, EOT = 0x04;
// Command byte carried by every frame that SendData sends.
constexpr uint8_t kData = 0xA2;
// kByteWaitMs bounds each byte inside a frame once its start code is in; kAckWaitMs bounds the
// wait for the answer to a sent frame; kSendAttempts counts the sends of one frame before giving
// up.
constexpr uint32_t kByteWaitMs = 1500;
constexpr uint32_t kAckWaitMs = 3000;
constexpr int kSendAttempts = 12;
}  // namespace

ScriptCamera::ScriptCamera(uint8_t model, bool noAck, Script script, uint8_t variant)
    : model_(model), variant_(variant), noAck_(noAck), script_(std::move(script)) {}

ScriptCamera::~ScriptCamera() { Stop(); }

bool ScriptCamera::Start(int comNumber, std::string* error) {
    std::string slave;
    if (p::OpenPtyMaster(&port_, &slave) != p::PortResult::Ok) {
        *error = "no pseudo-terminal: " + p::LastPortErrorText();
        return false;
    }
    if (!p::RegisterComPort(comNumber, slave, error)) return false;
    com_ = comNumber;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Every step is skipped once done, so the destructor can call Stop again. The thread is joined
// before the port is closed, so it never reads a closed handle.
void ScriptCamera::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (com_) p::UnregisterComPort(com_);
    com_ = 0;
    if (port_ != p::kNoPort) p::ClosePort(port_);
    port_ = p::kNoPort;
}

std::vector<uint8_t> ScriptCamera::Commands() const {
    // Run's thread writes these fields, so they are copied out under the lock.
    std::lock_guard<std::mutex> l(mu_);
    return commands_;
}

Bytes ScriptCamera::LastCommandData() const {
    std::lock_guard<std::mutex> l(mu_);
    return lastData_;
}

// Bytes are read from the port in batches of up to 4096 and handed out one at a time. The timeout
// applies only when the batch is used up. A failed or empty read clears the batch, so the next
// call reads afresh.
bool ScriptCamera::ReadByte(uint8_t* b, uint32_t timeoutMs) {
    if (pendingPos_ >= pending_.size()) {
        pending_.assign(4096, 0);
        pendingPos_ = 0;
        size_t got = 0;
        if (p::WaitReadable(port_, timeoutMs) != p::PortResult::Ok ||
            p::ReadPort(port_, pending_.data(), pending_.size(), &got) != p::PortResult::Ok || got == 0) {
            pending_.clear();
            return false;
        }
        pending_.resize(got);
    }
    *b = pending_[pendingPos_++];
    return true;
}

void ScriptCamera::Write(const Bytes& bytes) {
    using Clock = std::chrono::steady_clock;
    // A paced line sends small slices on a schedule kept from one slice to
    // the next, so that late wake-ups do not add up; only a line that has
    // been idle starts a new schedule.
    constexpr size_t kSlice = 16;
    constexpr auto kIdle = std::chrono::milliseconds(2);
    // A line that has sat idle more than 2 ms past its schedule starts a new one now, so a pause
    // cannot be made up by a burst of slices sent without sleeping.
    if (lineRate_ && Clock::now() > lineFree_ + kIdle) lineFree_ = Clock::now();
    size_t done = 0;
    while (done < bytes.size() && !stop_) {
        const size_t want = lineRate_ ? std::min(kSlice, bytes.size() - done) : bytes.size() - done;
        size_t sent = 0;
        while (sent < want && !stop_) {
            size_t n = 0;
            // A write error drops the rest of the bytes. A short write waits up to 100 ms for room
            // and tries again with what is left of the slice.
            if (p::WritePort(port_, bytes.data() + done + sent, want - sent, &n) != p::PortResult::Ok) return;
            sent += n;
            if (sent < want) p::WaitWritable(port_, 100);
        }
        done += want;
        if (lineRate_) {
            // Example: at 9600 bytes per second each 16-byte slice moves the schedule on by 16 *
            // 1000000 / 9600 = 1666 microseconds, truncated.
            lineFree_ += std::chrono::microseconds(uint64_t{want} * 1000000 / lineRate_);
            std::this_thread::sleep_until(lineFree_);
        }
    }
}

void ScriptCamera::WriteControl(uint8_t code) { Write({DLE, code}); }

// Bytes outside a DLE pair are skipped. DLE followed by STX or SOH starts a frame, and DLE
// followed by any other byte is a control event. Only the first wait uses timeoutMs. Once the
// start code is in, each byte gets kByteWaitMs, and running out there gives BadFrame rather than
// Timeout.
LineEvent ScriptCamera::Next(uint32_t timeoutMs) {
    LineEvent ev;
    uint8_t b = 0;
    for (;;) {
        if (!ReadByte(&b, timeoutMs)) return ev;
        if (b != DLE) continue;
        if (!ReadByte(&b, kByteWaitMs)) return ev;
        if (b == STX || b == SOH) break;
        ev.kind = LineEvent::Control;
        ev.control = b;
        if (b == EOT) ++eots_;
        return ev;
    }
    const bool longForm = b == SOH;
    ev.kind = LineEvent::BadFrame;
    bool ok = true;
    // Every DLE inside the frame must be doubled. A lone DLE marks the frame bad, but reading goes
    // on, so the frame's bytes are still used up.
    auto stuffed = [&](uint8_t* v) {
        if (!ReadByte(v, kByteWaitMs)) return false;
        if (*v == DLE) {
            uint8_t second = 0;
            if (!ReadByte(&second, kByteWaitMs)) return false;
            if (second != DLE) ok = false;
        }
        return true;
    };
    Bytes plain;
    uint8_t v = 0;
    const int header = longForm ? 3 : 2;
    for (int i = 0; i < header; ++i) {
        if (!stuffed(&v)) return ev;
        plain.push_back(v);
    }
    // The length counts unstuffed data bytes. In long form a high byte is added, so 0x00 0x04
    // gives 1024.
    const size_t length = plain[1] | (longForm ? plain[2] << 8 : 0);
    for (size_t i = 0; i < length; ++i) {
        if (!stuffed(&v)) return ev;
        plain.push_back(v);
    }
    // The trailer is read without unstuffing: DLE, end code, CRC low and high, the line total (two
    // bytes in long form) and the sequence as its last byte. The CRC must match the one over
    // command, length and data.
    uint8_t tail[7] = {};
    const int tailLen = longForm ? 7 : 6;
    for (int i = 0; i < tailLen; ++i)
        if (!ReadByte(&tail[i], kByteWaitMs)) return ev;
    const uint16_t crc = static_cast<uint16_t>(tail[2] | (tail[3] << 8));
    if (!ok || tail[0] != DLE || (tail[1] != ETX && tail[1] != ETB) || crc != Crc16(plain.data(), plain.size()))
        return ev;
    ev.kind = LineEvent::Frame;
    ev.command = plain[0];
    ev.data.assign(plain.begin() + header, plain.end());
    ev.last = tail[1] == ETX;
    ev.sequence = tail[tailLen - 1];
    return ev;
}

bool ScriptCamera::SendAcked(const Bytes& frame, bool* eot, bool endOnEot) {
    *eot = false;
    // Each send waits at most kAckWaitMs counted from when it was written. After all kSendAttempts
    // sends go unanswered, the frame is given up.
    for (int attempt = 0; attempt < kSendAttempts && !stop_; ++attempt) {
        Write(frame);
        // Control bytes that are not the answer do not extend the wait: a PC
        // repeating its abort while it waits for this frame must still see it
        // sent again.
        const uint32_t sentAt = p::TickCount();
        for (;;) {
            const uint32_t left = p::TicksLeft(sentAt, kAckWaitMs);
            if (left == 0) break;
            const LineEvent ev = Next(left);
            if (ev.kind == LineEvent::Control && ev.control == ACK) return true;
            if (ev.kind == LineEvent::Control && ev.control == EOT) {
                *eot = true;
                // The final reply of an operation still goes out after an
                // abort; anything else ends with it.
                if (endOnEot) return false;
                continue;
            }
            // A stray control keeps the wait going against the same deadline. A NAK, a frame, a
            // bad frame or silence falls through to a new send.
            if (ev.kind == LineEvent::Control && ev.control != NAK) continue;
            break;
        }
    }
    return false;
}

bool ScriptCamera::Context::longForm() const { return cam->longForm_; }
bool ScriptCamera::Context::noAck() const { return cam->noAck_; }

// Splits the reply into frames of 1024 bytes in long form or 128 otherwise, numbered from 0, with
// only the final one marked ETX. Example: 300 bytes in short form go as 128, 128 and 44 with
// sequences 0, 1 and 2. An empty reply still sends one empty last frame. The rest is dropped at
// the first frame the PC never acknowledges.
void ScriptCamera::Context::Reply(uint8_t command, const Bytes& reply) {
    const size_t block = cam->longForm_ ? 1024 : 128;
    size_t pos = 0;
    uint8_t seq = 0;
    do {
        const size_t n = std::min(block, reply.size() - pos);
        Bytes chunk(reply.begin() + static_cast<long>(pos), reply.begin() + static_cast<long>(pos + n));
        pos += n;
        bool eot = false;
        if (!cam->SendAcked(EncodeFrame(command, chunk, pos >= reply.size(), seq++, cam->longForm_), &eot, false)) return;
    } while (pos < reply.size());
}

void ScriptCamera::Context::Reply(uint8_t command, uint8_t status, uint8_t detail, const Bytes& rest) {
    Bytes r{status, detail};
    r.insert(r.end(), rest.begin(), rest.end());
    Reply(command, r);
}

// A single last frame of 0x00, flags and percent with sequence 0. SendAcked is told to end on EOT,
// so an abort from the PC is reported as false.
bool ScriptCamera::Context::SendProgress(uint8_t command, uint8_t flags, uint8_t percent) {
    bool eot = false;
    return cam->SendAcked(EncodeFrame(command, {0x00, flags, percent}, true, 0, cam->longForm_), &eot, true);
}

DataOutcome ScriptCamera::Context::SendData(const Bytes& data, const DataOptions& o) {
    const size_t block = o.blockSize ? o.blockSize : (cam->longForm_ ? 1024 : 128);
    // Rounds up: 300 bytes in blocks of 128 make 3 frames, the last holding 44. Empty data makes
    // no frames.
    const size_t frames = (data.size() + block - 1) / block;
    auto frameAt = [&](size_t i, bool damaged) {
        const size_t from = i * block, n = std::min(block, data.size() - from);
        Bytes chunk(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(from + n));
        // The sequence is the frame number modulo 256.
        Bytes f = EncodeFrame(kData, chunk, i + 1 == frames, static_cast<uint8_t>(i & 0xFF), cam->longForm_);
        // Flipping the lowest bit of the middle byte of the encoded frame damages it on the line.
        if (damaged) f[f.size() / 2] ^= 0x01;
        return f;
    };
    // Without acknowledgements every frame is streamed back to back. Damaged frames are not sent
    // again, and ignoreAcks has no effect here.
    if (cam->noAck_) {
        for (size_t i = 0; i < frames; ++i) {
            if (i >= o.stopAfterFrames || cam->stop_) return DataOutcome::NoAnswer;
            const Bytes f = frameAt(i, o.corruptFrames.count(static_cast<uint32_t>(i)) != 0);
            cam->Write(f);
            // A real camera stops streaming as soon as the PC aborts. A fast
            // PC may already have acknowledged the whole stream by the time
            // the last frame's look is taken.
            const LineEvent ev = cam->Next(0);
            if (ev.kind == LineEvent::Control && ev.control == EOT) return DataOutcome::Cancelled;
            if (ev.kind == LineEvent::Control && ev.control == ACK && i + 1 == frames) return DataOutcome::Done;
        }
        // After the stream, only an ACK or an EOT ends the wait; other events are skipped, and
        // kAckWaitMs of silence gives NoAnswer. With no frames at all, this wait is the whole
        // exchange.
        for (;;) {
            const LineEvent ev = cam->Next(kAckWaitMs);
            if (ev.kind == LineEvent::Timeout) return DataOutcome::NoAnswer;
            if (ev.kind == LineEvent::Control && ev.control == ACK) return DataOutcome::Done;
            if (ev.kind == LineEvent::Control && ev.control == EOT) return DataOutcome::Cancelled;
        }
    }
    // With acknowledgements each frame waits for its answer. It is sent again after a NAK, a
    // timeout or a frame from the PC, up to kSendAttempts sends in all.
    for (size_t i = 0; i < frames; ++i) {
        if (i >= o.stopAfterFrames) return DataOutcome::NoAnswer;
        bool damaged = o.corruptFrames.count(static_cast<uint32_t>(i)) != 0;
        bool deaf = o.ignoreAcks.count(static_cast<uint32_t>(i)) != 0;
        int attempts = 0;
        for (;;) {
            if (++attempts > kSendAttempts || cam->stop_) return DataOutcome::NoAnswer;
            cam->Write(frameAt(i, damaged));
            // A frame listed in corruptFrames is damaged only on its first send, so the repeat
            // after the PC's NAK arrives intact.
            damaged = false;
            LineEvent ev;
            do ev = cam->Next(kAckWaitMs);
            while (ev.kind == LineEvent::Control && ev.control != ACK && ev.control != NAK && ev.control != EOT);
            if (ev.kind == LineEvent::Control && ev.control == EOT) return DataOutcome::Cancelled;
            if (ev.kind == LineEvent::Control && ev.control == ACK) {
                // An acknowledgement the camera pretends not to hear makes it send the same frame
                // again. The PC then sees a repeat of a frame it has already acknowledged.
                if (deaf) {
                    deaf = false;
                    continue;
                }
                break;
            }
        }
    }
    return DataOutcome::Done;
}

// Accepts frames in sequence from 0 and waits up to 5 s for each event; silence or an EOT ends it
// with false. A damaged frame gets a NAK. A frame with an unexpected sequence, such as a repeat
// after a lost ACK, is acknowledged again but not added. Without acknowledgements both kinds are
// just dropped.
bool ScriptCamera::Context::ReceiveData(Bytes* out) {
    uint8_t expected = 0;
    for (;;) {
        const LineEvent ev = cam->Next(5000);
        if (ev.kind == LineEvent::Timeout) return false;
        if (ev.kind == LineEvent::Control) {
            if (ev.control == EOT) return false;
            continue;
        }
        if (ev.kind == LineEvent::BadFrame) {
            if (!cam->noAck_) cam->WriteControl(NAK);
            continue;
        }
        if (ev.sequence == expected) {
            out->insert(out->end(), ev.data.begin(), ev.data.end());
            ++expected;
            if (!cam->noAck_) cam->WriteControl(ACK);
            if (ev.last) return true;
        } else if (!cam->noAck_) {
            cam->WriteControl(ACK);
        }
    }
}

// 0x31 answers with model, variant and the noAck flag. For model 7 and up, 0x32 switches to long
// frames, but only after its own reply has gone out in short form.
void ScriptCamera::HandleSessionCommand(uint8_t command, const Bytes& data, Context& ctx) {
    switch (command) {
        case 0x31: ctx.Reply(command, {0x00, 0x00, model_, variant_, 0x00, static_cast<uint8_t>(noAck_ ? 1 : 0)}); break;
        case 0x32:
            ctx.Reply(command, 0x00, 0x00);
            longForm_ = model_ >= 7;
            break;
        case 0x37: ctx.Reply(command, 0x00, 0x00); break;
        default: script_(command, data, ctx);
    }
}

// The 100 ms wait lets stop_ be seen between events. Each message is recorded under mu_ before it
// is answered, so a test can see the command while the reply is still going out. Answers go out
// from this thread, so no new command is read until the answer is done.
void ScriptCamera::Run() {
    Context ctx{this};
    Bytes message;
    uint8_t expected = 0;
    while (!stop_) {
        const LineEvent ev = Next(100);
        if (ev.kind == LineEvent::BadFrame) {
            WriteControl(NAK);
            continue;
        }
        if (ev.kind != LineEvent::Frame) continue;
        if (ev.sequence != expected) {  // our acknowledgement was lost
            WriteControl(ACK);
            continue;
        }
        WriteControl(ACK);
        message.insert(message.end(), ev.data.begin(), ev.data.end());
        ++expected;
        if (!ev.last) continue;
        {
            std::lock_guard<std::mutex> l(mu_);
            commands_.push_back(ev.command);
            lastData_ = message;
        }
        // Command 0x51 with data 00 00 or 12 gets 00 00 00 from the camera itself, before any
        // script sees it.
        const bool sessionQuery = ev.command == 0x51 && (message == Bytes{0x00, 0x00} || message == Bytes{0x12});
        if (sessionQuery) ctx.Reply(ev.command, {0x00, 0x00, 0x00});
        else HandleSessionCommand(ev.command, message, ctx);
        // The next frame has to open a new message at sequence 0.
        message.clear();
        expected = 0;
    }
}

}  // namespace zqtest
