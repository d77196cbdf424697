// Soak of the shared camera: six programs use one camera server and one
// ZM-70 simulator at the line's real pace for a fixed time, on both memories
// at once. Two copy every file of their memory with --erase and send the
// files back, two list, one fetches thumbnails, one copies single files; one
// program is killed with SIGKILL and started again every minute.
//
// What must hold: every copied file is byte for byte a file of the memory it
// was copied from; at the end every picture of each memory is still in that
// memory (or still waiting in a copier's folder) and none has moved to the
// other memory; the server holds as many descriptors and about as much
// memory at the end as after the first minute.
//
// Usage: soak_share [--seconds N] [--kill-every N] [--unpaced]
// Exit status 0 when everything held, 1 otherwise.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_pictures.h"
#include "harness.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPicturesPerMemory = 6;
constexpr int kZmxTimeoutMs = 300000;

// Builds a 320 by 240 RGB pattern from seed and wraps it with CameraPicture. Each channel wraps
// modulo 256 through the uint8_t casts: with seed 3 at x = 100, red is 300 mod 256 = 44. main
// gives every picture its own seed (1 to 12), and the resulting bytes are how every later check
// tells which memory a file belongs to.
std::string MakePicture(int seed) {
    const uint32_t w = 320, h = 240;
    std::vector<uint8_t> rgb(w * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(y * w + x) * 3];
            p[0] = uint8_t(x * seed);
            p[1] = uint8_t(y + seed * 40);
            p[2] = uint8_t((x ^ y) + seed);
        }
    return zq::bench::CameraPicture(rgb, w, h);
}

// Results shared by the six client threads, the killer and main. Exit and Fault take the lock
// themselves; code that changes copied or kills takes it by hand.
struct Tally {
    std::mutex lock;
    // For example "ls card" -> {0: 40, 137: 2}. Exit 137 is 128 + SIGKILL, from a kill. Zmx
    // reports -1 when the child could not start.
    std::map<std::string, std::map<int, int>> exits;  // by role, by exit code
    std::vector<std::string> faults;                  // broken promises: must stay empty
    int copied = 0;
    int kills = 0;

    void Exit(const std::string& role, int code) {
        std::lock_guard<std::mutex> g(lock);
        ++exits[role][code];
    }
    // Prints at once so that a broken promise shows during a long run, not only in the final
    // count.
    void Fault(const std::string& what) {
        std::lock_guard<std::mutex> g(lock);
        faults.push_back(what);
        std::fprintf(stderr, "soak: FAULT %s\n", what.c_str());
    }
};

// A field left at -1 means it was not measured.
struct ServerFigures {
    int descriptors = -1;
    long rssKb = -1;
};

// Counts the entries of /proc/<pid>/fd and reads VmRSS from /proc/<pid>/status for the server of
// runtime. With zero or several server pids, both figures stay -1. An error while iterating stops
// the count where it was.
ServerFigures FiguresOf(const std::string& runtime) {
    ServerFigures f;
    std::vector<int> pids = harness::ServerPids(runtime);
    if (pids.size() != 1) return f;
    std::error_code ec;
    f.descriptors = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pids[0]) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++f.descriptors;
    }
    std::string status = harness::ReadFile("/proc/" + std::to_string(pids[0]) + "/status");
    size_t at = status.find("VmRSS:");
    // Skips the six characters of "VmRSS:"; strtol then skips the spaces and stops at " kB", so
    // "VmRSS:    5120 kB" gives 5120.
    if (at != std::string::npos) f.rssKb = std::strtol(status.c_str() + at + 6, nullptr, 10);
    return f;
}

class Soak {
public:
    // owner maps the bytes of each picture to "internal" or "card". Soak only reads it, so the
    // threads share it without the lock.
    Soak(harness::Runtime& rt, const std::string& com, std::map<std::string, std::string> owner)
        : rt_(rt), com_(com), owner_(std::move(owner)) {}

    // Runs zmx for one client; the child can be killed by the killer thread.
    int Zmx(int client, const std::vector<std::string>& args) {
        std::vector<std::string> all{"--camera", "ZM-70", "--port", com_, "--speed", "115200"};
        all.insert(all.end(), args.begin(), args.end());
        harness::Child child;
        // Each client writes its output under its own scratch name. If the child cannot start, the
        // call returns -1 and no pid is published.
        if (!child.Start(harness::Bin("zmx"), all, rt_.Scratch("zmx-out-" + std::to_string(client)))) return -1;
        {
            // Publishing the pid under pidLock_ is what lets Killer choose this child. Once Wait
            // returns, the slot goes back to -1 and Killer leaves it alone.
            std::lock_guard<std::mutex> g(pidLock_);
            pids_[client] = child.pid();
        }
        harness::Result r = child.Wait(kZmxTimeoutMs);
        {
            std::lock_guard<std::mutex> g(pidLock_);
            pids_[client] = -1;
        }
        // Exit 128 + SIGKILL is the killer's doing, so only other failures keep their stderr for
        // the report. A later failure of the same client replaces the earlier one.
        if (r.code != 0 && r.code != 128 + SIGKILL) lastError_[client] = r.err;
        return r.code;
    }

    // Checks that every file in dir is a picture of memory.
    void CheckCopies(const std::string& dir, const std::string& memory, const std::string& who) {
        // Dot files are ignored. Each other file is looked up by its whole contents: bytes that
        // are unknown, and a picture of the other memory, are both faults.
        for (const std::string& name : harness::FileNames(dir)) {
            if (name.empty() || name[0] == '.') continue;
            auto it = owner_.find(harness::ReadFile(dir + "/" + name));
            if (it == owner_.end()) {
                tally.Fault(who + " stored " + name + " that is no picture of the camera");
            } else if (it->second != memory) {
                tally.Fault(who + " copied " + name + " of the " + it->second + " memory while asking for the " +
                            memory);
            }
        }
    }

    // Sends back whatever a copier has stored and not yet returned.
    void PutBack(int client, const std::string& dir, const std::string& memory) {
        // All waiting files go back in one put. They are removed only when put exits 0, so after a
        // killed or failed put they stay for the next call.
        std::vector<std::string> files;
        for (const std::string& name : harness::FileNames(dir)) {
            if (!name.empty() && name[0] != '.') files.push_back(dir + "/" + name);
        }
        if (files.empty()) return;
        std::vector<std::string> args{"put", "--memory", memory};
        args.insert(args.end(), files.begin(), files.end());
        int code = Zmx(client, args);
        tally.Exit("put " + memory, code);
        if (code == 0) {
            for (const std::string& f : files) fs::remove(f);
        }
    }

    // Each round first returns what the previous round took, then copies and erases the whole
    // memory into dir. The PutBack after the loop returns the last round's files before main
    // inspects the memories.
    void Copier(int client, const std::string& memory) {
        const std::string dir = rt_.Scratch("copier-" + memory);
        fs::create_directories(dir);
        while (Running()) {
            PutBack(client, dir, memory);
            // Without this test, a stop arriving during PutBack would still start one more erasing
            // copy.
            if (!Running()) break;
            int code = Zmx(client, {"get", "all", "--memory", memory, "--erase", "-o", dir});
            tally.Exit("get all --erase " + memory, code);
            CheckCopies(dir, memory, "the " + memory + " copier");
            std::lock_guard<std::mutex> g(tally.lock);
            // Counts every file in dir after the get. That includes files an earlier failed put
            // left behind, so one picture can be counted more than once.
            tally.copied += int(harness::FileNames(dir).size());
        }
        PutBack(client, dir, memory);
    }

    // Only the exit codes are tallied; the listing itself is not checked.
    void Lister(int client, const std::string& memory) {
        while (Running()) tally.Exit("ls " + memory, Zmx(client, {"ls", "--memory", memory}));
    }

    // Even rounds ask the internal memory, odd rounds the card, for the thumbnail of file 1. dir
    // is removed after each round and its contents are never compared.
    void Thumbs(int client) {
        const std::string dir = rt_.Scratch("thumbs");
        for (int round = 0; Running(); ++round) {
            const std::string memory = round % 2 ? "card" : "internal";
            tally.Exit("thumbs " + memory, Zmx(client, {"thumbs", "1", "--memory", memory, "-o", dir}));
            fs::remove_all(dir);
        }
    }

    // Memory follows the round's parity and the file number follows round mod 3, so the six pairs
    // repeat every six rounds: round 0 is internal 1, round 1 card 2, round 2 internal 3, round 3
    // card 1. dir is emptied each round so CheckCopies sees only that round's file.
    void SingleGets(int client) {
        const std::string dir = rt_.Scratch("single");
        for (int round = 0; Running(); ++round) {
            const std::string memory = round % 2 ? "card" : "internal";
            const std::string number = std::to_string(1 + round % 3);
            fs::create_directories(dir);
            int code = Zmx(client, {"get", number, "--memory", memory, "-o", dir});
            tally.Exit("get N " + memory, code);
            CheckCopies(dir, memory, "the single-file copier");
            fs::remove_all(dir);
        }
    }

    // The fixed seed makes the order of chosen clients the same from run to run. A kill is counted
    // only when a zmx was running in the chosen slot and kill succeeded. With 600 seconds and
    // every 60, t runs from 60 to 540: nine attempts.
    void Killer(int seconds, int every) {
        std::mt19937 random(12345);
        for (int t = every; t < seconds && Running(); t += every) {
            Sleep(every);
            int client = int(random() % 6);
            // Holding pidLock_ across the check and the kill keeps Zmx from changing the slot
            // between them.
            std::lock_guard<std::mutex> g(pidLock_);
            if (pids_[client] > 0 && kill(pids_[client], SIGKILL) == 0) {
                std::lock_guard<std::mutex> t2(tally.lock);
                ++tally.kills;
            }
        }
    }

    // Waits in 100 ms steps so that Stop cuts it short within about 100 ms; Sleep(60) is 600
    // steps.
    void Sleep(int seconds) {
        for (int i = 0; i < seconds * 10 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    bool Running() const { return running_.load(); }
    void Stop() { running_ = false; }

    Tally tally;
    std::map<int, std::string> lastError_;

private:
    harness::Runtime& rt_;
    std::string com_;
    std::map<std::string, std::string> owner_;  // picture bytes -> memory
    std::atomic<bool> running_{true};
    std::mutex pidLock_;
    // Indexed by client number 0 to 5, the six threads main starts and the range of Killer's
    // random() % 6; -1 means no child is running.
    int pids_[6] = {-1, -1, -1, -1, -1, -1};
};

}  // namespace

int main(int argc, char** argv) {
    int seconds = 600;
    int killEvery = 60;
    bool paced = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (a == "--kill-every" && i + 1 < argc) {
            killEvery = std::atoi(argv[++i]);
        } else if (a == "--unpaced") {
            paced = false;
        } else {
            std::fprintf(stderr, "usage: soak_share [--seconds N] [--kill-every N] [--unpaced]\n");
            // --help exits 0; an unknown argument, or an option missing its value, exits 2.
            return a == "--help" ? 0 : 2;
        }
    }
    // atoi gives 0 for text that is not a number, so these bounds also catch unreadable values.
    if (seconds < 10 || killEvery < 1) {
        std::fprintf(stderr, "soak_share: --seconds needs at least 10, --kill-every at least 1\n");
        return 2;
    }

    harness::Runtime rt("soak", false);
    const std::string camera = rt.Scratch("camera");
    std::map<std::string, std::string> owner;
    int seed = 1;
    // Seeds 1 to 6 go to internal and 7 to 12 to the card. Names are INT00001.JPG and CRD00001.JPG
    // and so on: 12 characters and a zero, which fits in name[16].
    for (const char* memory : {"internal", "card"}) {
        fs::create_directories(camera + "/" + memory);
        for (int i = 1; i <= kPicturesPerMemory; ++i, ++seed) {
            std::string picture = MakePicture(seed);
            char name[16];
            std::snprintf(name, sizeof name, "%s%05d.JPG", std::strcmp(memory, "card") == 0 ? "CRD" : "INT", i);
            harness::WriteFile(camera + "/" + memory + "/" + name, picture);
            owner[picture] = memory;
        }
    }
    harness::Camsim camsim;
    std::string error;
    std::vector<std::string> args{"--model", "ZM-70", "--files", camera};
    // The simulator is paced only when --unpaced was not given.
    if (paced) args.push_back("--baud-pacing");
    if (!camsim.Start(args, &error)) {
        std::fprintf(stderr, "soak_share: %s\n", error.c_str());
        return 1;
    }

    Soak soak(rt, camsim.com(), owner);
    std::vector<std::thread> clients;
    clients.emplace_back([&] { soak.Copier(0, "internal"); });
    clients.emplace_back([&] { soak.Copier(1, "card"); });
    clients.emplace_back([&] { soak.Lister(2, "internal"); });
    clients.emplace_back([&] { soak.Lister(3, "card"); });
    clients.emplace_back([&] { soak.Thumbs(4); });
    clients.emplace_back([&] { soak.SingleGets(5); });
    std::thread killer([&] { soak.Killer(seconds, killEvery); });

    const auto start = Clock::now();
    // The early figures come after 60 s, or after half of a shorter run: with --seconds 40 they
    // come at 20 s.
    soak.Sleep(std::min(60, seconds / 2));
    ServerFigures early = FiguresOf(rt.dir());
    // The server must live through the whole run: a new process id means it
    // ended and a program started another.
    std::set<int> servers;
    // Collects every server pid seen, every 200 ms; more than one distinct pid means the server
    // was replaced during the run.
    auto noteServer = [&] {
        for (int pid : harness::ServerPids(rt.dir())) servers.insert(pid);
    };
    while (Clock::now() - start < std::chrono::seconds(seconds) && soak.Running()) {
        noteServer();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    noteServer();
    // Client loops test Running only between runs. Each finishes its current zmx (up to
    // kZmxTimeoutMs) and the copiers do a last PutBack, so the joins can outlast the deadline.
    soak.Stop();
    killer.join();
    for (auto& t : clients) t.join();
    // Every program has ended; give the server a moment to see the last
    // connections close.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ServerFigures late = FiguresOf(rt.dir());
    noteServer();
    if (servers.size() > 1) soak.tally.Fault("the server ended during the run (" + std::to_string(servers.size()) + " server processes seen)");

    // What each memory holds now, copied without erasing.
    for (const char* memory : {"internal", "card"}) {
        // Copies without --erase, so the check leaves both memories as they are.
        const std::string dir = rt.Scratch(std::string("final-") + memory);
        harness::Result r = harness::Run(harness::Bin("zmx"),
                                         {"--camera", "ZM-70", "--port", camsim.com(), "--speed", "115200", "get",
                                          "all", "--memory", memory, "-o", dir},
                                         rt.Scratch("final"), kZmxTimeoutMs);
        if (r.code != 0) soak.tally.Fault(std::string("final copy of the ") + memory + " memory: " + r.err);
        std::set<std::string> present;
        // present holds distinct contents; file names play no part.
        for (const std::string& name : harness::FileNames(dir)) present.insert(harness::ReadFile(dir + "/" + name));
        // Each picture that main wrote into this memory must come back from it.
        for (const auto& [bytes, where] : owner) {
            if (where == memory && present.count(bytes) == 0) {
                soak.tally.Fault(std::string("a picture of the ") + memory + " memory is lost");
            }
        }
        // A known picture of the other memory found here is a fault. Bytes that match no picture
        // are not judged here.
        for (const std::string& bytes : present) {
            auto it = owner.find(bytes);
            if (it != owner.end() && it->second != memory) {
                soak.tally.Fault(std::string("a picture of the ") + it->second + " memory is now in the " + memory);
            }
        }
    }

    // Includes the joins and the final copies, so it can exceed --seconds.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("soak_share: %.0f s, %s camsim, %d programs killed, %d files copied and sent back\n", elapsed,
                paced ? "paced (115200 baud)" : "unpaced", soak.tally.kills, soak.tally.copied);
    for (const auto& [role, codes] : soak.tally.exits) {
        std::printf("  %-24s", role.c_str());
        for (const auto& [code, count] : codes) std::printf("  exit %d: %d", code, count);
        std::printf("\n");
    }
    for (const auto& [client, text] : soak.lastError_) {
        if (!text.empty()) std::printf("  last error of program %d: %s", client, text.c_str());
    }
    std::printf("  server descriptors: %d after the first minute, %d at the end\n", early.descriptors,
                late.descriptors);
    std::printf("  server resident memory: %ld KB after the first minute, %ld KB at the end\n", early.rssKb,
                late.rssKb);
    // Only the descriptor count can fail the run; resident memory is printed only. The test is
    // skipped when the early count was not measured.
    if (early.descriptors >= 0 && late.descriptors > early.descriptors) {
        soak.tally.Fault("the server holds more descriptors than after the first minute");
    }
    std::printf("  broken promises: %zu\n", soak.tally.faults.size());
    harness::StopServers(rt.dir());
    // Any fault gives 1. The servers are stopped before this, after the final report.
    return soak.tally.faults.empty() ? 0 : 1;
}
