#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "camjob/binding.h"
#include "camjob/images.h"
#include "camjob/results.h"
#include "camjob/session.h"
#include "zmxcli/cli.h"
#include "zmxcli/progress.h"
#include "zmxcli/selection.h"

// What the commands of zmx share: the parsed command line, the bound
// libraries, the camera session, and the few steps and texts every command
// uses. Each command lives in a unit of its own (cmd_*.cpp).
namespace zq::zmxcli {

// The result rules every command applies.
using camjob::Code;
using camjob::IsFieldRefusal;
using camjob::IsRefusal;
using camjob::ResultText;

struct OptionDef {
    const char* name;  // long name without "--"
    char shortName;    // 0: none
    bool takesValue;
};

struct Parsed {
    std::string command;
    std::map<std::string, std::string> options;
    std::vector<std::string> args;
    bool help = false;

    bool has(const std::string& o) const { return options.count(o) != 0; }
    std::string get(const std::string& o, const std::string& def = {}) const {
        auto it = options.find(o);
        return it == options.end() ? def : it->second;
    }
};

struct Ctx;
using CommandFn = int (*)(Ctx&);

struct CommandDef {
    const char* name;
    const char* usage;
    const char* summary;
    const char* details;
    std::vector<OptionDef> options;
    size_t minArgs;
    size_t maxArgs;
    CommandFn run;
};

struct Ctx {
    Ctx(CliEnv& e, const CommandDef& d, Parsed parsed) : env(e), def(d), p(std::move(parsed)) {}

    CliEnv& env;
    const CommandDef& def;
    Parsed p;
    camjob::ZmxApi api;
    camjob::ImageLibrary images;
    std::unique_ptr<camjob::CameraSession> session;
    // The port as the user gave it (a device path stays a path), for messages.
    std::string portLabel;
    // Its COM number once resolved.
    uint16_t portNumber = 0;
    // A port-directory entry this run made for a device path; taken away
    // again when the open fails.
    int enteredCom = 0;
    // The memory the camera was on before --memory switched it; put back at
    // the end. -1: nothing to put back.
    int memoryBefore = -1;
    // The memory this command acts on ("internal", "card"); empty on models
    // with one memory.
    std::string memoryName;
    // Set by commands that must not guess the memory (format on a model
    // with a card) before Open.
    bool memoryRequired = false;
    // Run by Open with the model the settings name, before anything is sent
    // to the camera: a command's own checks of its values against the model.
    // Non-zero: the exit code, and Open stops there.
    std::function<int(const camjob::Model&)> beforeOpen;

    std::ostream& out() { return *env.out; }
    std::ostream& err() { return *env.err; }
    bool cancelled() const { return env.cancel && *env.cancel; }
    ZmxSession h() const { return session ? session->handle() : nullptr; }
    const camjob::Model& model() const { return session->model(); }
};

// Words for a result a user can meet, the code after them for reports:
// "file is protected (0xFE0F)"; other codes as ResultText.
std::string Words(uint32_t result);
std::string ExtendedErrorWords(uint8_t ext);
// After a failed file: true when the camera refused just that file
// (IsRefusal) and the run goes on, on a session the camera server may have
// had to open again (CameraSession::ResumeAfterRefusal); false when the run
// ends, with the reason printed when the session could not be opened again.
bool GoesOn(Ctx& c, uint32_t result);
// Accepted forms of a model name: ZM-70, zm70, zm-70, 70. "ZM-70", or empty.
std::string CanonicalModelName(const std::string& text);
// " in the card memory" on a model with two memories, else empty.
std::string MemorySuffix(const Ctx& c);

// "zmx CMD: message", the usage line; kExitUsage.
int Usage(Ctx& c, const std::string& message);
// "zmx: what: words (0x....)"; kExitCamera.
int CameraFailure(Ctx& c, const std::string& what, uint32_t result);

// Settings, start-up check, session in operating state 2, and with
// memoryOption the --memory choice. 0, or the exit code to end with (the
// session then closed).
int Open(Ctx& c, bool memoryOption);
// Ends a command: closes the session, and turns a pending Ctrl-C into 130.
int Finish(Ctx& c, int code);
// The file count; an empty memory's "no file" counts as 0. 0 or an exit code.
int TotalFiles(Ctx& c, uint16_t* total);
// Binds the image library; false after saying why.
bool NeedsImages(Ctx& c);
// Creates the output folder when missing and checks that it can be written.
bool PrepareOutputFolder(Ctx& c, const std::string& dir);
// Opens the camera and turns the selection into file numbers. 0 when the
// session is open and numbers are chosen; otherwise the exit code, with the
// session already closed.
int OpenAndSelect(Ctx& c, const Selection& sel, const char* command, std::vector<uint16_t>* numbers,
                  uint16_t* total);
// One file number of the command line.
bool ParseFileNumber(const std::string& s, uint16_t* n);
// 0 when file n exists, else an exit code after saying so.
int CheckExists(Ctx& c, uint16_t n);

std::string DateText(const ZmxDateTime& d);
// Gives a stored file the camera's date (local time) as its modification
// time; false when the date is no real time or the file refuses.
bool StampWithCameraDate(const std::string& path, const ZmxDateTime& d);
// One file of --json output: {"number": N, "name": ..., "size": ...,
// "path": ..., "result": ...}; number 0 (no file number), an empty name or
// path, and kNoSize, are null.
constexpr uint64_t kNoSize = UINT64_MAX;
std::string JsonFileObject(uint16_t number, const std::string& name, uint64_t size, const std::string& path,
                           const std::string& result);
std::string JsonString(const std::string& s);

// The progress bar of the run, on stderr.
std::unique_ptr<ProgressBar> MakeBar(Ctx& c);

// A progress callback for the calls that zmx makes itself (thumbnails,
// external drive, play, record): draws the bar and answers Ctrl-C.
struct Transfer {
    Ctx* ctx = nullptr;
    ProgressBar* bar = nullptr;
    const char* name = nullptr;      // the record's name field, filled at begin
    const uint32_t* size = nullptr;  // the record's size field, filled at begin
    std::string fallbackName;
    size_t index = 0;
    size_t count = 0;
    // The camera reports elapsed seconds, not a share (a ZM-70 playing or
    // recording).
    bool seconds = false;
};
ZmxProgress MakeProgress(Transfer* t);

int CmdInfo(Ctx& c);
int CmdLs(Ctx& c);
int CmdGet(Ctx& c);
int CmdPut(Ctx& c);
int CmdRm(Ctx& c);
int CmdMemo(Ctx& c);
int CmdProtect(Ctx& c);
int CmdPlay(Ctx& c);
int CmdRecord(Ctx& c);
int CmdFormat(Ctx& c);
int CmdClock(Ctx& c);
int CmdThumbs(Ctx& c);
int CmdExt(Ctx& c);
int CmdServer(Ctx& c);
int CmdPorts(Ctx& c);
int CmdDetect(Ctx& c);

}  // namespace zq::zmxcli
