// zmx against camsim, through the camera server (and once in-process),
// with the real programs of the build.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "exifkit.h"
#include "harness.h"

namespace fs = std::filesystem;
using harness::Result;

namespace {

struct Model {
    const char* name;
    uint16_t family;
    // Kinds this model keeps, by extension.
    std::vector<std::string> kinds;
};

const Model kModels[] = {
    {"ZM-1", 3, {"JPG", "TIF"}},
    {"ZM-2", 4, {"JPG", "TIF", "WAV", "KJA"}},
    {"ZM-50", 5, {"JPG", "TIF"}},
    {"ZM-70", 7, {"JPG", "TIF", "WAV", "KJA", "KTA", "AVI"}},
};

std::string Take(ZqMem block, uint32_t size) {
    std::string s(static_cast<const char*>(ZqMemLock(block)), size);
    ZqMemUnlock(block);
    ZqMemFree(block);
    return s;
}

std::vector<uint8_t> Pixels(uint32_t w, uint32_t h, int seed) {
    std::vector<uint8_t> rgb(w * h * 3);
    for (uint32_t i = 0; i < w * h; ++i) {
        rgb[i * 3] = static_cast<uint8_t>(i * 7 + seed * 40);
        rgb[i * 3 + 1] = static_cast<uint8_t>((i / w) * 3 + seed);
        rgb[i * 3 + 2] = static_cast<uint8_t>(i % w * 5);
    }
    return rgb;
}

// One file of the kind, as the model's camera would hold it.
std::string MakeFile(uint16_t family, const std::string& kind, int seed) {
    const uint32_t w = 160, h = 120;
    const auto rgb = Pixels(w, h, seed);
    ZqMem block = nullptr;
    uint32_t size = 0;
    auto picture = [&](uint16_t type) {
        EXPECT_EQ(ExkMakeCameraPicture(family, type, rgb.data(), w, h, nullptr, &block, &size), 0);
        return Take(block, size);
    };
    auto sound = [&] {
        EXPECT_EQ(ExkMakeCameraSound(family, 300, &block, &size), 0);
        return Take(block, size);
    };
    auto withSound = [&](uint16_t type) {
        ZqMem p = nullptr, s = nullptr;
        uint32_t ps = 0, ss = 0;
        EXPECT_EQ(ExkMakeCameraPicture(family, type, rgb.data(), w, h, nullptr, &p, &ps), 0);
        EXPECT_EQ(ExkMakeCameraSound(family, 200, &s, &ss), 0);
        EXPECT_EQ(ExkMakePictureWithSound(p, ps, s, ss, &block, &size), 0);
        ZqMemFree(p);
        ZqMemFree(s);
        return Take(block, size);
    };
    if (kind == "JPG") return picture(1);
    if (kind == "TIF") return picture(2);
    if (kind == "WAV") return sound();
    if (kind == "KJA") return withSound(1);
    if (kind == "KTA") return withSound(2);
    EXPECT_EQ(ExkMakeCameraMovie(rgb.data(), w, h, 3, &block, &size), 0);
    return Take(block, size);
}

// The camera's files: name -> bytes, written into dir.
std::map<std::string, std::string> MakeCameraFiles(const Model& m, const std::string& dir, int copies = 1) {
    std::map<std::string, std::string> files;
    int n = 0;
    for (int c = 0; c < copies; ++c)
        for (const std::string& kind : m.kinds) {
            char name[16];
            std::snprintf(name, sizeof name, "PIC%05d.%s", ++n, kind.c_str());
            files[name] = MakeFile(m.family, kind, n);
            harness::WriteFile(dir + "/" + name, files[name]);
        }
    return files;
}

// Compares file contents without printing them.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure() << got.size() << " bytes instead of " << want.size()
                                         << ", first difference at byte " << at;
}

std::string PaddedToKilobytes(std::string s) {
    s.resize((s.size() + 1023) / 1024 * 1024, '\0');
    return s;
}

class ZmxE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(harness::Bin("camsim")) || !fs::exists(harness::Bin("zmxhost")))
            GTEST_SKIP() << "camsim and zmxhost are not built";
    }

    bool StartCamera(const Model& m, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--model", m.name, "--files", cameraDir_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        const bool ok = camsim_.Start(args, &error);
        EXPECT_TRUE(ok) << error;
        model_ = m.name;
        return ok;
    }

    Result Zmx(std::vector<std::string> args, int timeoutMs = 120000) {
        std::vector<std::string> all = {"--camera", model_, "--port", camsim_.com(), "--speed", "115200"};
        all.insert(all.end(), args.begin(), args.end());
        return harness::Run(harness::Bin("zmx"), all, scratch_, timeoutMs);
    }

    // Every file in out is byte-identical to the camera file of its name,
    // and no temporary file is left.
    void ExpectNoPartialFiles(const std::map<std::string, std::string>& files, const std::string& out) {
        for (const std::string& name : harness::FileNames(out)) {
            ASSERT_TRUE(files.count(name)) << "unexpected file " << name << " in " << out;
            EXPECT_TRUE(SameBytes(harness::ReadFile(out + "/" + name), files.at(name))) << name;
        }
    }

    harness::Runtime rt_{"zmx"};
    std::string cameraDir_ = rt_.Scratch("camera");
    std::string scratch_ = rt_.Scratch("scratch");
    harness::Camsim camsim_;
    std::string model_;
};

class ZmxEveryModel : public ZmxE2E, public ::testing::WithParamInterface<Model> {};

TEST_P(ZmxEveryModel, ListsAndCopiesEveryFileByteForByte) {
    const Model& m = GetParam();
    const auto files = MakeCameraFiles(m, cameraDir_);
    ASSERT_TRUE(StartCamera(m));

    Result info = Zmx({"info"});
    ASSERT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("model:     ") + m.name + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("files:     " + std::to_string(files.size()) + "\n"), std::string::npos) << info.out;

    Result ls = Zmx({"ls", "--json"});
    ASSERT_EQ(ls.code, 0) << ls.err;
    const std::map<std::string, std::string> kinds = {{"JPG", "JPEG"},       {"TIF", "TIFF"},
                                                      {"WAV", "sound"},      {"KJA", "JPEG+sound"},
                                                      {"KTA", "TIFF+sound"}, {"AVI", "movie"}};
    for (const auto& [name, bytes] : files) {
        const std::string entry = "\"name\": \"" + name + "\", \"kind\": \"" + kinds.at(name.substr(9)) +
                                  "\", \"size\": " + std::to_string(bytes.size()) + ",";
        EXPECT_NE(ls.out.find(entry), std::string::npos) << entry << "\n" << ls.out;
    }

    const std::string out = rt_.Scratch("out");
    Result get = Zmx({"get", "all", "-o", out});
    ASSERT_EQ(get.code, 0) << get.err;
    std::vector<std::string> want;
    for (const auto& kv : files) want.push_back(kv.first);
    EXPECT_EQ(harness::FileNames(out), want);
    ExpectNoPartialFiles(files, out);
    EXPECT_NE(get.out.find("copied " + std::to_string(files.size()) + " of " + std::to_string(files.size())),
              std::string::npos)
        << get.out;
}


TEST_P(ZmxEveryModel, EraseSendMemoProtectAndClock) {
    const Model& m = GetParam();
    const auto files = MakeCameraFiles(m, cameraDir_, 2);
    ASSERT_TRUE(StartCamera(m));
    const std::string out = rt_.Scratch("out");
    const size_t total = files.size();

    // Copy and erase files 2 and 3, highest first.
    Result get = Zmx({"get", "2,3", "--erase", "-o", out});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_LT(get.out.find("erased 3"), get.out.find("erased 2")) << get.out;
    ExpectNoPartialFiles(files, out);
    Result info = Zmx({"info"});
    EXPECT_NE(info.out.find("files:     " + std::to_string(total - 2) + "\n"), std::string::npos) << info.out;

    // Send a picture back in: it becomes the last file and comes back the same.
    Result put = Zmx({"put", out + "/" + harness::FileNames(out)[0], "--raw"});
    ASSERT_EQ(put.code, 0) << put.err;
    const std::string last = std::to_string(total - 1);
    EXPECT_NE(put.out.find("as file " + last), std::string::npos) << put.out;
    const std::string again = rt_.Scratch("again");
    ASSERT_EQ(Zmx({"get", last, "-o", again}).code, 0);
    const auto back = harness::FileNames(again);
    ASSERT_EQ(back.size(), 1u);
    const std::string sent = harness::ReadFile(out + "/" + harness::FileNames(out)[0]);
    EXPECT_TRUE(SameBytes(harness::ReadFile(again + "/" + back[0]),
                          back[0].find(".TIF") != std::string::npos ? PaddedToKilobytes(sent) : sent));

    // Memos.
    ASSERT_EQ(Zmx({"memo", "1", "Holiday 2002"}).code, 0);
    Result memo = Zmx({"memo", "1"});
    EXPECT_EQ(memo.out, "Holiday 2002\n") << memo.err;
    // Text beyond ASCII travels as UTF-16, zero bytes and all, through the server.
    const std::string unicode = "Caf\xC3\xA9 \xE2\x82\xAC \xE5\x86\x99\xE7\x9C\x9F";
    ASSERT_EQ(Zmx({"memo", "1", unicode}).code, 0);
    memo = Zmx({"memo", "1"});
    EXPECT_EQ(memo.out, unicode + "\n") << memo.err;

    // Protection: the ZM-1 has none; elsewhere a protected file stays.
    if (m.family == 3) {
        Result p = Zmx({"protect", "1", "on"});
        EXPECT_EQ(p.code, 1);
        EXPECT_NE(p.err.find("0xFF46"), std::string::npos) << p.err;
    } else {
        ASSERT_EQ(Zmx({"protect", "1", "on"}).code, 0);
        Result rm = Zmx({"rm", "1"});
        EXPECT_EQ(rm.code, 3) << rm.out << rm.err;
        EXPECT_NE(rm.err.find("0xFE"), std::string::npos) << rm.err;
        ASSERT_EQ(Zmx({"protect", "1", "off"}).code, 0);
    }
    EXPECT_EQ(Zmx({"rm", "1"}).code, 0);

    // Clock, with the camera's own check of the date.
    Result clock = Zmx({"clock", "--set", "2004-02-29 12:34:56"});
    ASSERT_EQ(clock.code, 0) << clock.err;
    EXPECT_EQ(clock.out.substr(0, 16), "2004-02-29 12:34") << clock.out;
    EXPECT_EQ(Zmx({"clock", "--set", "1990-01-01 00:00:00"}).code, 2);
}

INSTANTIATE_TEST_SUITE_P(Models, ZmxEveryModel, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model>& i) {
                             std::string n = i.param.name;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

// Two copies of zmx copying everything at the same time through one server.
void TwoAtOnce(const std::map<std::string, std::string>& files, const std::string& com,
               const std::string& model, const std::string& a, const std::string& b, const std::string& scratch) {
    auto args = [&](const std::string& dir) {
        return std::vector<std::string>{"--camera", model, "--port", com, "--speed", "115200", "get", "all", "-o", dir};
    };
    harness::Child first, second;
    ASSERT_TRUE(first.Start(harness::Bin("zmx"), args(a), scratch));
    ASSERT_TRUE(second.Start(harness::Bin("zmx"), args(b), scratch));
    Result ra = first.Wait(120000), rb = second.Wait(120000);
    EXPECT_EQ(ra.code, 0) << ra.err;
    EXPECT_EQ(rb.code, 0) << rb.err;
    EXPECT_EQ(harness::FileNames(a).size(), files.size());
    EXPECT_EQ(harness::FileNames(b).size(), files.size());
}

TEST_F(ZmxE2E, TwoProcessesShareTheCamera) {
    const Model& m = kModels[3];
    const auto files = MakeCameraFiles(m, cameraDir_, 2);
    ASSERT_TRUE(StartCamera(m));
    // The server is up before the two start.
    ASSERT_EQ(Zmx({"info"}).code, 0);
    const std::string a = rt_.Scratch("a"), b = rt_.Scratch("b");
    TwoAtOnce(files, camsim_.com(), model_, a, b, scratch_);
    ExpectNoPartialFiles(files, a);
    ExpectNoPartialFiles(files, b);
    EXPECT_EQ(harness::ServerPids(rt_.dir()).size(), 1u);
}

// Two clients that find no server at the same moment may each start one;
// only one server may run, and both clients end up on it.
TEST_F(ZmxE2E, TwoProcessesStartingTheServerAtOnce) {
    const Model& m = kModels[3];
    const auto files = MakeCameraFiles(m, cameraDir_);
    ASSERT_TRUE(StartCamera(m));
    const std::string a = rt_.Scratch("a"), b = rt_.Scratch("b");
    TwoAtOnce(files, camsim_.com(), model_, a, b, scratch_);
    EXPECT_EQ(harness::ServerPids(rt_.dir()).size(), 1u);
}

TEST_F(ZmxE2E, DirectSessionWithoutTheServer) {
    const Model& m = kModels[2];
    const auto files = MakeCameraFiles(m, cameraDir_);
    ASSERT_TRUE(StartCamera(m));
    const std::string out = rt_.Scratch("out");
    Result get = Zmx({"--direct", "get", "all", "-o", out});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(harness::FileNames(out).size(), files.size());
    ExpectNoPartialFiles(files, out);
    EXPECT_TRUE(harness::ServerPids(rt_.dir()).empty()) << "--direct must not start the server";

    // The port named by its device: the COM number it already has is used.
    Result info = harness::Run(harness::Bin("zmx"),
                               {"--direct", "--camera", "ZM-50", "--port", camsim_.device(), "info"}, scratch_);
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("port:      " + camsim_.com() + "\n"), std::string::npos) << info.out;
}

struct Fault {
    const char* name;
    std::vector<std::string> camsim;
    bool mustSucceed;  // the link recovers from this fault by itself
};

class ZmxFaults : public ZmxE2E, public ::testing::WithParamInterface<Fault> {};

TEST_P(ZmxFaults, EndWithIdenticalFilesOrAClearError) {
    const Fault& f = GetParam();
    const auto files = MakeCameraFiles(kModels[3], cameraDir_);
    ASSERT_TRUE(StartCamera(kModels[3], f.camsim));
    const std::string out = rt_.Scratch("out");
    Result get = Zmx({"get", "all", "-o", out});
    if (f.mustSucceed) {
        EXPECT_EQ(get.code, 0) << get.err;
        EXPECT_EQ(harness::FileNames(out).size(), files.size());
    } else {
        EXPECT_TRUE(get.code == 0 || get.code == 1 || get.code == 3) << get.code << get.err;
        if (get.code != 0) {
            EXPECT_NE(get.err.find("0xF"), std::string::npos) << get.err;
        }
    }
    ExpectNoPartialFiles(files, out);
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, ZmxFaults,
    ::testing::Values(Fault{"Noise", {"--noise", "40"}, true},
                      Fault{"CorruptedFrames", {"--corrupt-frame", "3,9,30"}, true},
                      Fault{"LostAcknowledgements", {"--drop-ack", "2,7,25"}, true},
                      Fault{"SwitchedOffMidFile", {"--off-after", "60"}, false},
                      Fault{"CameraRefusesTransfers", {"--fail", "0xA0:0x07:2"}, false}),
    [](const ::testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

TEST_F(ZmxE2E, SwitchedOffMidFileIsALinkFailure) {
    const auto files = MakeCameraFiles(kModels[3], cameraDir_);
    ASSERT_TRUE(StartCamera(kModels[3], {"--off-after", "60"}));
    const std::string out = rt_.Scratch("out");
    Result get = Zmx({"get", "all", "--erase", "-o", out});
    EXPECT_EQ(get.code, 1) << get.out << get.err;
    EXPECT_NE(get.err.find("0xFF"), std::string::npos) << get.err;
    EXPECT_LT(harness::FileNames(out).size(), files.size());
    ExpectNoPartialFiles(files, out);
}

// Another client erases file 1 through the same server while files 4 to 8
// are being copied with --erase: the numbers shift under the copy, and not
// one file may vanish that is neither on the camera nor in the folder.
TEST_F(ZmxE2E, EraseAfterCopyErasesOnlyWhatWasCopied) {
    const auto files = MakeCameraFiles(kModels[3], cameraDir_, 2);
    ASSERT_TRUE(StartCamera(kModels[3], {"--baud-pacing"}));
    ASSERT_EQ(Zmx({"info"}).code, 0);
    const std::string out = rt_.Scratch("out");
    harness::Child get;
    ASSERT_TRUE(get.Start(harness::Bin("zmx"),
                          {"--camera", model_, "--port", camsim_.com(), "--speed", "115200", "get", "4-8", "--erase",
                           "-o", out},
                          scratch_));
    for (int i = 0; i < 3000 && harness::FileNames(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(harness::FileNames(out).empty());
    Result rm = Zmx({"rm", "1"});
    ASSERT_EQ(rm.code, 0) << rm.err;
    Result r = get.Wait(120000);
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("Cannot erase"), std::string::npos) << r.err;
    ExpectNoPartialFiles(files, out);

    Result ls = Zmx({"ls", "--json"});
    ASSERT_EQ(ls.code, 0) << ls.err;
    const auto stored = harness::FileNames(out);
    for (const auto& [name, bytes] : files) {
        if (name == files.begin()->first) continue;  // the one the other client erased
        const bool onCamera = ls.out.find("\"" + name + "\"") != std::string::npos;
        const bool inFolder = std::find(stored.begin(), stored.end(), name) != stored.end();
        EXPECT_TRUE(onCamera || inFolder) << name << " was erased without being copied\n" << r.out << r.err;
    }
}

// A sound or movie whose RIFF header does not parse is stored whole, byte
// for byte, by get and by ext get; only then may --erase remove it.
TEST_F(ZmxE2E, DamagedSoundAndMovieAreStoredWhole) {
    auto damaged = [](std::string b) {
        b[4] = '\xF0';  // RIFF size far beyond the file
        b[5] = '\xFF';
        b[6] = '\xFF';
        b[7] = '\x7F';
        return b;
    };
    std::map<std::string, std::string> files;
    files["PIC00001.WAV"] = damaged(MakeFile(7, "WAV", 1));
    files["PIC00002.AVI"] = damaged(MakeFile(7, "AVI", 2));
    std::string chunk = MakeFile(7, "WAV", 3);
    chunk[16] = '\xFF';  // the format chunk runs past the end
    chunk[17] = '\xFF';
    files["PIC00003.WAV"] = chunk;
    for (const auto& [name, bytes] : files) harness::WriteFile(cameraDir_ + "/" + name, bytes);
    ASSERT_TRUE(StartCamera(kModels[3]));

    const std::string ext = rt_.Scratch("ext");
    Result e = Zmx({"--direct", "ext", "get", "A:/DCIM/100ZQ070/PIC00001.WAV", "-o", ext});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_TRUE(SameBytes(harness::ReadFile(ext + "/PIC00001.WAV"), files["PIC00001.WAV"]));

    const std::string out = rt_.Scratch("out");
    Result get = Zmx({"--direct", "get", "all", "--erase", "-o", out});
    ASSERT_EQ(get.code, 0) << get.out << get.err;
    std::vector<std::string> want;
    for (const auto& kv : files) want.push_back(kv.first);
    EXPECT_EQ(harness::FileNames(out), want);
    ExpectNoPartialFiles(files, out);
}

TEST_F(ZmxE2E, CtrlCMidFileCancelsCleanly) {
    const auto files = MakeCameraFiles(kModels[3], cameraDir_, 3);
    // At the real line speed one file takes a while: time enough to interrupt.
    ASSERT_TRUE(StartCamera(kModels[3], {"--baud-pacing"}));
    const std::string out = rt_.Scratch("out");
    harness::Child zmx;
    ASSERT_TRUE(zmx.Start(harness::Bin("zmx"),
                          {"--camera", model_, "--port", camsim_.com(), "--speed", "115200", "get", "all", "--erase",
                           "-o", out},
                          scratch_));
    // Interrupt once the first file is in (the copy is then mid-run).
    for (int i = 0; i < 1500 && harness::FileNames(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    zmx.Signal(SIGINT);
    Result r = zmx.Wait(60000);
    EXPECT_EQ(r.code, 130) << r.out << r.err;
    EXPECT_LT(harness::FileNames(out).size(), files.size());
    ExpectNoPartialFiles(files, out);
    // The camera left the transfer and still answers; nothing was erased.
    Result ls = Zmx({"info"});
    EXPECT_EQ(ls.code, 0) << ls.err;
    EXPECT_NE(ls.out.find("files:     " + std::to_string(files.size())), std::string::npos) << ls.out;
}

// A camera refusal that comes with an extended error concerns that file:
// it is named in words, and the run goes on with the others.
// The camera server drops the camera session after the camera's extended
// error; the run opens it again and goes on, on the memory it was on.
TEST_F(ZmxE2E, ExtendedErrorRefusesOneFileInWords) {
    for (const char* memory : {"internal", "card"}) fs::create_directories(cameraDir_ + "/" + memory);
    MakeCameraFiles(kModels[3], cameraDir_ + "/card");
    const auto internalFiles = MakeCameraFiles(kModels[3], cameraDir_ + "/internal", 1);
    for (const bool direct : {true, false}) {
        // The first erase (file 3, highest first) meets "no card", the first
        // file copied an error of the camera's own.
        camsim_.Stop();
        harness::StopServers(rt_.dir());
        ASSERT_TRUE(StartCamera(kModels[3], {"--fail", "0x93:0xFF:0x21:1", "--fail", "0xA0:0xFF:0x2F:1"}));
        std::vector<std::string> args = {"rm", "2,3", "--memory", "card"};
        if (direct) args.insert(args.begin(), "--direct");
        Result rm = Zmx(args);
        args.clear();
        EXPECT_EQ(rm.code, 3) << rm.out << rm.err;
        EXPECT_NE(rm.err.find("no card in the camera (0xFEFF, extended error 0x21)"), std::string::npos) << rm.err;
        EXPECT_NE(rm.out.find("erased 2 in the card memory"), std::string::npos) << rm.out;
        EXPECT_EQ(rm.err.find("closing"), std::string::npos) << rm.err;
        Result internal = Zmx({"info", "--memory", "internal"});
        EXPECT_NE(internal.out.find("files:     " + std::to_string(internalFiles.size()) + "\n"), std::string::npos)
            << "the internal memory must be untouched\n" << internal.out << internal.err;
        // A copy goes on the same way after a file the camera refuses.
        const std::string out = rt_.Scratch(direct ? "after-refusal-direct" : "after-refusal");
        if (direct) args.push_back("--direct");
        args.insert(args.end(), {"get", "1-3", "--memory", "card", "-o", out});
        Result get = Zmx(args);
        EXPECT_EQ(get.code, 3) << get.out << get.err;
        EXPECT_NE(get.err.find("file 1: the camera reports an error (0xFEFF, extended error 0x2F)"),
                  std::string::npos) << get.err;
        EXPECT_NE(get.out.find("copied 2 "), std::string::npos) << get.out << get.err;
        EXPECT_NE(get.out.find("copied 3 "), std::string::npos) << get.out << get.err;
    }
}

TEST_F(ZmxE2E, ProtectedFileIsNamedInWords) {
    const auto files = MakeCameraFiles(kModels[3], cameraDir_);
    ASSERT_TRUE(StartCamera(kModels[3]));
    ASSERT_EQ(Zmx({"protect", "1", "on"}).code, 0);
    Result rm = Zmx({"rm", "1"});
    EXPECT_EQ(rm.code, 3);
    EXPECT_NE(rm.err.find("file is protected (0xFE0F)"), std::string::npos) << rm.err;
    Result memo = Zmx({"memo", "99"});
    EXPECT_EQ(memo.code, 3) << "the camera was asked, so this is no usage error";
    EXPECT_NE(memo.err.find("the camera holds no such file (0xFE07)"), std::string::npos) << memo.err;
}

// --memory holds for one command; the camera is back on its memory after it.
TEST_F(ZmxE2E, MemoryOptionHoldsForOneCommand) {
    for (const char* memory : {"internal", "card"}) {
        fs::create_directories(cameraDir_ + "/" + memory);
        MakeCameraFiles(kModels[3], cameraDir_ + "/" + memory);
    }
    ASSERT_TRUE(StartCamera(kModels[3]));
    Result rm = Zmx({"rm", "1", "--memory", "card"});
    ASSERT_EQ(rm.code, 0) << rm.err;
    EXPECT_EQ(rm.out, "erased 1 in the card memory\n");
    Result info = Zmx({"info"});
    EXPECT_NE(info.out.find("memory:    internal\n"), std::string::npos) << info.out;
    Result format = Zmx({"format", "--yes"});
    EXPECT_EQ(format.code, 2) << format.err;
    EXPECT_NE(format.err.find("--memory"), std::string::npos) << format.err;
    format = Zmx({"format", "--yes", "--memory", "card"});
    EXPECT_EQ(format.code, 0) << format.err;
    EXPECT_EQ(format.out, "formatted the card memory\n");
    Result all = Zmx({"rm", "all"});
    EXPECT_EQ(all.code, 2);
    EXPECT_NE(all.err.find("--yes"), std::string::npos) << all.err;
}

// A --port that is no terminal device is refused before anything is entered
// in the port directory; so is a --settings that is no regular file, and a
// FIFO does not make zmx wait for a writer.
TEST_F(ZmxE2E, PortsAndSettingsThatAreNoDeviceOrFileAreRefused) {
    ASSERT_TRUE(StartCamera(kModels[3]));
    const std::string regular = scratch_ + "/plain", fifo = scratch_ + "/fifo";
    harness::WriteFile(regular, "x");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto entries = [this] { return harness::FileNames(rt_.dir() + "/zq/ports"); };
    const auto before = entries();
    for (const std::string& port : {regular, fifo, std::string("/dev/null"), scratch_}) {
        Result r = Zmx({"--port", port, "info"}, 20000);
        EXPECT_EQ(r.code, 2) << port << r.err;
        EXPECT_NE(r.err.find(port), std::string::npos) << r.err;
    }
    EXPECT_EQ(entries(), before);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--settings", fifo, "info"}, {"--port", "COM5x", "info"},
          {"--speed", "115200.5", "info"}, {"--settings", scratch_ + "/none.dat", "info"}}) {
        Result r = Zmx(args, 20000);
        EXPECT_EQ(r.code, 2) << args[1] << r.err;
    }
    Result none = Zmx({"--port", "COM200", "info"}, 60000);
    EXPECT_EQ(none.code, 2) << none.err;
    EXPECT_NE(none.err.find("no such port COM200"), std::string::npos) << none.err;
}

// The pseudo-terminal given by path works, and messages keep the path.
TEST_F(ZmxE2E, DevicePathStaysAPathInMessages) {
    ASSERT_TRUE(StartCamera(kModels[3]));
    Result info = harness::Run(harness::Bin("zmx"),
                               {"--camera", "zm70", "--speed", "115200", "--port", camsim_.device(), "info"}, scratch_);
    EXPECT_EQ(info.code, 0) << info.err;
    camsim_.Stop();
    Result gone = harness::Run(harness::Bin("zmx"),
                               {"--camera", "70", "--speed", "115200", "--port", camsim_.device(), "info"}, scratch_);
    EXPECT_NE(gone.code, 0);
    EXPECT_EQ(gone.err.find("COM"), std::string::npos) << gone.err;
}

TEST_F(ZmxE2E, RefusedRuntimeFolderIsNamedWithWhatIsWrong) {
    ASSERT_TRUE(StartCamera(kModels[3]));
    const std::string folder = rt_.dir() + "/zq";
    fs::permissions(folder, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    for (const char* mode : {"--direct", "--speed"}) {
        std::vector<std::string> args = {"info"};
        if (std::string(mode) == "--direct") args.insert(args.begin(), mode);
        Result r = Zmx(args, 30000);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(folder), std::string::npos) << mode << ": " << r.err;
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

TEST_F(ZmxE2E, NoSettingsFileAndNoPortSaysSo) {
    Result r = harness::Run(harness::Bin("zmx"), {"info"}, scratch_, 20000);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("no port configured"), std::string::npos) << r.err;
}

// SIGTERM and SIGHUP end a copy as Ctrl-C does: the camera is told, no
// partial file is left, the camera still answers.
TEST_F(ZmxE2E, TerminationSignalsCancelLikeCtrlC) {
    const auto files = MakeCameraFiles(kModels[3], cameraDir_, 3);
    ASSERT_TRUE(StartCamera(kModels[3], {"--baud-pacing"}));
    for (int sig : {SIGTERM, SIGHUP}) {
        const std::string out = rt_.Scratch("out" + std::to_string(sig));
        harness::Child zmx;
        ASSERT_TRUE(zmx.Start(harness::Bin("zmx"),
                              {"--camera", model_, "--port", camsim_.com(), "--speed", "115200", "get", "all", "-o", out},
                              scratch_));
        for (int i = 0; i < 1500 && harness::FileNames(out).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zmx.Signal(sig);
        Result r = zmx.Wait(60000);
        EXPECT_EQ(r.code, 130) << sig << r.out << r.err;
        EXPECT_LT(harness::FileNames(out).size(), files.size());
        ExpectNoPartialFiles(files, out);
        Result info = Zmx({"info"});
        EXPECT_EQ(info.code, 0) << info.err;
    }
}

TEST_F(ZmxE2E, ServerStatusAndStop) {
    Result none = Zmx({"server", "status"});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "no server running\n");
    MakeCameraFiles(kModels[3], cameraDir_);
    ASSERT_TRUE(StartCamera(kModels[3], {"--play-ms", "20000"}));
    ASSERT_EQ(Zmx({"info"}).code, 0);
    Result idle = Zmx({"server", "status"});
    EXPECT_NE(idle.out.find("server:    running"), std::string::npos) << idle.out;
    EXPECT_NE(idle.out.find("runtime:   " + rt_.dir() + "/zq"), std::string::npos) << idle.out;
    EXPECT_NE(idle.out.find("camera:    closed"), std::string::npos) << idle.out;

    // A playback holds the camera open for a while.
    harness::Child play;
    ASSERT_TRUE(play.Start(harness::Bin("zmx"),
                           {"--camera", model_, "--port", camsim_.com(), "--speed", "115200", "play", "1"}, scratch_));
    Result busy;
    for (int i = 0; i < 100; ++i) {
        busy = Zmx({"server", "status"});
        if (busy.out.find("camera:    open") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(busy.out.find("camera:    open on " + camsim_.com() + ", 115200 bps, ZM-70"), std::string::npos)
        << busy.out;
    EXPECT_NE(busy.out.find("programs:  1 connected"), std::string::npos) << busy.out;
    Result refused = Zmx({"server", "stop"});
    EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(harness::ServerPids(rt_.dir()).size(), 1u);
    Result forced = Zmx({"server", "stop", "--force"}, 30000);
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(forced.out, "server stopped\n");
    EXPECT_TRUE(harness::ServerPids(rt_.dir()).empty());
    Result played = play.Wait(30000);
    EXPECT_NE(played.code, 0) << "the playback's session ended with the server: " << played.out << played.err;
    EXPECT_EQ(Zmx({"server", "status"}).out, "no server running\n");
}

// Sounds have no thumbnail: skipped, not failed; the pictures go into ".".
TEST_F(ZmxE2E, ThumbsSkipSoundsAndWriteIntoTheCurrentFolder) {
    const auto files = MakeCameraFiles(kModels[3], cameraDir_);
    ASSERT_TRUE(StartCamera(kModels[3]));
    const std::string here = rt_.Scratch("here");
    const fs::path was = fs::current_path();
    fs::current_path(here);
    Result t = Zmx({"thumbs", "all"});
    fs::current_path(was);
    EXPECT_EQ(t.code, 0) << t.out << t.err;
    EXPECT_NE(t.out.find("(a sound has no thumbnail)"), std::string::npos) << t.out;
    const auto names = harness::FileNames(here);
    EXPECT_EQ(names.size(), files.size() - 1) << t.out;
    EXPECT_TRUE(std::find(names.begin(), names.end(), "PIC00001.png") != names.end()) << t.out;
}

// An open has no progress callback; Ctrl-C during it ends zmx at once, and
// the server that was starting the session is left to answer others.
TEST_F(ZmxE2E, CtrlCDuringTheOpenEndsAtOnce) {
    ASSERT_TRUE(StartCamera(kModels[3], {"--slow-ms", "1500"}));
    harness::Child zmx;
    ASSERT_TRUE(zmx.Start(harness::Bin("zmx"),
                          {"--camera", model_, "--port", camsim_.com(), "--speed", "115200", "info"}, scratch_));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    zmx.Signal(SIGINT);
    Result r = zmx.Wait(5000);
    EXPECT_EQ(r.code, 130) << r.out << r.err;
    EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    Result status = Zmx({"server", "status"}, 30000);
    EXPECT_EQ(status.code, 0) << status.err;
}

TEST_F(ZmxE2E, PortsListsTheSimulatorsEntry) {
    ASSERT_TRUE(StartCamera(kModels[3]));
    Result ports = harness::Run(harness::Bin("zmx"), {"ports"}, scratch_);
    EXPECT_EQ(ports.code, 0) << ports.err;
    std::string com = camsim_.com();
    com.resize(8, ' ');
    EXPECT_NE(ports.out.find(com + camsim_.device()), std::string::npos) << ports.out;
    EXPECT_NE(ports.out.find("held by a running program"), std::string::npos) << ports.out;
}

// A copy carries the camera's date as its modification time; --json gives
// one object per file.
TEST_F(ZmxE2E, CopiesCarryTheCameraDate) {
    const auto files = MakeCameraFiles(kModels[3], cameraDir_);
    const auto first = cameraDir_ + "/" + files.begin()->first;
    const auto stamp = fs::last_write_time(first) - std::chrono::hours(24 * 400);
    fs::last_write_time(first, stamp);
    ASSERT_TRUE(StartCamera(kModels[3]));
    const std::string out = rt_.Scratch("out");
    Result get = Zmx({"get", "1", "--json", "-o", out});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_NE(get.out.find("\"result\": \"copied\"}"), std::string::npos) << get.out;
    const auto copied = fs::last_write_time(out + "/" + files.begin()->first);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(copied - stamp).count(), 0);
}

// detect finds the simulated camera through the identification, and --save
// makes the settings that a plain command then uses.
TEST_F(ZmxE2E, DetectFindsTheCameraAndSavesIt) {
    ASSERT_TRUE(StartCamera(kModels[1]));
    const std::string settings = scratch_ + "/dcctrl.dat";
    Result detect = harness::Run(harness::Bin("zmx"), {"detect", "--save", "--settings", settings}, scratch_);
    ASSERT_EQ(detect.code, 0) << detect.err;
    EXPECT_EQ(detect.out.rfind("ZM-2 on " + camsim_.com() + " (" + camsim_.device() + ") at 115200 bps\n", 0), 0u)
        << detect.out;
    Result info = harness::Run(harness::Bin("zmx"), {"--settings", settings, "info"}, scratch_);
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("model:     ZM-2\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("speed:     115200\n"), std::string::npos) << info.out;
}

// The zmx lines of the documentation's shell examples, split as a shell
// would split them (quotes, comments).
std::vector<std::vector<std::string>> DocumentedCommands(const std::string& path) {
    std::vector<std::vector<std::string>> commands;
    std::istringstream in(harness::ReadFile(path));
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            inBlock = !inBlock;
            continue;
        }
        if (!inBlock || line.rfind("zmx ", 0) != 0) continue;
        std::vector<std::string> words;
        std::string word;
        bool quoted = false, any = false;
        for (char ch : line.substr(4)) {
            if (ch == '"') {
                quoted = !quoted;
                any = true;
            } else if (ch == '#' && !quoted && word.empty()) {
                break;
            } else if (ch == ' ' && !quoted) {
                if (any) words.push_back(word);
                word.clear();
                any = false;
            } else {
                word += ch;
                any = true;
            }
        }
        if (any) words.push_back(word);
        commands.push_back(words);
    }
    return commands;
}

// Every zmx example of the README and the documentation runs as written
// against a ZM-70, with only the port put in and ~ standing for a scratch
// home; each needs a settings file in its place, which the examples leave
// to the user: here it is given with --settings.
TEST_F(ZmxE2E, DocumentedExamplesRunAsWritten) {
    MakeCameraFiles(kModels[3], cameraDir_, 2);
    ASSERT_TRUE(StartCamera(kModels[3], {"--play-ms", "300"}));
    const std::string home = rt_.Scratch("home");
    for (const auto& [name, kind] : std::vector<std::pair<std::string, std::string>>{
             {"holiday.jpg", "JPG"}, {"voice.wav", "WAV"}, {"photo.jpg", "JPG"}, {"IMG0001.JPG", "JPG"}})
        harness::WriteFile(home + "/" + name, MakeFile(7, kind, 1));
    const std::string settings = home + "/dcctrl.dat";
    harness::WriteFile(settings, "[DC Section]\nDC Type=ZM-70\nPort=" + camsim_.com() + "\nSpeed=115200\n");
    const fs::path was = fs::current_path();
    fs::current_path(home);
    size_t run = 0;
    for (const char* doc : {"README.md", "docs/zmx.md", "docs/camsim.md", "docs/manual.md"}) {
        for (std::vector<std::string> args : DocumentedCommands(std::string(ZQ_SOURCE_DIR) + "/" + doc)) {
            std::string shown;
            for (std::string& a : args) {
                shown += " " + a;
                if (a == "COM5") a = camsim_.com();
                if (a.rfind("~/", 0) == 0) a = home + a.substr(1);
            }
            args.insert(args.begin(), {"--settings", settings});
            Result r = harness::Run(harness::Bin("zmx"), args, scratch_);
            EXPECT_EQ(r.code, 0) << doc << ": zmx" << shown << "\n" << r.out << r.err;
            ++run;
        }
    }
    fs::current_path(was);
    EXPECT_GT(run, 0u);
}

// A port another program holds is named with that program where the system
// tells it.
TEST_F(ZmxE2E, PortInUseNamesTheProgramHoldingIt) {
    MakeCameraFiles(kModels[3], cameraDir_);
    ASSERT_TRUE(StartCamera(kModels[3], {"--play-ms", "8000"}));
    harness::Child play;
    ASSERT_TRUE(play.Start(harness::Bin("zmx"),
                           {"--direct", "--camera", model_, "--port", camsim_.com(), "--speed", "115200", "play", "1"},
                           scratch_));
    Result busy;
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        busy = Zmx({"--direct", "info"}, 30000);
        if (busy.code != 0) break;
    }
    EXPECT_EQ(busy.code, 1) << busy.err;
    EXPECT_NE(busy.err.find(camsim_.com() + " is in use by "), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("zmx (pid " + std::to_string(play.pid()) + ")"), std::string::npos) << busy.err;
    play.Signal(SIGINT);
    play.Wait(30000);
}

// ext get gives a JSON object for the file with --json.
TEST_F(ZmxE2E, ExtGetInJson) {
    const auto files = MakeCameraFiles(kModels[3], cameraDir_);
    ASSERT_TRUE(StartCamera(kModels[3]));
    const std::string out = rt_.Scratch("ext");
    Result e = Zmx({"ext", "get", "A:/DCIM/100ZQ070/PIC00001.JPG", "-o", out, "--json"});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(e.out, "{\"number\": null, \"name\": \"PIC00001.JPG\", \"size\": " +
                         std::to_string(files.at("PIC00001.JPG").size()) + ", \"path\": \"" + out +
                         "/PIC00001.JPG\", \"result\": \"copied\"}\n");
}

// The server shares one camera session: a program asking for another port
// meanwhile is told which port the server is busy with and how to stop it.
// While a program copies from the camera on one port, an open on another
// port is refused with where to look and how to stop the server. The
// server answers between the copy's requests; whether it can also say
// which port it holds depends on whether it is inside one of them just
// then, so either message will do.
TEST_F(ZmxE2E, ServerBusyOnAnotherPortSaysWhereToLookAndHowToStop) {
    MakeCameraFiles(kModels[3], cameraDir_);
    // Slow replies keep the copy's session open for many seconds after its
    // first file.
    ASSERT_TRUE(StartCamera(kModels[3], {"--slow-ms", "500"}));
    harness::Camsim other;
    std::string error;
    ASSERT_TRUE(other.Start({"--model", "ZM-70"}, &error)) << error;
    harness::Child copy;
    ASSERT_TRUE(copy.Start(harness::Bin("zmx"),
                           {"--camera", model_, "--port", camsim_.com(), "--speed", "115200", "get", "all", "-o",
                            rt_.Scratch("busy-copy")},
                           scratch_));
    for (int i = 0; i < 3000 && copy.OutputSoFar().find("copied 1 ") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(copy.OutputSoFar().find("copied 1 "), std::string::npos) << copy.ErrorsSoFar();
    const Result busy = harness::Run(
        harness::Bin("zmx"), {"--camera", "ZM-70", "--port", other.com(), "--speed", "115200", "info"}, scratch_, 60000);
    const bool stillCopying = copy.OutputSoFar().find("copied 6 ") == std::string::npos;
    copy.Signal(SIGINT);
    copy.Wait(60000);
    ASSERT_TRUE(stillCopying) << "the copy ended before the other port was tried";
    EXPECT_EQ(busy.code, 1) << busy.out << busy.err;
    EXPECT_NE(busy.err.find("camera server"), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("busy with the camera on "), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("'zmx server stop'"), std::string::npos) << busy.err;
}

}  // namespace

// On a terminal a playback or recording shows how it goes as the camera
// reports it: the ZM-70 in seconds it has been working, the ZM-2 in percent.
TEST_F(ZmxE2E, PlayAndRecordShowTheCamerasProgressOnATerminal) {
    struct Case {
        int model;
        std::vector<std::string> command;
        std::vector<std::string> shown;
        const char* result;
    } cases[] = {
        {3, {"play", "1"}, {"file 1  0:00 elapsed", "file 1  0:01 elapsed", "file 1  0:02 elapsed"}, "played file 1"},
        {3, {"record"}, {"recording  0:01 elapsed", "recording  0:02 elapsed"}, "recorded; the memory holds "},
        {1, {"play", "1"}, {"[1/1] file 1 [", "100%"}, "played file 1"},
    };
    for (const Case& c : cases) {
        camsim_.Stop();
        fs::remove_all(cameraDir_);
        fs::create_directories(cameraDir_);
        MakeCameraFiles(kModels[c.model], cameraDir_, 2);
        ASSERT_TRUE(StartCamera(kModels[c.model], {"--play-ms", "2600", "--record-ms", "2600"}));
        std::vector<std::string> args = {"--camera", model_, "--port", camsim_.com(), "--speed", "115200"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const Result r = harness::RunOnTerminal(harness::Bin("zmx"), args);
        EXPECT_EQ(r.code, 0) << r.out;
        for (const std::string& s : c.shown) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
        EXPECT_NE(r.out.find(c.result), std::string::npos) << r.out;
        harness::StopServers(rt_.dir());
    }
}
