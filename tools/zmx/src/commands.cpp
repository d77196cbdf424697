/*
 * Implements the zmx command line: parsing, the command table with its help texts, and the
 * commands. RunZmx parses into a Parsed, picks a CommandDef, checks the argument count and runs
 * the command with a Ctx. The Ctx holds the environment's streams, the bound camera and image
 * libraries and the session. Each command checks its arguments, calls Open, talks to the camera
 * through c.api and ends through Finish. Finish closes the session and turns a pending Ctrl-C into
 * the cancel code. Transfers report through TransferCallback, which draws the bar and answers 1
 * once Ctrl-C is pending.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/clock.h"
#include "settings/connection.h"
#include "zmxcli/cli.h"
#include "zmxcli/progress.h"
#include "zmxcli/selection.h"
#include "zmxcli/store.h"

namespace zq::zmxcli {
namespace fs = std::filesystem;
namespace st = zq::settings;

namespace {

constexpr const char* kVersion = "zmx 1.0.0";
// The first ZM-1 type needs this pause before each size query and each
// transfer while copying.
constexpr uint32_t kZm1PauseMs = 2000;

// ---------------------------------------------------------------------------
// Command line

struct OptionDef {
    const char* name;  // long name without "--"
    char shortName;    // 0: none
    bool takesValue;
};

// The command line split up: options maps each long name to its value, or to "1" for a flag; a
// repeated option keeps its last value.
struct Parsed {
    std::string command;
    std::map<std::string, std::string> options;
    std::vector<std::string> args;
    // Set when -h or --help appeared anywhere, before or after the command.
    bool help = false;

    // Tells only whether an option appeared; a value option given an empty value still counts as
    // present.
    bool has(const std::string& o) const { return options.count(o) != 0; }
    std::string get(const std::string& o, const std::string& def = {}) const {
        auto it = options.find(o);
        return it == options.end() ? def : it->second;
    }
};

// Declared ahead so CommandFn and CommandDef can name it before its members are given.
struct Ctx;
using CommandFn = int (*)(Ctx&);

// One command: its name as typed, the help texts, the options it adds to the global ones, the
// allowed number of arguments after the command (SIZE_MAX for no upper bound) and the function to
// run.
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

// Accepted with every command and looked up before the command's own options, so a command option
// with the same name would never be found.
const std::vector<OptionDef> kGlobalOptions = {
    {"camera", 0, true}, {"port", 0, true},  {"speed", 0, true},  {"settings", 0, true},
    {"direct", 0, false}, {"help", 'h', false}, {"version", 0, false},
};

const char* const kGlobalHelp =
    "Connection (defaults from dcctrl.dat):\n"
    "  --camera ZM-1|ZM-2|ZM-50|ZM-70   camera type\n"
    "  --port COMn|USB|/dev/...         port: a COM number, the camera's USB link, or a device\n"
    "  --speed BPS                      9600, 19200, 38400, 57600 or 115200 (2400 and 4800 too)\n"
    "  --settings FILE                  read the connection settings from FILE\n"
    "  --direct                         talk to the camera from this process instead of\n"
    "                                   sharing it through the camera server zmxhost\n"
    "  -h, --help                       this help, or a command's help after the command\n"
    "  --version                        the version\n";

const char* const kExitHelp =
    "Exit codes: 0 success, 1 camera or link failure, 2 usage or settings error,\n"
    "3 some files failed, 130 cancelled (Ctrl-C).\n";

// ---------------------------------------------------------------------------
// Run context

struct Ctx {
    // A reference to the environment's streams, cancel flag and bindings, so the environment must
    // outlive the command.
    CliEnv& env;
    const CommandDef& def;
    // Moved in from RunZmx after parsing.
    Parsed p;
    ZmxApi api;
    ImageLibrary images;
    // The session from ZmxOpenCommPort; Close and a failed Open set it back to null.
    ZmxSession h = nullptr;
    bool open = false;
    // First the model code from the settings, then, once open, the code TypeCodeFromIdentity
    // derives from the camera's answer.
    uint16_t typeCode = 0;
    // Goes to ZmxOpenCommPort with byte 0 set to the family and byte 3 to the USB flag, and is
    // read back after opening by TypeCodeFromIdentity.
    uint8_t identity[4] = {};
    // Port and speed code are passed by address to ZmxOpenCommPort and shown by info as they stand
    // afterwards.
    uint16_t port = 0;
    uint16_t speed = 0;

    std::ostream& out() { return *env.out; }
    std::ostream& err() { return *env.err; }
    // False when the environment gives no cancel flag.
    bool cancelled() const { return env.cancel && *env.cancel; }
};

// Always returns kExitUsage and does not close the session, so commands call it only before Open
// succeeds.
int Usage(Ctx& c, const std::string& message) {
    c.err() << "zmx " << c.def.name << ": " << message << "\n"
            << "usage: zmx " << c.def.usage << "\n(zmx " << c.def.name << " --help for more)\n";
    return kExitUsage;
}

// Codes 2 and 3 both name the ZM-1 and 4 to 6 the ZM-2, matching what TypeCodeFromIdentity hands
// out.
std::string ModelName(uint16_t typeCode) {
    switch (typeCode) {
    case 2:
    case 3: return "ZM-1";
    case 4:
    case 5:
    case 6: return "ZM-2";
    case 7: return "ZM-50";
    case 8: return "ZM-70";
    default: return "unknown";
    }
}

// Results that mean "this camera has no such value or refuses this one",
// as opposed to a failed link: the run goes on.
// 0xFF4F is left out: from the camera server it also means that the
// camera session is gone.
bool IsRefusal(uint32_t result) {
    // The last range is open at both ends: 0xFE01 to 0xFEFE count as refusals, 0xFE00 and 0xFEFF
    // do not.
    const uint16_t code = ZmxCode(result);
    return code == 0xFF46 || code == 0xFF45 || code == 0xFF4A || code == 0xFF47 ||
           (code > 0xFE00 && code < 0xFEFF);
}

// A value some models do not keep ("not for this model type" included).
bool IsFieldRefusal(uint32_t result) {
    // Used for values a model may lack; transfers and size queries use the narrower IsRefusal.
    return IsRefusal(result) || ZmxCode(result) == 0xFF4F;
}

// Prints the result text and returns kExitCamera, so callers can write return Finish(c,
// CameraFailure(...)).
int CameraFailure(Ctx& c, const std::string& what, uint32_t result) {
    c.err() << "zmx: " << what << ": " << ResultText(result) << "\n";
    return kExitCamera;
}

// ZmxDateTime keeps years since 1900 and months from 0: Year 99, Month 0, Day 5 prints as
// 1999-01-05.
std::string DateText(const ZmxDateTime& d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year + 1900, d.Month + 1, d.Day, d.Hour,
                  d.Minute, d.Second);
    return buf;
}

std::string JsonString(const std::string& s) {
    std::string o = "\"";
    for (char ch : s) {
        const unsigned char u = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (u < 0x20 || u >= 0x80) {
                // Camera texts are 8-bit without a known code page: bytes
                // above 0x7F are kept as the Latin-1 code points they name.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                o += buf;
            } else {
                o += ch;
            }
        }
    }
    return o + "\"";
}

// The kind from the last extension of a camera name, ignoring case: JPG 1, TIF 2, WAV 3, KJA 4,
// KTA 5, AVI 6, else 0; "A.B.jpg" gives 1.
uint16_t KindFromName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 0;
    std::string ext = name.substr(dot + 1);
    for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (ext == "JPG") return 1;
    if (ext == "TIF") return 2;
    if (ext == "WAV") return 3;
    if (ext == "KJA") return 4;
    if (ext == "KTA") return 5;
    if (ext == "AVI") return 6;
    return 0;
}

// Text for the kinds KindFromName gives; 0 and any other value show as unknown.
const char* KindText(uint16_t kind) {
    switch (kind) {
    case 1: return "JPEG";
    case 2: return "TIFF";
    case 3: return "sound";
    case 4: return "JPEG+sound";
    case 5: return "TIFF+sound";
    case 6: return "movie";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------------------
// Session

uint8_t FamilyForTypeCode(uint16_t typeCode) {
    // Family byte written into identity[0] before opening: type codes 2 and 3 give 3, 4 to 6 give
    // 4, 7 gives 5, and any other code, 8 included, gives 7.
    switch (typeCode) {
    case 2:
    case 3: return 3;
    case 4:
    case 5:
    case 6: return 4;
    case 7: return 5;
    default: return 7;
    }
}

// Byte 0 of the camera's answer picks the family and byte 1 the code within it: 4 and 2 give 6, 4
// and 9 give 4, and an unknown byte 0 gives 8.
uint16_t TypeCodeFromIdentity(const uint8_t id[4]) {
    switch (id[0]) {
    case 3: return id[1] == 1 ? 3 : 2;
    case 4: return id[1] == 1 ? 5 : id[1] == 2 ? 6 : 4;
    case 5: return 7;
    default: return 8;
    }
}

// Does nothing without an open session, so it may be called more than once; open is cleared before
// the close call, so a failing close is only reported.
void Close(Ctx& c) {
    if (!c.open) return;
    c.open = false;
    const uint32_t r = c.api.ZmxCloseCommPort(c.h);
    if (ZmxCode(r) != 0) c.err() << "zmx: closing the camera session: " << ResultText(r) << "\n";
    c.h = nullptr;
}

// Settings, start-up check, session, operating state and memory, as the
// copy program does it. Returns 0 or the exit code to end with.
int Open(Ctx& c, bool memoryOption) {
    // --settings wins over the environment's path; --camera, --speed and --port then override
    // single values of what was loaded.
    const std::string path = c.p.has("settings") ? c.p.get("settings") : c.env.settingsPath();
    st::ConnectionSettings s = st::LoadConnectionSettings(path);
    if (c.p.has("camera")) s.DcType = c.p.get("camera");
    if (c.p.has("speed")) s.Speed = c.p.get("speed");
    if (c.p.has("port")) s.Port = c.p.get("port");
    // A port containing '/' is a device path: it must exist and is replaced by the COM name the
    // port directory gives it, since everything after this works with COM names.
    if (s.Port.find('/') != std::string::npos) {
        std::error_code ec;
        if (!fs::exists(s.Port, ec)) {
            c.err() << "zmx: no device " << s.Port << "\n";
            return kExitUsage;
        }
        const std::string com = st::ComNameForDevice(s.Port);
        if (com.empty()) {
            c.err() << "zmx: cannot give " << s.Port << " a COM number in the port directory\n";
            return kExitUsage;
        }
        s.Port = com;
    }
    st::ConnectionParams params;
    // A setting that cannot be resolved is a usage error, not a camera one.
    const st::ConnectionError e = st::ResolveConnectionParams(s, &params);
    if (e != st::ConnectionError::None) {
        c.err() << "zmx: " << st::ConnectionErrorMessage(e, st::SettingsProgram::Fetch) << "\n";
        return kExitUsage;
    }
    std::string memory;
    // memoryOption is false for commands without --memory; the model check uses the settings'
    // model code, before the camera has said what it is.
    if (memoryOption && c.p.has("memory")) {
        memory = c.p.get("memory");
        if (memory != "internal" && memory != "card") return Usage(c, "--memory takes internal or card");
        if (params.ModelCode != 7 && params.ModelCode != 8)
            return Usage(c, "only the ZM-50 and the ZM-70 have a card besides the internal memory");
    }

    std::string error;
    // --direct decides how the camera library is bound; binding happens only after every settings
    // check has passed.
    if (!c.env.bindZmx(c.p.has("direct"), &c.api, &error)) {
        c.err() << "zmx: " << error << "\n";
        return kExitCamera;
    }
    c.typeCode = params.ModelCode;
    c.port = params.PortNumber;
    c.speed = params.SpeedCode;
    // Only bytes 0 and 3 of identity are set before opening; bytes 1 and 2 stay 0 until the camera
    // answers.
    c.identity[0] = FamilyForTypeCode(c.typeCode);
    c.identity[3] = static_cast<uint8_t>(params.UsbFlag);
    uint16_t currentMemory = 0;
    uint16_t currentState = 0;
    const uint32_t r =
        c.api.ZmxOpenCommPort(&c.h, &c.port, &c.speed, c.identity, &currentMemory, &currentState);
    if (ZmxCode(r) != 0) {
        c.h = nullptr;
        // 0xFF4C gets its own message naming the occupied port.
        if (ZmxCode(r) == 0xFF4C)
            c.err() << "zmx: COM port already used. Quit other programs occupying COM" << params.PortNumber
                    << ". (" << ResultText(r) << ")\n";
        else
            c.err() << "zmx: cannot connect to the camera on COM" << params.PortNumber << ": " << ResultText(r)
                    << "\n";
        return kExitCamera;
    }
    c.open = true;
    // From here on the model comes from the camera's answer, not from the settings.
    c.typeCode = TypeCodeFromIdentity(c.identity);

    uint16_t state = 0;
    uint32_t rs = c.api.ZmxGetCurrentState(c.h, &state);
    // The state is changed only when it differs; a failing read also ends in the check below,
    // since rs carries it.
    if (ZmxCode(rs) == 0 && state != 2) rs = c.api.ZmxSetCurrentState(c.h, 2);
    if (ZmxCode(rs) != 0) {
        const int code = CameraFailure(c, "cannot bring the camera into its PC mode", rs);
        // Every failure after the session opened closes it before returning, so on a non-zero
        // result the caller has nothing to close.
        Close(c);
        return code;
    }
    if (!memory.empty()) {
        // 1 selects the card and 0 the internal memory.
        const uint32_t rm = c.api.ZmxSetCurrentMemory(c.h, memory == "card" ? 1 : 0);
        if (ZmxCode(rm) != 0) {
            const int code = CameraFailure(c, "cannot select the " + memory + " memory", rm);
            Close(c);
            return code;
        }
    }
    return 0;
}

// Ends a command: closes the session, and turns a pending Ctrl-C into 130.
int Finish(Ctx& c, int code) {
    Close(c);
    // A usage error keeps its own code even with Ctrl-C pending; any other code, success included,
    // becomes kExitCancelled.
    if (c.cancelled() && code != kExitUsage) {
        c.err() << "zmx: cancelled\n";
        return kExitCancelled;
    }
    return code;
}

// Fills *total and returns 0, or prints and returns kExitCamera.
int TotalFiles(Ctx& c, uint16_t* total) {
    const uint32_t r = c.api.ZmxGetTotalFile(c.h, total);
    // A camera whose current memory is empty may answer "no file".
    if (ZmxCode(r) == 0xFE07) {
        *total = 0;
        return 0;
    }
    if (ZmxCode(r) != 0) return CameraFailure(c, "cannot read the number of files", r);
    return 0;
}

// Binds the image library into c.images, which storing and converting received data need; prints
// why on failure.
bool NeedsImages(Ctx& c) {
    std::string error;
    if (c.env.bindImages(&c.images, &error)) return true;
    c.err() << "zmx: " << error << "\n";
    return false;
}

// ---------------------------------------------------------------------------
// Progress callback

struct Transfer {
    // ctx must be set, since the callback reads it on every event; with bar null only the cancel
    // check runs.
    Ctx* ctx = nullptr;
    ProgressBar* bar = nullptr;
    // name and size point into the transfer's record, so they must stay valid until the transfer
    // call returns.
    const char* name = nullptr;        // the record's name field, filled at begin
    const uint32_t* size = nullptr;    // the record's size field, filled at begin
    std::string fallbackName;
    size_t index = 0;
    size_t count = 0;
};

// Event 1 begins the bar with the record's name, or fallbackName while that is still empty, and
// the record's size or 0; 0x10 passes a percent; 2 ends the bar. The answer is 1 when Ctrl-C is
// pending, else 0.
int TransferCallback(int event, uint32_t value, uintptr_t context) {
    auto* t = reinterpret_cast<Transfer*>(context);
    if (t->bar) {
        if (event == 1) {
            const std::string name = t->name && *t->name ? std::string(t->name) : t->fallbackName;
            t->bar->Begin(name, t->index, t->count, t->size ? *t->size : 0);
        } else if (event == 0x10) {
            t->bar->Percent(value);
        } else if (event == 2) {
            t->bar->End();
        }
    }
    return t->ctx->cancelled() ? 1 : 0;
}

// Context carries the Transfer's address as an integer, so the Transfer must outlive the call this
// record is handed to.
ZmxProgress MakeProgress(Transfer* t) {
    ZmxProgress p{};
    p.Callback = TransferCallback;
    p.Context = reinterpret_cast<uintptr_t>(t);
    return p;
}

std::unique_ptr<ProgressBar> MakeBar(Ctx& c) {
    // One column less than the terminal width; 79 when the width is 1 or less.
    const size_t width = c.env.terminalWidth > 1 ? c.env.terminalWidth - 1 : 79;
    return std::make_unique<ProgressBar>(c.err(), c.env.progressBar, width, c.env.clock);
}

// ---------------------------------------------------------------------------
// info

int CmdInfo(Ctx& c) {
    if (int code = Open(c, true)) return code;
    // Filled by the queries below in a fixed order; a link failure stops the chain at the first
    // one that fails.
    uint16_t memory = 0, total = 0;
    uint32_t capacity = 0, freeSpace = 0;
    ZmxDateTime clock{};
    char owner[kZmxOwnerSize] = {};
    // Each value keeps its text form and its JSON form side by side, so both outputs list the same
    // keys in the same order.
    struct Item {
        std::string key, text, json;
    };
    std::vector<Item> items;
    char idText[32];
    // The identity as four hex pairs, e.g. "04 02 00 00".
    std::snprintf(idText, sizeof idText, "%02X %02X %02X %02X", c.identity[0], c.identity[1], c.identity[2],
                  c.identity[3]);
    items.push_back({"model", ModelName(c.typeCode), JsonString(ModelName(c.typeCode))});
    items.push_back({"type code", std::to_string(c.typeCode), std::to_string(c.typeCode)});
    items.push_back({"identity", idText, JsonString(idText)});
    items.push_back({"port", "COM" + std::to_string(c.port), JsonString("COM" + std::to_string(c.port))});
    items.push_back(
        {"speed", std::to_string(st::BaudForSpeedCode(c.speed)), std::to_string(st::BaudForSpeedCode(c.speed))});

    // A field the model lacks shows as "-" in text and null in JSON; any other failure returns
    // false, which skips every later query.
    auto add = [&](const std::string& key, uint32_t r, const std::string& text, const std::string& json) -> bool {
        if (ZmxCode(r) == 0) {
            items.push_back({key, text, json});
            return true;
        }
        if (!IsFieldRefusal(r)) return false;
        items.push_back({key, "-", "null"});
        return true;
    };
    uint32_t r = c.api.ZmxGetCurrentMemory(c.h, &memory);
    const std::string memText = memory == 1 ? "card" : "internal";
    bool ok = add("memory", r, memText, JsonString(memText));
    if (ok) {
        r = c.api.ZmxGetTotalFile(c.h, &total);
        // An empty memory's 0xFE07 is shown as 0 files, as TotalFiles does.
        if (ZmxCode(r) == 0xFE07) r = 0, total = 0;
        ok = add("files", r, std::to_string(total), std::to_string(total));
    }
    if (ok) {
        r = c.api.ZmxGetMemoryCapacity(c.h, &capacity);
        ok = add("capacity", r, std::to_string(capacity), std::to_string(capacity));
    }
    if (ok) {
        r = c.api.ZmxGetMemoryFree(c.h, &freeSpace);
        ok = add("free", r, std::to_string(freeSpace), std::to_string(freeSpace));
    }
    if (ok) {
        r = c.api.ZmxGetClock(c.h, &clock);
        ok = add("clock", r, DateText(clock), JsonString(DateText(clock)));
    }
    if (ok) {
        r = c.api.ZmxGetDistinction(c.h, owner);
        // Trailing spaces of the owner text are dropped.
        std::string o = owner;
        while (!o.empty() && o.back() == ' ') o.pop_back();
        ok = add("owner", r, o, JsonString(o));
    }
    // r still holds the result of the query that failed.
    if (!ok) return Finish(c, CameraFailure(c, "cannot read the camera's information", r));

    if (c.p.has("json")) {
        c.out() << "{";
        for (size_t i = 0; i < items.size(); ++i) {
            std::string key = items[i].key;
            // JSON keys use underscores, so "type code" becomes "type_code".
            std::replace(key.begin(), key.end(), ' ', '_');
            c.out() << (i ? ", " : "") << JsonString(key) << ": " << items[i].json;
        }
        c.out() << "}\n";
    } else {
        for (const Item& it : items) {
            std::string line = it.key + ":";
            // Pads "key:" to 11 columns with at least one space: "model:" becomes 11 wide, "type
            // code:" gets a single space.
            line.resize(std::max<size_t>(line.size() + 1, 11), ' ');
            c.out() << line << it.text << "\n";
        }
    }
    return Finish(c, kExitOk);
}

// ---------------------------------------------------------------------------
// ls

struct FileRow {
    uint16_t number = 0;
    std::string name;      // "" when the camera has no name query
    uint16_t kind = 0;
    // The has flags and protect -1 tell a value the model lacks from a real 0 or empty value.
    bool hasSize = false;
    uint32_t size = 0;
    bool hasDate = false;
    ZmxDateTime date{};
    int protect = -1;      // -1 unknown
    bool hasMemo = false;
    std::string memo;
};

// Reads one file's details; false (with *failed) when the link failed.
bool ReadRow(Ctx& c, uint16_t n, FileRow* row, uint32_t* failed) {
    row->number = n;
    char name[kZmxFileNameSize + 2] = {};
    // Each query keeps its field on success, skips it on a field refusal, and on anything else
    // returns false with the result in *failed.
    uint32_t r = c.api.ZmxGetFileName(c.h, n, name);
    if (ZmxCode(r) == 0) row->name = name;
    else if (!IsFieldRefusal(r)) return *failed = r, false;
    // The copy program takes every file of a ZM-1 for a JPEG picture; the
    // name, where the camera gives one, tells better.
    row->kind = !row->name.empty() ? KindFromName(row->name) : c.typeCode < 4 ? 1 : 0;
    // The size uses the narrower IsRefusal, so 0xFF4F on a size query ends the row as failed.
    r = c.api.ZmxGetFileSize(c.h, n, &row->size);
    if (ZmxCode(r) == 0) row->hasSize = true;
    else if (!IsRefusal(r)) return *failed = r, false;
    r = c.api.ZmxGetFileDate(c.h, n, &row->date);
    if (ZmxCode(r) == 0) row->hasDate = true;
    else if (!IsFieldRefusal(r)) return *failed = r, false;
    uint16_t attribute = 0;
    r = c.api.ZmxGetFileAttribute(c.h, n, &attribute);
    // Any non-zero attribute counts as protected.
    if (ZmxCode(r) == 0) row->protect = attribute ? 1 : 0;
    else if (!IsFieldRefusal(r)) return *failed = r, false;
    char memo[kZmxMemoSize] = {};
    r = c.api.ZmxGetMemo(c.h, n, memo);
    if (ZmxCode(r) == 0) {
        row->hasMemo = true;
        row->memo = memo;
    } else if (!IsFieldRefusal(r)) {
        return *failed = r, false;
    }
    return true;
}

int CmdLs(Ctx& c) {
    if (int code = Open(c, true)) return code;
    uint16_t total = 0;
    // TotalFiles failing still goes through Finish, so the session is closed.
    if (int code = TotalFiles(c, &total)) return Finish(c, code);
    const bool json = c.p.has("json");
    if (json) c.out() << "[";
    else {
        char header[128];
        std::snprintf(header, sizeof header, "%4s  %-12s  %-10s  %8s  %-19s  %-4s  %s\n", "No", "Name", "Kind", "Size",
                      "Date", "Prot", "Memo");
        c.out() << header;
    }
    // Files are numbered from 1 to total; Ctrl-C ends the listing early, and the JSON array is
    // still closed afterwards.
    for (uint16_t n = 1; n <= total && !c.cancelled(); ++n) {
        FileRow row;
        uint32_t failed = 0;
        if (!ReadRow(c, n, &row, &failed)) {
            // The JSON array is closed before the error so the output printed so far stays valid
            // JSON.
            if (json) c.out() << "]\n";
            return Finish(c, CameraFailure(c, "cannot read file " + std::to_string(n), failed));
        }
        if (json) {
            // The first element starts on a new line, each later one after a comma.
            c.out() << (n > 1 ? ",\n " : "\n ") << "{\"number\": " << n
                    << ", \"name\": " << (row.name.empty() ? "null" : JsonString(row.name))
                    << ", \"kind\": " << JsonString(KindText(row.kind))
                    << ", \"size\": " << (row.hasSize ? std::to_string(row.size) : "null")
                    << ", \"date\": " << (row.hasDate ? JsonString(DateText(row.date)) : "null")
                    << ", \"protect\": " << (row.protect < 0 ? "null" : row.protect ? "true" : "false")
                    << ", \"memo\": " << (row.hasMemo ? JsonString(row.memo) : "null") << "}";
        } else {
            // Same widths as the header; a longer name or memo pushes the later columns right.
            char line[512];
            std::snprintf(line, sizeof line, "%4u  %-12s  %-10s  %8s  %-19s  %-4s  %s\n", n,
                          row.name.empty() ? "-" : row.name.c_str(), KindText(row.kind),
                          row.hasSize ? std::to_string(row.size).c_str() : "-",
                          row.hasDate ? DateText(row.date).c_str() : "-",
                          row.protect < 0 ? "-" : row.protect ? "yes" : "no", row.memo.c_str());
            c.out() << line;
        }
    }
    // An empty memory prints as "[]".
    if (json) c.out() << (total ? "\n]\n" : "]\n");
    return Finish(c, kExitOk);
}

// ---------------------------------------------------------------------------
// get

// Creates the output folder when missing and checks that it can be written;
// says why not.
bool PrepareOutputFolder(Ctx& c, const std::string& dir) {
    std::error_code ec;
    std::string error;
    // A failed create is not reported here; the is_directory check below reports it.
    if (!fs::exists(dir, ec)) fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        c.err() << "zmx: " << dir << " is not a folder and cannot be created\n";
        return false;
    }
    if (!FolderWritable(dir, &error)) {
        c.err() << "zmx: " << error << "\n";
        return false;
    }
    return true;
}

// Opens the camera and turns the selection into file numbers. 0 when the
// session is open and numbers are chosen; otherwise the exit code, with the
// session already closed.
int OpenAndSelect(Ctx& c, const Selection& sel, const char* command, std::vector<uint16_t>* numbers,
                  uint16_t* total) {
    // The image library is bound before the camera is opened, so a missing library fails without
    // touching the camera.
    if (!NeedsImages(c)) return kExitCamera;
    if (int code = Open(c, true)) return code;
    if (int code = TotalFiles(c, total)) return Finish(c, code);
    std::string error;
    // A selection that cannot be resolved against total ends with the usage code, after Finish has
    // closed the session.
    if (!ResolveSelection(sel, *total, numbers, &error)) {
        c.err() << "zmx " << command << ": " << error << "\n";
        return Finish(c, kExitUsage);
    }
    return 0;
}

// UINT64_MAX when the free space cannot be read, so the space check in get never stops a copy in
// that case.
uint64_t FreeBytes(const std::string& folder) {
    std::error_code ec;
    const fs::space_info si = fs::space(folder, ec);
    return ec ? UINT64_MAX : si.available;
}

// Kept for each stored file so --erase can check that its number still names it.
struct CopiedFile {
    uint16_t number;
    std::string name;  // the camera's name, as the transfer gave it
    uint32_t size;     // the camera's size
};

// Another client may erase or add files between the copy and the erase, so
// the numbers shift: a file is erased only while its number still names
// the file that was stored. The name is compared where the camera answers
// the name query. False with *failed set when the link failed.
bool StillTheSameFile(Ctx& c, const CopiedFile& f, uint32_t* failed) {
    *failed = 0;
    char name[kZmxFileNameSize + 2] = {};
    const uint32_t rn = c.api.ZmxGetFileName(c.h, f.number, name);
    // A differing name means the file changed; a name refusal leaves the decision to the size
    // alone.
    if (ZmxCode(rn) == 0 && f.name != name) return false;
    if (ZmxCode(rn) != 0 && !IsFieldRefusal(rn)) return *failed = rn, false;
    uint32_t size = 0;
    const uint32_t rs = c.api.ZmxGetFileSize(c.h, f.number, &size);
    if (ZmxCode(rs) != 0 && !IsRefusal(rs)) return *failed = rs, false;
    // A size the camera refuses to give also means not the same file, so it is not erased.
    return ZmxCode(rs) == 0 && size == f.size;
}

int CmdGet(Ctx& c) {
    Selection sel;
    std::string error;
    if (!ParseSelection(c.p.args, &sel, &error)) return Usage(c, error);
    const std::string dir = c.p.get("output", ".");
    if (!PrepareOutputFolder(c, dir)) return kExitUsage;
    std::vector<uint16_t> numbers;
    uint16_t total = 0;
    if (int code = OpenAndSelect(c, sel, "get", &numbers, &total)) return code;
    // For type codes 4 to 7 the preplay mode is set to 0 during the copy and back to 1 afterwards.
    const bool preplay = c.typeCode >= 4 && c.typeCode <= 7;
    if (preplay) c.api.ZmxSetPreplayMode(c.h, 0);

    auto bar = MakeBar(c);
    std::vector<CopiedFile> copied;
    size_t failures = 0, skipped = 0;
    int fatal = 0;
    // The loop stops at Ctrl-C or a link failure; a refusal only counts the file.
    for (size_t i = 0; i < numbers.size() && !c.cancelled() && !fatal; ++i) {
        const uint16_t n = numbers[i];
        // Type code 3 pauses here, before the size query, and again before the transfer.
        if (c.typeCode == 3) platform::PauseMs(kZm1PauseMs);
        uint32_t size = 0;
        const uint32_t rs = c.api.ZmxGetFileSize(c.h, n, &size);
        // Only a known size is compared with the folder's free space; the first file that does not
        // fit ends the loop, e.g. 600000 bytes with 500000 free.
        if (ZmxCode(rs) == 0 && size > FreeBytes(dir)) {
            c.err() << "zmx: not enough space in " << dir << " for file " << n << " (" << size << " bytes)\n";
            ++failures;
            break;
        }
        // A size refusal lets the copy go on without the space check.
        if (ZmxCode(rs) != 0 && !IsRefusal(rs)) {
            fatal = CameraFailure(c, "file " + std::to_string(n), rs);
            break;
        }
        // --new skips a file only when both the name and the size query succeeded and a file with
        // that name and size is already in the folder.
        if (c.p.has("new")) {
            char name[kZmxFileNameSize + 2] = {};
            if (ZmxCode(c.api.ZmxGetFileName(c.h, n, name)) == 0 && ZmxCode(rs) == 0 &&
                SameFileThere(dir, SafeFileName(name, n, KindFromName(name)), size)) {
                c.out() << "skipped " << n << " " << name << " (already in " << dir << ")\n";
                ++skipped;
                continue;
            }
        }
        if (c.typeCode == 3) platform::PauseMs(kZm1PauseMs);
        char name[kZmxFileNameSize + 2] = {};
        ZmxReceiveRecord rec{};
        rec.FileNumber = n;
        rec.Name = name;
        Transfer t;
        t.ctx = &c;
        t.bar = bar.get();
        // name and rec.DataSize are filled during the transfer; the callback reads them through
        // these pointers at its begin event.
        t.name = name;
        t.size = &rec.DataSize;
        t.fallbackName = "file " + std::to_string(n);
        t.index = i + 1;
        t.count = numbers.size();
        ZmxProgress progress = MakeProgress(&t);
        const uint32_t r = c.api.ZmxReceiveDscFile(c.h, &rec, kZmxProgressCallback, &progress);
        // Ends the bar after the call as well.
        bar->End();
        if (ZmxCode(r) != 0) {
            // A failed transfer may still hand back a block, which is freed here.
            if (rec.Data) ZqMemFree(rec.Data);
            // 0xFF61 together with Ctrl-C ends the loop without a message; the same code without
            // Ctrl-C is reported like any other.
            if (ZmxCode(r) == 0xFF61 && c.cancelled()) break;
            c.err() << "zmx: file " << n << ": " << ResultText(r) << "\n";
            if (!IsRefusal(r)) fatal = kExitCamera;
            ++failures;
            continue;
        }
        if (c.cancelled()) {
            // Ctrl-C after the last frame: the file is complete, but the
            // user asked to stop, so nothing more is written.
            if (rec.Data) ZqMemFree(rec.Data);
            break;
        }
        const std::string safe = SafeFileName(name, n, rec.FileType);
        // stored is the name FreeName gives for safe in dir; the completeness check and the output
        // line use it.
        const std::string stored = FreeName(dir, safe);
        const std::string path = (fs::path(dir) / safe).string();
        const uint16_t answer = c.images.StoreAsPath(rec.Data, rec.DataSize, path.c_str());
        std::string checkError;
        // whole starts true when the store failed, so only the store message is printed; after a
        // successful store the stored file is compared with the received bytes.
        bool whole = answer != 0;
        if (answer == 0) {
            whole = StoredWhole((fs::path(dir) / stored).string(), rec.Data ? ZqMemLock(rec.Data) : nullptr,
                                rec.DataSize, &checkError);
            if (rec.Data) ZqMemUnlock(rec.Data);
        }
        // The received block is freed on both outcomes before they are reported.
        if (rec.Data) ZqMemFree(rec.Data);
        if (answer != 0) {
            c.err() << "zmx: file " << n << " (" << name << "): " << StoreAnswerText(answer) << "\n";
            ++failures;
            continue;
        }
        if (!whole) {
            c.err() << "zmx: file " << n << " (" << name << "): " << checkError << "\n";
            ++failures;
            continue;
        }
        // Keeps the camera's size when it was known, else the received size, for the erase check.
        copied.push_back({n, name, ZmxCode(rs) == 0 ? size : rec.DataSize});
        c.out() << "copied " << n << " " << name << " -> " << (fs::path(dir) / stored).string() << " ("
                << rec.DataSize << " bytes)\n"
                << std::flush;
    }
    // After a link failure every further command would only wait out its
    // retries again.
    if (preplay && !fatal) c.api.ZmxSetPreplayMode(c.h, 1);

    // Erasing needs every selected file copied or skipped, with no failure, no link failure and no
    // Ctrl-C.
    const bool allCopied = !c.cancelled() && !fatal && failures == 0 &&
                           copied.size() + skipped == numbers.size();
    if (c.p.has("erase") && allCopied && !copied.empty()) {
        size_t eraseFailures = 0;
        // Reverse copy order, so for ascending numbers each erase only renumbers files already
        // dealt with.
        for (auto it = copied.rbegin(); it != copied.rend(); ++it) {
            uint32_t failed = 0;
            // A file that no longer matches is left in place and counted; a link failure stops the
            // erasing.
            if (!StillTheSameFile(c, *it, &failed)) {
                if (failed) {
                    fatal = CameraFailure(c, "file " + std::to_string(it->number), failed);
                    break;
                }
                c.err() << "zmx: file " << it->number << " is no longer " << it->name
                        << " (the camera's files changed since the copy); not erased\n";
                ++eraseFailures;
                continue;
            }
            uint16_t n = it->number;
            // n is passed by address, so messages use the remembered number instead.
            const uint32_t r = c.api.ZmxEraseFile(c.h, &n);
            if (ZmxCode(r) != 0) {
                c.err() << "zmx: erasing file " << it->number << ": " << ResultText(r) << "\n";
                ++eraseFailures;
                if (!IsRefusal(r)) {
                    fatal = kExitCamera;
                    break;
                }
            } else {
                c.out() << "erased " << it->number << "\n";
            }
        }
        if (eraseFailures) {
            c.err() << "zmx: Cannot erase " << eraseFailures << " files.\n";
            // Erase failures join the copy failures, so they also give kExitSomeFiles.
            failures += eraseFailures;
        }
    } else if (c.p.has("erase") && !copied.empty()) {
        c.err() << "zmx: nothing erased, since not every selected file was copied\n";
    }
    // The summary takes the bar's totals of bytes and time across all transfers.
    if (!c.cancelled())
        c.out() << "copied " << copied.size() << " of " << numbers.size() << " files, "
                << FormatBytes(bar->bytes()) << " in " << FormatDuration(bar->seconds())
                << (skipped ? ", " + std::to_string(skipped) + " skipped" : std::string()) << "\n";
    if (fatal) return Finish(c, fatal);
    return Finish(c, failures ? kExitSomeFiles : kExitOk);
}

// ---------------------------------------------------------------------------
// put

uint16_t TypeFromExtension(const std::string& path) {
    // Like KindFromName but on the path's extension, with .jpeg and .tiff accepted too; 0 for any
    // other.
    std::string ext = fs::path(path).extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".jpg" || ext == ".jpeg") return 1;
    if (ext == ".tif" || ext == ".tiff") return 2;
    if (ext == ".wav") return 3;
    if (ext == ".kja") return 4;
    if (ext == ".kta") return 5;
    if (ext == ".avi") return 6;
    return 0;
}

// The file's bytes in a new block padded with zeros to whole kilobytes, the
// form the camera takes.
ZqMem ReadPadded(const std::string& path, uint32_t* size, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uint64_t n = fs::file_size(path, ec);
    if (!in || ec) {
        *error = "cannot read " + path;
        return nullptr;
    }
    // Empty files are refused, and so is anything above 0x7FFFFC00 bytes, the largest multiple of
    // 1024 below 2^31, so the padded size still fits.
    if (n == 0 || n > 0x7FFFFC00ull) {
        *error = path + (n == 0 ? " is empty" : " is too large for the camera");
        return nullptr;
    }
    // Rounds up to whole kilobytes: 1500 bytes give 2048, 2048 stays 2048; this padded size is
    // what *size returns, not the file's.
    const uint64_t padded = (n + 1023) / 1024 * 1024;
    ZqMem block = ZqMemAlloc(static_cast<size_t>(padded));
    if (!block) {
        *error = "out of memory for " + path;
        return nullptr;
    }
    auto* p = static_cast<char*>(ZqMemLock(block));
    in.read(p, static_cast<std::streamsize>(n));
    // A short read frees the block and reports the file as unreadable.
    const bool ok = static_cast<uint64_t>(in.gcount()) == n;
    ZqMemUnlock(block);
    if (!ok) {
        ZqMemFree(block);
        *error = "cannot read " + path;
        return nullptr;
    }
    *size = static_cast<uint32_t>(padded);
    return block;
}

int CmdPut(Ctx& c) {
    // Each argument's existence and extension is checked before the camera is opened.
    for (const std::string& f : c.p.args) {
        std::error_code ec;
        if (!fs::is_regular_file(f, ec)) return Usage(c, f + " is not a file");
        if (TypeFromExtension(f) == 0)
            return Usage(c, f + ": the camera takes .jpg, .tif, .wav, .kja, .kta and .avi files");
    }
    if (int code = Open(c, true)) return code;
    auto bar = MakeBar(c);
    size_t failures = 0;
    int fatal = 0;
    for (size_t i = 0; i < c.p.args.size() && !c.cancelled() && !fatal; ++i) {
        const std::string& f = c.p.args[i];
        std::string error;
        uint32_t size = 0;
        ZqMem block = ReadPadded(f, &size, &error);
        if (!block) {
            c.err() << "zmx: " << error << "\n";
            ++failures;
            continue;
        }
        // The camera is shown at most the first 13 characters of the file name.
        const std::string shown = fs::path(f).filename().string().substr(0, 13);
        ZmxSendRecord rec{};
        // rec.Name points into shown, which lives until the end of this iteration.
        rec.Name = shown.c_str();
        rec.Data = block;
        rec.DataSize = size;
        rec.FileType = TypeFromExtension(f);
        Transfer t;
        t.ctx = &c;
        t.bar = bar.get();
        t.fallbackName = fs::path(f).filename().string();
        t.size = &rec.DataSize;
        t.index = i + 1;
        t.count = c.p.args.size();
        ZmxProgress progress = MakeProgress(&t);
        const uint32_t r = c.api.ZmxSendDscFile(c.h, &rec, kZmxProgressCallback, &progress);
        bar->End();
        // The block is freed right after the send, whatever the result.
        ZqMemFree(block);
        // 0xFF61 with Ctrl-C ends the loop without a message.
        if (ZmxCode(r) == 0xFF61 && c.cancelled()) break;
        if (ZmxCode(r) != 0) {
            c.err() << "zmx: " << f << ": " << ResultText(r) << "\n";
            ++failures;
            if (!IsRefusal(r)) fatal = kExitCamera;
            continue;
        }
        // The number printed is read from rec after the send.
        c.out() << "sent " << f << " as file " << rec.FileNumber << "\n" << std::flush;
    }
    if (fatal) return Finish(c, fatal);
    return Finish(c, failures ? kExitSomeFiles : kExitOk);
}

// ---------------------------------------------------------------------------
// rm, memo, protect, play, record, format

bool ParseFileNumber(const std::string& s, uint16_t* n) {
    // Accepts exactly one single number as ParseSelection reads it: "all", a list or a range such
    // as 3-5 is refused, while 4-4 passes as 4.
    Selection sel;
    std::string error;
    if (!ParseSelection({s}, &sel, &error) || sel.all || sel.ranges.size() != 1 ||
        sel.ranges[0].first != sel.ranges[0].second)
        return false;
    *n = static_cast<uint16_t>(sel.ranges[0].first);
    return true;
}

// A number above the file count, e.g. 9 with 7 files, is a usage error; the session stays open for
// the caller's Finish.
int CheckExists(Ctx& c, uint16_t n) {
    uint16_t total = 0;
    if (int code = TotalFiles(c, &total)) return code;
    if (n > total) {
        c.err() << "zmx: file " << n << " does not exist (the memory holds " << total << " files)\n";
        return kExitUsage;
    }
    return 0;
}

int CmdRm(Ctx& c) {
    Selection sel;
    std::string error;
    if (!ParseSelection(c.p.args, &sel, &error)) return Usage(c, error);
    if (int code = Open(c, true)) return code;
    uint16_t total = 0;
    if (int code = TotalFiles(c, &total)) return Finish(c, code);
    std::vector<uint16_t> numbers;
    if (!ResolveSelection(sel, total, &numbers, &error)) {
        c.err() << "zmx rm: " << error << "\n";
        return Finish(c, kExitUsage);
    }
    size_t failures = 0;
    // Highest number first: erasing renumbers the files after the erased one.
    for (auto it = numbers.rbegin(); it != numbers.rend() && !c.cancelled(); ++it) {
        uint16_t n = *it;
        const uint32_t r = c.api.ZmxEraseFile(c.h, &n);
        if (ZmxCode(r) != 0) {
            c.err() << "zmx: erasing file " << *it << ": " << ResultText(r) << "\n";
            // A link failure ends the run at once; a refusal is counted and the next file tried.
            if (!IsRefusal(r)) return Finish(c, kExitCamera);
            ++failures;
            continue;
        }
        c.out() << "erased " << *it << "\n";
    }
    return Finish(c, failures ? kExitSomeFiles : kExitOk);
}

int CmdMemo(Ctx& c) {
    uint16_t n = 0;
    if (!ParseFileNumber(c.p.args[0], &n)) return Usage(c, "'" + c.p.args[0] + "' is not a file number");
    const bool set = c.p.args.size() > 1;
    // The 256-character limit is checked on the bytes given, before the camera is opened.
    if (set && c.p.args[1].size() > 256) return Usage(c, "a memo holds at most 256 characters");
    if (int code = Open(c, true)) return code;
    if (int code = CheckExists(c, n)) return Finish(c, code);
    if (set) {
        const uint32_t r = c.api.ZmxSetMemo(c.h, n, c.p.args[1].c_str());
        if (ZmxCode(r) != 0) return Finish(c, CameraFailure(c, "cannot write the memo of file " + std::to_string(n), r));
        return Finish(c, kExitOk);
    }
    char memo[kZmxMemoSize] = {};
    const uint32_t r = c.api.ZmxGetMemo(c.h, n, memo);
    if (ZmxCode(r) != 0) return Finish(c, CameraFailure(c, "cannot read the memo of file " + std::to_string(n), r));
    c.out() << memo << "\n";
    return Finish(c, kExitOk);
}

int CmdProtect(Ctx& c) {
    uint16_t n = 0;
    if (!ParseFileNumber(c.p.args[0], &n)) return Usage(c, "'" + c.p.args[0] + "' is not a file number");
    const std::string& v = c.p.args[1];
    if (v != "on" && v != "off") return Usage(c, "give on or off");
    if (int code = Open(c, true)) return code;
    if (int code = CheckExists(c, n)) return Finish(c, code);
    // 1 protects the file and 0 clears the protection.
    const uint32_t r = c.api.ZmxSetFileAttribute(c.h, n, v == "on" ? 1 : 0);
    if (ZmxCode(r) != 0)
        return Finish(c, CameraFailure(c, "cannot change the protection of file " + std::to_string(n), r));
    c.out() << "file " << n << " protection " << v << "\n";
    return Finish(c, kExitOk);
}

int CmdPlay(Ctx& c) {
    uint16_t n = 0;
    if (!ParseFileNumber(c.p.args[0], &n)) return Usage(c, "'" + c.p.args[0] + "' is not a file number");
    if (int code = Open(c, true)) return code;
    if (int code = CheckExists(c, n)) return Finish(c, code);
    // A Transfer without a bar: the callback only checks for Ctrl-C.
    Transfer t;
    t.ctx = &c;
    ZmxProgress progress = MakeProgress(&t);
    c.err() << "playing file " << n << " on the camera (Ctrl-C stops)\n";
    // n is passed by address, so the number asked for is kept for the message.
    const uint16_t asked = n;
    const uint32_t r = c.api.ZmxPlay(c.h, &n, kZmxProgressCallback, &progress);
    // A failure while Ctrl-C is pending is taken as the stop, and Finish then gives the cancel
    // code.
    if (ZmxCode(r) != 0 && !c.cancelled()) return Finish(c, CameraFailure(c, "playback", r));
    if (!c.cancelled()) c.out() << "played file " << asked << "\n";
    return Finish(c, kExitOk);
}

int CmdRecord(Ctx& c) {
    // false, since record takes no --memory.
    if (int code = Open(c, false)) return code;
    Transfer t;
    t.ctx = &c;
    ZmxProgress progress = MakeProgress(&t);
    c.err() << "recording (Ctrl-C stops)\n";
    const uint32_t r = c.api.ZmxRecord(c.h, kZmxProgressCallback, &progress);
    if (ZmxCode(r) != 0 && !c.cancelled()) return Finish(c, CameraFailure(c, "recording", r));
    uint16_t total = 0;
    // The file count is only a note; failing to read it leaves the exit code at success.
    if (!c.cancelled() && ZmxCode(c.api.ZmxGetTotalFile(c.h, &total)) == 0)
        c.out() << "recorded; the memory holds " << total << " files\n";
    return Finish(c, kExitOk);
}

int CmdFormat(Ctx& c) {
    // --yes is required before anything touches the camera.
    if (!c.p.has("yes")) return Usage(c, "formatting erases every file of the memory; add --yes to go ahead");
    if (int code = Open(c, true)) return code;
    const uint32_t r = c.api.ZmxFormatMemory(c.h);
    if (ZmxCode(r) != 0) return Finish(c, CameraFailure(c, "formatting", r));
    c.out() << "formatted\n";
    return Finish(c, kExitOk);
}

// ---------------------------------------------------------------------------
// clock

bool ParseDateTime(const std::string& s, ZmxDateTime* d) {
    int y, mo, da, h, mi, se;
    char tail;
    // The trailing %c matches only when something follows the seconds, so exactly 6 conversions
    // means the text ends there; a trailing "x" makes 7 and fails.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &da, &h, &mi, &se, &tail) != 6) return false;
    // The day is only checked against 1 to 31; a date the camera does not take comes back as its
    // refusal, which CmdClock reports.
    if (y < 1900 || mo < 1 || mo > 12 || da < 1 || da > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 ||
        se > 59)
        return false;
    *d = ZmxDateTime{};
    // Stored the way DateText reads it back: years since 1900 and months from 0.
    d->Year = y - 1900;
    d->Month = mo - 1;
    d->Day = da;
    d->Hour = h;
    d->Minute = mi;
    d->Second = se;
    return true;
}

int CmdClock(Ctx& c) {
    ZmxDateTime d{};
    const bool setNow = c.p.has("set-now");
    const bool set = c.p.has("set");
    // Both setting options together are a usage error, found before the camera is opened.
    if (setNow && set) return Usage(c, "give --set-now or --set, not both");
    if (set && !ParseDateTime(c.p.get("set"), &d))
        return Usage(c, "'" + c.p.get("set") + "' is not a date \"YYYY-MM-DD HH:MM:SS\"");
    // false, since clock takes no --memory.
    if (int code = Open(c, false)) return code;
    if (setNow) {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        // localtime_r is the POSIX form that fills the caller's tm.
        localtime_r(&now, &tm);
        // tm_sec may be 60 for a leap second, which is clamped to 59.
        d.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
        d.Minute = tm.tm_min;
        d.Hour = tm.tm_hour;
        d.Day = tm.tm_mday;
        d.Month = tm.tm_mon;
        d.Year = tm.tm_year;
    }
    if (setNow || set) {
        // The wanted text is made before the call, since d is passed by address.
        const std::string wanted = DateText(d);
        const uint32_t r = c.api.ZmxSetClock(c.h, &d);
        // The camera refusing the date is a usage error, not a camera failure.
        if (ZmxCode(r) == 0xFF4A) {
            c.err() << "zmx: the camera does not take the date " << wanted << " (" << ResultText(r) << ")\n";
            return Finish(c, kExitUsage);
        }
        if (ZmxCode(r) != 0) return Finish(c, CameraFailure(c, "cannot set the clock", r));
    }
    // The clock is read back after any setting, so the printed time is the camera's own.
    ZmxDateTime now{};
    const uint32_t r = c.api.ZmxGetClock(c.h, &now);
    if (ZmxCode(r) != 0) return Finish(c, CameraFailure(c, "cannot read the clock", r));
    c.out() << DateText(now) << "\n";
    return Finish(c, kExitOk);
}

// ---------------------------------------------------------------------------
// thumbs

int CmdThumbs(Ctx& c) {
    Selection sel;
    std::string error;
    if (!ParseSelection(c.p.args, &sel, &error)) return Usage(c, error);
    // -o is required by this command.
    if (!c.p.has("output")) return Usage(c, "give the folder for the pictures with -o DIR");
    const std::string dir = c.p.get("output");
    if (!PrepareOutputFolder(c, dir)) return kExitUsage;
    std::vector<uint16_t> numbers;
    uint16_t total = 0;
    if (int code = OpenAndSelect(c, sel, "thumbs", &numbers, &total)) return code;
    size_t failures = 0;
    for (uint16_t n : numbers) {
        if (c.cancelled()) break;
        char name[kZmxFileNameSize + 2] = {};
        ZmxReceiveRecord rec{};
        rec.FileNumber = n;
        rec.Name = name;
        Transfer t;
        t.ctx = &c;
        ZmxProgress progress = MakeProgress(&t);
        const uint32_t r = c.api.ZmxReceiveThumbnailData(c.h, &rec, kZmxProgressCallback, &progress);
        if (ZmxCode(r) != 0) {
            // A failed transfer may still leave a block, which is freed.
            if (rec.Data) ZqMemFree(rec.Data);
            if (c.cancelled()) break;
            c.err() << "zmx: thumbnail of file " << n << ": " << ResultText(r) << "\n";
            // Any result that is not a refusal ends the run with the camera exit code.
            if (!IsRefusal(r)) return Finish(c, kExitCamera);
            ++failures;
            continue;
        }
        ZqMem dib = nullptr;
        // Converted with the session's family byte; rec.Data is freed right after, whatever the
        // answer.
        const uint16_t conv = c.images.ThumbnailToDib(c.identity[0], rec.Data, &dib);
        ZqMemFree(rec.Data);
        std::string png;
        bool ok = conv == 0 && dib;
        if (ok) {
            ok = DibToPng(ZqMemLock(dib), ZqMemSize(dib), &png);
            ZqMemUnlock(dib);
        }
        // dib is freed whether the PNG conversion worked or not.
        if (dib) ZqMemFree(dib);
        if (!ok) {
            c.err() << "zmx: thumbnail of file " << n << " cannot be converted (answer " << conv << ")\n";
            ++failures;
            continue;
        }
        std::string base = SafeFileName(name, n, rec.FileType);
        const size_t dot = base.rfind('.');
        // Drops the extension before .png is added; a dot at position 0 is kept.
        if (dot != std::string::npos && dot > 0) base.resize(dot);
        std::string stored;
        if (!StoreBytes(dir, base + ".png", png.data(), png.size(), &stored, &error)) {
            c.err() << "zmx: " << error << "\n";
            ++failures;
            continue;
        }
        c.out() << "thumbnail " << n << " -> " << (fs::path(dir) / stored).string() << "\n";
    }
    return Finish(c, failures ? kExitSomeFiles : kExitOk);
}

// ---------------------------------------------------------------------------
// ext

int CmdExt(Ctx& c) {
    // The argument checks and, for get, the output folder and the image library all come before
    // Open.
    const std::string& what = c.p.args[0];
    if (what == "drives") {
        if (c.p.args.size() != 1) return Usage(c, "ext drives takes no path");
    } else if (what == "ls" || what == "get") {
        if (c.p.args.size() != 2) return Usage(c, "ext " + what + " takes one path");
        if (c.p.args[1].size() > 129) return Usage(c, "a path on the camera's drive has at most 129 characters");
        if (c.p.args[1].find('/') == std::string::npos)
            return Usage(c, "a path on the camera's drive contains '/' (for example /DCIM)");
    } else {
        return Usage(c, "give drives, ls PATH or get PATH");
    }
    std::string dir;
    if (what == "get") {
        dir = c.p.get("output", ".");
        std::string error;
        std::error_code ec;
        if (!fs::exists(dir, ec)) fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec) || !FolderWritable(dir, &error)) {
            c.err() << "zmx: cannot write into " << dir << "\n";
            return kExitUsage;
        }
        if (!NeedsImages(c)) return kExitCamera;
    }
    if (int code = Open(c, false)) return code;

    if (what == "drives") {
        uint16_t count = 0;
        ZqMem list = nullptr;
        const uint32_t r = c.api.ZmxExtDriveList(c.h, &count, &list);
        if (ZmxCode(r) != 0) return Finish(c, CameraFailure(c, "cannot list the camera's drives", r));
        const auto* p = static_cast<const uint8_t*>(list ? ZqMemLock(list) : nullptr);
        // Entries are 16 bytes each, and the count is capped by what the block holds: count 5 in a
        // 48-byte block lists 3.
        const size_t entries = p ? std::min<size_t>(count, ZqMemSize(list) / 16) : 0;
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = p + i * 16;
            // Each entry holds two little-endian 16-bit values, then a name of up to 12 bytes from
            // offset 4 that need not be terminated.
            const uint16_t first = static_cast<uint16_t>(e[0] | e[1] << 8);
            const uint16_t second = static_cast<uint16_t>(e[2] | e[3] << 8);
            const std::string name(reinterpret_cast<const char*>(e + 4), strnlen(reinterpret_cast<const char*>(e + 4), 12));
            uint32_t capacity = 0, freeSpace = 0;
            // Capacity and free space are asked per drive by its index; a failing query shows "-".
            const bool cap = ZmxCode(c.api.ZmxExtDriveCapacity(c.h, static_cast<uint16_t>(i), &capacity)) == 0;
            const bool fr = ZmxCode(c.api.ZmxExtDriveFree(c.h, static_cast<uint16_t>(i), &freeSpace)) == 0;
            c.out() << i << "  " << name << "  (" << first << ", " << second << ")  capacity "
                    << (cap ? std::to_string(capacity) : "-") << "  free " << (fr ? std::to_string(freeSpace) : "-")
                    << "\n";
        }
        if (list) {
            ZqMemUnlock(list);
            ZqMemFree(list);
        }
        return Finish(c, kExitOk);
    }
    if (what == "ls") {
        uint16_t count = 0;
        ZqMem list = nullptr;
        const uint32_t r = c.api.ZmxExtDirectoryFileList(c.h, c.p.args[1].c_str(), &count, &list);
        if (ZmxCode(r) != 0) return Finish(c, CameraFailure(c, "cannot list " + c.p.args[1], r));
        const auto* p = static_cast<const ZmxExtFileInfo*>(list ? ZqMemLock(list) : nullptr);
        // Same cap as for drives, counted in ZmxExtFileInfo records.
        const size_t entries = p ? std::min<size_t>(count, ZqMemSize(list) / sizeof(ZmxExtFileInfo)) : 0;
        for (size_t i = 0; i < entries; ++i) {
            const ZmxExtFileInfo& f = p[i];
            ZmxDateTime d{};
            d.Second = f.Second, d.Minute = f.Minute, d.Hour = f.Hour, d.Day = f.Day, d.Month = f.Month,
            d.Year = f.Year;
            char line[128];
            const std::string name(f.Name, strnlen(f.Name, sizeof f.Name));
            std::snprintf(line, sizeof line, "%-12s  %10s  %s\n", name.c_str(),
                          (f.Attribute & 0x10) ? "<DIR>" : std::to_string(f.Size).c_str(), DateText(d).c_str());
            c.out() << line;
        }
        if (list) {
            ZqMemUnlock(list);
            ZqMemFree(list);
        }
        return Finish(c, kExitOk);
    }
    char path[kZmxExtReceivePathSize] = {};
    // snprintf cuts the path to the buffer and terminates it.
    std::snprintf(path, sizeof path, "%s", c.p.args[1].c_str());
    ZmxExtReceiveRecord rec{};
    rec.Path = path;
    auto bar = MakeBar(c);
    // The checks above ensure a '/', so base is the text after the last one; a path ending in '/'
    // gives an empty base.
    const std::string base = c.p.args[1].substr(c.p.args[1].rfind('/') + 1);
    Transfer t;
    t.ctx = &c;
    t.bar = bar.get();
    t.fallbackName = base;
    t.size = &rec.DataSize;
    t.index = 1;
    t.count = 1;
    ZmxProgress progress = MakeProgress(&t);
    const uint32_t r = c.api.ZmxExtReceiveFile(c.h, &rec, kZmxProgressCallback, &progress);
    bar->End();
    if (ZmxCode(r) != 0) {
        if (rec.Data) ZqMemFree(rec.Data);
        // A failed copy while Ctrl-C is pending ends with kExitCancelled and no failure message.
        if (c.cancelled()) return Finish(c, kExitCancelled);
        return Finish(c, CameraFailure(c, "cannot copy " + c.p.args[1], r));
    }
    // SafeFileName gets number 0 and type 0 here; the file is checked and reported under the free
    // name, as in get.
    const std::string safe = SafeFileName(base, 0, 0);
    const std::string stored = FreeName(dir, safe);
    const std::string target = (fs::path(dir) / safe).string();
    const uint16_t answer = c.images.StoreAsPath(rec.Data, rec.DataSize, target.c_str());
    std::string checkError;
    bool whole = false;
    if (answer == 0) {
        whole = StoredWhole((fs::path(dir) / stored).string(), rec.Data ? ZqMemLock(rec.Data) : nullptr,
                            rec.DataSize, &checkError);
        if (rec.Data) ZqMemUnlock(rec.Data);
    }
    if (rec.Data) ZqMemFree(rec.Data);
    if (answer != 0) {
        c.err() << "zmx: " << c.p.args[1] << ": " << StoreAnswerText(answer) << "\n";
        return Finish(c, kExitSomeFiles);
    }
    if (!whole) {
        c.err() << "zmx: " << c.p.args[1] << ": " << checkError << "\n";
        return Finish(c, kExitSomeFiles);
    }
    c.out() << "copied " << c.p.args[1] << " -> " << (fs::path(dir) / stored).string() << "\n";
    return Finish(c, kExitOk);
}

// ---------------------------------------------------------------------------
// Command table and help

const std::vector<CommandDef>& Commands() {
    // Built once on first use; this order is the order help lists the commands in, and RunZmx
    // checks each command's argument limits before running it.
    static const std::vector<CommandDef> kCommands = {
        {"info", "info [--memory internal|card] [--json]", "model, identity, memory, file count, space, clock and owner",
         "Shows the connected camera: model and type code, identity bytes, current memory,\n"
         "number of files, capacity and free space in bytes, the camera's clock and owner text.\n",
         {{"json", 0, false}, {"memory", 0, true}}, 0, 0, CmdInfo},
        {"ls", "ls [--memory internal|card] [--json]", "list the files of the camera's memory",
         "Lists number, name, kind, size, date, protection and memo of every file.\n"
         "Values the camera model does not keep show as '-' (null in JSON).\n",
         {{"memory", 0, true}, {"json", 0, false}}, 0, 0, CmdLs},
        {"get", "get all|N|N-M|N,M,... [-o DIR] [--new] [--erase] [--memory internal|card]",
         "copy files from the camera into a folder",
         "Copies the selected files into DIR (default: the current folder; created when\n"
         "missing) under the camera's names. An existing file is never overwritten: the\n"
         "copy takes the next free name NAME-1.EXT, NAME-2.EXT ... Each file is written to\n"
         "a temporary file first and gets its name only once complete.\n"
         "  -o, --output DIR  destination folder\n"
         "  --new             skip files already in DIR under the same name and size\n"
         "  --erase           erase the copied files from the camera afterwards, highest\n"
         "                    number first; only when every selected file was copied\n"
         "  --memory M        internal or card (ZM-50, ZM-70)\n",
         {{"output", 'o', true}, {"erase", 0, false}, {"new", 0, false}, {"memory", 0, true}}, 1, SIZE_MAX,
         CmdGet},
        {"put", "put FILE... [--memory internal|card]", "send files into the camera",
         "Sends pictures (.jpg, .tif), sounds (.wav), pictures with sound (.kja, .kta) and\n"
         "movies (.avi) into the camera, which checks that its model can store each one.\n",
         {{"memory", 0, true}}, 1, SIZE_MAX, CmdPut},
        {"rm", "rm N|N-M|N,M,... [--memory internal|card]", "erase files from the camera",
         "Erases the selected files, highest number first.\n", {{"memory", 0, true}}, 1, SIZE_MAX, CmdRm},
        {"memo", "memo N [TEXT] [--memory internal|card]", "show or write the memo of a file",
         "Without TEXT shows the memo of file N; with TEXT (at most 256 characters) writes it.\n",
         {{"memory", 0, true}}, 1, 2, CmdMemo},
        {"protect", "protect N on|off [--memory internal|card]", "protect a file against erasing, or not",
         "Sets or clears the protection of file N.\n", {{"memory", 0, true}}, 2, 2, CmdProtect},
        {"clock", "clock [--set-now | --set \"YYYY-MM-DD HH:MM:SS\"]", "show or set the camera's clock",
         "Shows the camera's clock; --set-now sets it to this computer's local time,\n"
         "--set to the given time.\n",
         {{"set-now", 0, false}, {"set", 0, true}}, 0, 0, CmdClock},
        {"play", "play N [--memory internal|card]", "play a file back on the camera",
         "Plays file N on the camera (ZM-2, ZM-70). Ctrl-C stops the playback.\n", {{"memory", 0, true}}, 1, 1,
         CmdPlay},
        {"record", "record", "make the camera take a picture",
         "Makes the camera record (ZM-70). Ctrl-C stops the recording.\n", {}, 0, 0, CmdRecord},
        {"format", "format --yes [--memory internal|card]", "erase every file of a memory",
         "Formats the camera's current memory (or the one given). Needs --yes.\n",
         {{"yes", 0, false}, {"memory", 0, true}}, 0, 0, CmdFormat},
        {"thumbs", "thumbs all|N|N-M|N,M,... -o DIR [--memory internal|card]", "save thumbnails as PNG",
         "Saves the thumbnails of the selected files as NAME.png in DIR (not on the ZM-1).\n",
         {{"output", 'o', true}, {"memory", 0, true}}, 1, SIZE_MAX, CmdThumbs},
        {"ext", "ext drives | ext ls PATH | ext get PATH [-o DIR]", "the camera's drives by path (ZM-70)",
         "drives     lists the camera's drives with capacity and free space\n"
         "ls PATH    lists a folder of a drive, e.g. /DCIM\n"
         "get PATH   copies a file by path into DIR (default: the current folder)\n",
         {{"output", 'o', true}}, 1, 2, CmdExt},
    };
    return kCommands;
}

void ToolHelp(std::ostream& o) {
    o << "usage: zmx [connection options] COMMAND [options] [arguments]\n\n"
         "Copies pictures, sounds and movies from a ZM-1, ZM-2, ZM-50 or ZM-70 camera and\n"
         "works with the files in it. The camera is shared with the other programs of the\n"
         "suite through the camera server zmxhost.\n\nCommands:\n";
    for (const CommandDef& d : Commands()) {
        std::string n = std::string("  ") + d.name;
        // resize pads each line start to 12 columns, the two leading spaces included, and cuts a
        // longer name.
        n.resize(12, ' ');
        o << n << d.summary << "\n";
    }
    o << "\n" << kGlobalHelp << "\n" << kExitHelp << "\nzmx COMMAND --help shows the options of a command.\n";
}

void CommandHelp(std::ostream& o, const CommandDef& d) {
    // Command help repeats the global options and exit codes after the command's own details.
    o << "usage: zmx [connection options] " << d.usage << "\n\n" << d.summary << ".\n\n" << d.details << "\n"
      << kGlobalHelp << "\n" << kExitHelp;
}

const OptionDef* FindOption(const std::vector<OptionDef>& defs, const std::string& longName, char shortName) {
    // An empty long name never matches, so a short option such as -o is found by its letter only.
    for (const OptionDef& o : defs)
        if ((!longName.empty() && longName == o.name) || (shortName && shortName == o.shortName)) return &o;
    return nullptr;
}

// Splits the command line. Options may stand before or after the command;
// "--" ends them. Returns false and a message.
bool ParseArgs(const std::vector<std::string>& args, Parsed* p, const CommandDef** def, std::string* error) {
    *def = nullptr;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
            continue;
        }
        // A word counts as the command or an argument after "--", when it is a lone "-" or does
        // not start with '-', or when it looks like a negative number such as -5.
        if (optionsEnd || a.size() < 2 || a[0] != '-' || (std::isdigit(static_cast<unsigned char>(a[1])))) {
            // The first such word is the command and must name one in the table; later ones are
            // arguments.
            if (p->command.empty()) {
                p->command = a;
                for (const CommandDef& d : Commands())
                    if (a == d.name) *def = &d;
                if (!*def) {
                    *error = "unknown command '" + a + "' (zmx --help lists them)";
                    return false;
                }
            } else {
                p->args.push_back(a);
            }
            continue;
        }
        std::string name;
        char shortName = 0;
        std::string value;
        bool hasValue = false;
        // "--name=value" carries its value inline; "-oDIR" does the same for a short option.
        if (a[1] == '-') {
            name = a.substr(2);
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                hasValue = true;
            }
        } else {
            shortName = a[1];
            if (a.size() > 2) {
                value = a.substr(2);
                hasValue = true;
            }
        }
        // Global options are found first, command options only once the command is known, so a
        // command's own option placed before the command is unknown.
        const OptionDef* o = FindOption(kGlobalOptions, name, shortName);
        if (!o && *def) o = FindOption((*def)->options, name, shortName);
        if (!o) {
            *error = "unknown option " + a;
            return false;
        }
        // A value option without an inline value takes the next word, even one starting with '-'.
        if (o->takesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                *error = "option --" + std::string(o->name) + " needs a value";
                return false;
            }
            value = args[++i];
        } else if (!o->takesValue && hasValue) {
            *error = "option --" + std::string(o->name) + " takes no value";
            return false;
        }
        if (std::string(o->name) == "help") p->help = true;
        // Flags are stored as "1"; a repeated option overwrites the earlier value.
        p->options[o->name] = o->takesValue ? value : "1";
    }
    return true;
}

}  // namespace

int RunZmx(const std::vector<std::string>& args, CliEnv& env) {
    Parsed p;
    const CommandDef* def = nullptr;
    std::string error;
    if (!ParseArgs(args, &p, &def, &error)) {
        *env.err << "zmx: " << error << "\n";
        // def is set only when the command was found before the error, as with an unknown option
        // after it.
        if (def) *env.err << "usage: zmx " << def->usage << "\n";
        return kExitUsage;
    }
    // --version without a command prints kVersion; with a command it is ignored and the command
    // runs.
    if (p.has("version") && !def) {
        *env.out << kVersion << "\n";
        return kExitOk;
    }
    if (!def) {
        if (p.help) {
            ToolHelp(*env.out);
            return kExitOk;
        }
        // Neither a command nor --help prints the tool help to the error stream as a usage error.
        ToolHelp(*env.err);
        return kExitUsage;
    }
    if (p.help) {
        CommandHelp(*env.out, *def);
        return kExitOk;
    }
    // Filled in member order: environment, command, parsed line, unbound libraries, no session,
    // closed, and zero codes and identity.
    Ctx c{env, *def, std::move(p), {}, {}, nullptr, false, 0, {}, 0, 0};
    // The argument count is checked against the table before the command runs, so commands may
    // index up to minArgs without checking.
    if (c.p.args.size() < def->minArgs) return Usage(c, "missing arguments");
    if (c.p.args.size() > def->maxArgs) return Usage(c, "too many arguments");
    return def->run(c);
}

}  // namespace zq::zmxcli
