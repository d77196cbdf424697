// camsim: a ZM-family camera on a pseudo-terminal, registered as a COM port
// of the per-user port directory, so that the whole suite can run without a
// camera.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "camsim/camsim.h"
#include "platform/clock.h"
#include "platform/pty.h"
#include "platform/runtime.h"
#include "platform/serial.h"

namespace {

using zq::camsim::CameraOptions;
using zq::camsim::CommandFault;

std::atomic<bool> g_stop{false};
// Only sets the flag that main passes to Camera::Run, so a signal never ends the process before
// cleanup.
extern "C" void OnSignal(int) { g_stop = true; }

const char kUsage[] =
    "Usage: camsim [options]\n"
    "\n"
    "Plays a ZM-1, ZM-2, ZM-50 or ZM-70 camera on a pseudo-terminal and registers\n"
    "it as a COM port of the per-user port directory. When ready it prints\n"
    "\"COM<n> <device>\" on stdout (and into --ready-file).\n"
    "\n"
    "Camera:\n"
    "  --model M             ZM-1, ZM-2, ZM-50 or ZM-70 (default ZM-70)\n"
    "  --variant N           identity byte 1: ZM-1 variant (0 = first variant, default 1)\n"
    "  --submodel N          the same byte for a ZM-2: sub-model 0, 1 or 2 (default 0)\n"
    "  --noack               data frames are not acknowledged one by one (identity byte 3)\n"
    "  --card / --no-card    a memory card is inserted or not (ZM-50, ZM-70; default --card)\n"
    "  --card-protected      the card is write-protected\n"
    "  --files DIR           the camera's files: DIR, or DIR/internal and DIR/card\n"
    "                        (default: a built-in set of sample files)\n"
    "  --persist             write changes back to DIR (otherwise DIR is never modified)\n"
    "  --max-files N         files per memory (default by model)\n"
    "  --memory-kb N         capacity of each memory in kilobytes (default by model)\n"
    "  --play-ms MS          length of a playback (default 3000)\n"
    "  --record-ms MS        length of a recording on the ZM-70 (default 3000)\n"
    "  --play-not-cancellable  ZM-2 playback cannot be stopped\n"
    "  --play-no-percent     ZM-2 playback progress carries no percentage\n"
    "  --ack-timeout-ms MS   wait for the PC's acknowledgement before sending again (default 3000)\n"
    "\n"
    "Line:\n"
    "  --port COMn           the COM number to register (default: first free from COM5)\n"
    "  --ready-file PATH     write \"COM<n> <device>\" to PATH once ready\n"
    "  --baud-pacing         send no faster than the negotiated line speed\n"
    "  --trace               log every frame in both directions to stderr\n"
    "  --trace-file PATH     the same log into PATH\n"
    "\n"
    "Faults:\n"
    "  --noise N             N bytes of line noise before every frame the camera sends\n"
    "  --corrupt-frame K     damage the K-th frame the camera sends (repeatable, or K,L,...)\n"
    "  --drop-ack K          do not send the K-th acknowledgement (repeatable, or K,L,...)\n"
    "  --enq-ident N         answer the first N identifications with ENQ\n"
    "  --off-after N         fall silent after sending N frames (camera switched off)\n"
    "  --slow-ms MS          pause MS before every reply\n"
    "  --fail CMD:STATUS[:EXT[:COUNT]]\n"
    "                        answer command CMD with STATUS (and extended error EXT for\n"
    "                        status 0xFF), every time or the first COUNT times;\n"
    "                        numbers in decimal or 0x hex, e.g. --fail 0xA0:0x07\n"
    "\n"
    "  --help                show this text\n"
    "\n"
    "Stops cleanly on SIGINT or SIGTERM and removes its port entry.\n";

bool ParseNumber(const std::string& text, uint64_t max, uint64_t* out) {
    // Leading minus signs are refused here because stoull would otherwise wrap "-1" round to a
    // huge value.
    if (text.empty() || text[0] == '-') return false;
    size_t used = 0;
    try {
        *out = std::stoull(text, &used, 0);
    } catch (...) {
        return false;
    }
    // Trailing characters ("12ms") and values above max are both rejected.
    return used == text.size() && *out <= max;
}

bool ParseList(const std::string& text, std::set<uint64_t>* out) {
    size_t at = 0;
    // Using <= lets an empty field at the end be parsed and rejected, so "", "3," and "3,,7" all
    // fail.
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        uint64_t v;
        // Zero is refused because frame and acknowledgement numbers count from 1. "3,7" inserts 3
        // and 7, and duplicates collapse in the set.
        if (!ParseNumber(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at), UINT32_MAX, &v) ||
            v == 0)
            return false;
        out->insert(v);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

bool ParseFault(const std::string& text, CommandFault* f) {
    // When EXT and COUNT are left out, EXT takes the injected-fault code and COUNT stays 0.
    uint64_t v[4] = {0, 0, zq::camsim::kExtFaultInjected, 0};
    // Command, status and extended error must each fit in one byte, and the count in 32 bits.
    const uint64_t max[4] = {255, 255, 255, UINT32_MAX};
    size_t at = 0;
    int n = 0;
    while (n < 4) {
        const size_t colon = text.find(':', at);
        if (!ParseNumber(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at), max[n], &v[n]))
            return false;
        ++n;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    // At least CMD and STATUS are required, and a colon remaining after the fourth field means too
    // many fields. "0xA0:0x07" gives command 0xA0 and status 7.
    if (n < 2 || text.find(':', at) != std::string::npos) return false;
    f->command = uint8_t(v[0]);
    f->status = uint8_t(v[1]);
    f->extended = uint8_t(v[2]);
    f->count = uint32_t(v[3]);
    return true;
}

struct Settings {
    CameraOptions camera;
    int comNumber = 0;
    std::string readyFile;
    bool trace = false;
    std::string traceFile;
};

// Empty on success, else the message for the user.
std::string ParseArgs(int argc, char** argv, Settings* s, bool* help) {
    CameraOptions& o = s->camera;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the following argument by advancing i, so the loop never reads it as an option.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        auto number = [&](uint64_t max, uint64_t* out) {
            std::string t;
            return value(&t) && ParseNumber(t, max, out);
        };
        uint64_t n = 0;
        std::string t;
        // Returns at once: options after --help are ignored, but an error in an earlier option has
        // already been returned.
        if (a == "--help" || a == "-h") {
            *help = true;
            return {};
        } else if (a == "--model") {
            if (!value(&t) || !zq::camsim::ParseModel(t, &o.model))
                return "--model needs ZM-1, ZM-2, ZM-50 or ZM-70";
        } else if (a == "--variant" || a == "--submodel") {
            // Both options write the same identity byte, so the later one on the line wins.
            if (!number(255, &n)) return a + " needs a number from 0 to 255";
            o.variant = int(n);
        } else if (a == "--noack") {
            o.noAck = true;
        } else if (a == "--card") {
            o.card = true;
        } else if (a == "--no-card") {
            o.card = false;
        } else if (a == "--card-protected") {
            o.cardWriteProtected = true;
        } else if (a == "--files") {
            if (!value(&o.filesDir)) return "--files needs a folder";
        } else if (a == "--persist") {
            o.persist = true;
        } else if (a == "--max-files") {
            if (!number(65535, &n) || n == 0) return "--max-files needs a number from 1 to 65535";
            o.maxFiles = uint32_t(n);
        } else if (a == "--memory-kb") {
            if (!number(4000000, &n) || n == 0) return "--memory-kb needs a number of kilobytes";
            o.memoryKb = uint32_t(n);
        } else if (a == "--play-ms" || a == "--record-ms" || a == "--ack-timeout-ms" || a == "--slow-ms") {
            // One check shared by four options, which is why the conditional expression below
            // picks the target field.
            if (!number(3600000, &n)) return a + " needs a number of milliseconds";
            (a == "--play-ms" ? o.playMs : a == "--record-ms" ? o.recordMs
                                         : a == "--slow-ms"   ? o.faults.slowMs
                                                              : o.ackTimeoutMs) = uint32_t(n);
            // The value has already been stored, but the error return ends parsing, so a zero
            // acknowledgement timeout never reaches the camera.
            if (a == "--ack-timeout-ms" && n == 0) return "--ack-timeout-ms needs a positive number";
        } else if (a == "--play-not-cancellable") {
            o.playCancellable = false;
        } else if (a == "--play-no-percent") {
            o.playPercent = false;
        } else if (a == "--port") {
            if (!value(&t)) return "--port needs a COM port name such as COM5";
            std::string digits = t;
            // The prefix is stripped only in upper or lower case and only when digits follow, so
            // "COM" alone and "Com5" fail.
            if (digits.size() > 3 && (digits.compare(0, 3, "COM") == 0 || digits.compare(0, 3, "com") == 0))
                digits = digits.substr(3);
            // The digits-only check refuses hex forms such as "0x5" that ParseNumber alone would
            // take.
            if (!ParseNumber(digits, 256, &n) || n == 0 || digits.find_first_not_of("0123456789") != std::string::npos)
                return "--port needs a COM port name from COM1 to COM256";
            s->comNumber = int(n);
        } else if (a == "--ready-file") {
            if (!value(&s->readyFile)) return "--ready-file needs a path";
        } else if (a == "--baud-pacing") {
            o.baudPacing = true;
        } else if (a == "--trace") {
            s->trace = true;
        } else if (a == "--trace-file") {
            if (!value(&s->traceFile)) return "--trace-file needs a path";
        } else if (a == "--noise") {
            if (!number(500, &n)) return "--noise needs a number of bytes from 0 to 500";
            o.faults.noiseBytes = uint32_t(n);
        } else if (a == "--corrupt-frame" || a == "--drop-ack") {
            if (!value(&t) || !ParseList(t, a == "--drop-ack" ? &o.faults.dropAcks : &o.faults.corruptFrames))
                return a + " needs frame numbers counted from 1, such as 3 or 3,7";
        } else if (a == "--enq-ident") {
            if (!number(1000, &n)) return "--enq-ident needs a count";
            o.faults.enqAtIdentify = uint32_t(n);
        } else if (a == "--off-after") {
            if (!number(UINT32_MAX, &n) || n == 0) return "--off-after needs a positive number of frames";
            // The full 64-bit value is stored, already limited to 32 bits by the check above.
            o.faults.offAfterFrames = n;
        } else if (a == "--fail") {
            CommandFault f;
            if (!value(&t) || !ParseFault(t, &f)) return "--fail needs CMD:STATUS[:EXT[:COUNT]], such as 0xA0:0x07";
            o.faults.commands.push_back(f);
        } else {
            return "unknown option " + a;
        }
    }
    // Checked after the loop, so the order of --persist and --files does not matter.
    if (o.persist && o.filesDir.empty()) return "--persist needs --files";
    return {};
}

bool WriteReadyFile(const std::string& path, const std::string& line, std::string* error) {
    // Written under a temporary name and then renamed, so anything watching the path never reads a
    // half-written line.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << line << '\n';
        // The flush result catches a temporary that could not be opened as well as a failed write,
        // because both leave the stream failed.
        if (!out.flush()) {
            *error = "cannot write " + temp;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        *error = "cannot write " + path + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    bool help = false;
    // Help takes priority: the usage goes to stdout with exit code 0, argument errors exit with 2,
    // and setup failures exit with 1.
    const std::string bad = ParseArgs(argc, argv, &s, &help);
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!bad.empty()) {
        std::fprintf(stderr, "camsim: %s\nTry camsim --help.\n", bad.c_str());
        return 2;
    }

    std::string error;
    // Created before any port exists, so a bad option or files folder fails without leaving
    // anything to clean up.
    auto camera = zq::camsim::Camera::Create(s.camera, &error);
    if (!camera) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        return 1;
    }

    std::ofstream traceFile;
    std::mutex traceLock;
    if (!s.traceFile.empty()) {
        traceFile.open(s.traceFile, std::ios::trunc);
        if (!traceFile) {
            std::fprintf(stderr, "camsim: cannot write the trace file %s\n", s.traceFile.c_str());
            return 1;
        }
    }
    if (s.trace || traceFile.is_open()) {
        const uint32_t start = zq::platform::TickCount();
        // The lambda captures traceFile, traceLock and s by reference, which holds because main
        // keeps them alive until Run returns. Stamps are the ticks since start divided by 1000,
        // printed with three decimals in eight columns, so 1234 ticks print as "   1.234 ".
        camera->SetTrace([&, start](const std::string& line) {
            char stamp[24];
            std::snprintf(stamp, sizeof stamp, "%8.3f ", zq::platform::TicksSince(start) / 1000.0);
            // Serialises whole lines so that calls from different threads never interleave in the
            // file or on stderr.
            std::lock_guard<std::mutex> hold(traceLock);
            if (traceFile.is_open()) traceFile << stamp << line << '\n' << std::flush;
            if (s.trace) std::cerr << stamp << line << '\n' << std::flush;
        });
    }

    // From here on a signal only asks the engine to stop, so the port entry
    // made below is always removed again.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    // Ignored so that writing to a vanished reader returns an error instead of killing the process
    // and skipping the port release.
    std::signal(SIGPIPE, SIG_IGN);

    zq::platform::PortHandle master = zq::platform::kNoPort;
    std::string device;
    // Nothing is held yet, so a failure here returns without cleanup.
    if (zq::platform::OpenPtyMaster(&master, &device) != zq::platform::PortResult::Ok) {
        std::fprintf(stderr, "camsim: cannot open a pseudo-terminal: %s\n", zq::platform::LastPortErrorText().c_str());
        return 1;
    }

    // The number is held for as long as this process lives: killed, it leaves
    // a stale entry that names no port and that the next simulator asking
    // for the number takes over.
    zq::platform::ComPortHold hold;
    // Without --port, the first free number from COM5 up is taken; an explicit number is claimed
    // as given.
    const zq::platform::ComClaim claim =
        s.comNumber == 0 ? zq::platform::HoldFreeComPort(5, device, &hold, &error)
                         : zq::platform::HoldComPort(s.comNumber, device, &hold, &error);
    if (claim != zq::platform::ComClaim::Held) {
        // Only a Failed claim gets the registration prefix; other outcomes print the message as it
        // stands. The pseudo-terminal is closed before returning.
        if (claim == zq::platform::ComClaim::Failed)
            std::fprintf(stderr, "camsim: cannot register the port: %s\n", error.c_str());
        else
            std::fprintf(stderr, "camsim: %s\n", error.c_str());
        zq::platform::ClosePort(master);
        return 1;
    }
    const int com = hold.comNumber;

    // The same "COM<n> <device>" line goes to the ready file first and then to stdout, so a caller
    // waiting on either gets the final number.
    const std::string ready = "COM" + std::to_string(com) + " " + device;
    int rc = 0;
    if (!s.readyFile.empty() && !WriteReadyFile(s.readyFile, ready, &error)) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        rc = 1;
    } else if (!g_stop) {
        std::printf("%s\n", ready.c_str());
        std::fflush(stdout);
        camera->Run(master, g_stop);
    }

    // Every path that registered the port reaches these lines: release the number, close the
    // pseudo-terminal, and remove the ready file, even one that failed to write.
    zq::platform::ReleaseComPort(&hold);
    zq::platform::ClosePort(master);
    if (!s.readyFile.empty()) {
        std::error_code ec;
        std::filesystem::remove(s.readyFile, ec);
    }
    return rc;
}
