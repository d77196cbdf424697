/*
 * The shared steps behind the zmx commands. They check the connection options, turn the settings
 * file and command line into port, model and speed, open a camera session with an optional memory
 * choice, and close it again through Finish, which puts the memory back and reports cancellation.
 * Commands call Open or OpenAndSelect first, then work through c.session and c.api, and end with
 * Finish whatever the outcome. The file also formats error lines and JSON records, stamps files
 * with camera dates, and routes transfer progress events to a progress bar.
 */
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"
#include "platform/runtime.h"
#include "platform/serial.h"
#include "zmxcli/memo_text.h"
#include "settings/connection.h"

namespace zq::zmxcli {
namespace fs = std::filesystem;
namespace st = zq::settings;
using camjob::FolderWritable;

// Prints the message and the command's usage line from c.def, and returns kExitUsage so a caller
// can write `return Usage(...)`.
int Usage(Ctx& c, const std::string& message) {
    c.err() << "zmx " << c.def.name << ": " << message << "\n"
            << "usage: zmx " << c.def.usage << "\n(zmx " << c.def.name << " --help for more)\n";
    return kExitUsage;
}

// Returns kExitCamera so a caller can report the camera result and exit in one statement.
int CameraFailure(Ctx& c, const std::string& what, uint32_t result) {
    c.err() << "zmx: " << what << ": " << Words(result) << "\n";
    return kExitCamera;
}

// Camera date fields use the struct tm offsets: Year counts from 1900 and Month from 0. For
// example, Year 124, Month 2, Day 5 prints as "2024-03-05".
std::string DateText(const ZmxDateTime& d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year + 1900, d.Month + 1, d.Day, d.Hour,
                  d.Minute, d.Second);
    return buf;
}

// The fields go into tm unchanged because they already use its offsets; tm_isdst -1 lets mktime
// decide daylight time from the local zone. The time is read as local time, and mktime normalises
// overflowing days, so 31 February becomes early March.
bool StampWithCameraDate(const std::string& path, const ZmxDateTime& d) {
    std::tm tm{};
    tm.tm_year = d.Year;
    tm.tm_mon = d.Month;
    tm.tm_mday = d.Day;
    tm.tm_hour = d.Hour;
    tm.tm_min = d.Minute;
    tm.tm_sec = d.Second;
    tm.tm_isdst = -1;
    // Years before 1970 and months or days out of range are refused before mktime is called.
    if (d.Year < 70 || d.Month < 0 || d.Month > 11 || d.Day < 1 || d.Day > 31) return false;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    std::error_code ec;
    // The error_code overload keeps a file system failure from throwing; it becomes a false
    // return.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)), ec);
    return !ec;
}

// Each absent value becomes JSON null: number 0, an empty name or path, and size kNoSize. The
// result is always a string. For example, (3, "A.JPG", kNoSize, "", r) gives {"number": 3, "name":
// "A.JPG", "size": null, "path": null, "result": ...}.
std::string JsonFileObject(uint16_t number, const std::string& name, uint64_t size, const std::string& path,
                           const std::string& result) {
    return "{\"number\": " + (number == 0 ? std::string("null") : std::to_string(number)) +
           ", \"name\": " + (name.empty() ? "null" : JsonString(name)) +
           ", \"size\": " + (size == kNoSize ? std::string("null") : std::to_string(size)) +
           ", \"path\": " + (path.empty() ? "null" : JsonString(path)) + ", \"result\": " + JsonString(result) + "}";
}

std::string JsonString(const std::string& s) {
    std::string o = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        const unsigned char u = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default:
            if (u >= 0x80) {
                // UTF-8 text goes out as it is; a byte that starts no UTF-8
                // sequence is taken for the Latin-1 character it names.
                if (const size_t n = Utf8SequenceLength(s, i)) {
                    o.append(s, i, n);
                    // The loop's own ++i steps past the last byte of the sequence, so only n - 1
                    // is added here.
                    i += n - 1;
                    break;
                }
            }
            if (u < 0x20 || u >= 0x80) {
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

namespace {

// Needs at least one character at or after from, so "COM" checked from 3 is false, as is "COM5x".
bool AllDigits(const std::string& s, size_t from) {
    if (s.size() <= from) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Compares byte by byte after tolower, so strings of different lengths never match.
bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The command line's connection values are checked whole: the settings
// file's lenient reading (leading digits) would turn COM5x into COM5.
bool CheckConnectionOptions(Ctx& c) {
    // Only the digit form is checked here; a number outside the listed speeds, such as 1200,
    // passes this test.
    if (c.p.has("speed") && !AllDigits(c.p.get("speed"), 0)) {
        c.err() << "zmx: --speed '" << c.p.get("speed")
                << "' is not a speed: give 2400, 4800, 9600, 19200, 38400, 57600 or 115200\n";
        return false;
    }
    if (c.p.has("port")) {
        const std::string port = c.p.get("port");
        // Any case of "COM" followed only by digits counts, so "com12" passes and "COM" alone does
        // not.
        const bool com = port.size() > 3 && EqualsNoCase(port.substr(0, 3), "COM") && AllDigits(port, 3);
        // Anything containing '/' is taken for a device path here; Open checks later that the
        // device exists.
        if (!com && !EqualsNoCase(port, "USB") && port.find('/') == std::string::npos) {
            c.err() << "zmx: --port '" << port << "' is not a port: give COMn, USB or a device path\n";
            return false;
        }
    }
    return true;
}

// The settings file: --settings names a regular file or is refused (a FIFO
// would block the reading); without it the default file, and without that
// a port on the command line.
bool SettingsFile(Ctx& c, std::string* path) {
    std::error_code ec;
    if (c.p.has("settings")) {
        *path = c.p.get("settings");
        // The error code is ignored on purpose: a status that cannot be read counts as not
        // existing and gets the "does not exist" message.
        const fs::file_status status = fs::status(*path, ec);
        if (!fs::exists(status)) {
            c.err() << "zmx: the settings file " << *path << " does not exist\n";
            return false;
        }
        if (!fs::is_regular_file(status)) {
            c.err() << "zmx: the settings file " << *path << " is not a regular file\n";
            return false;
        }
        return true;
    }
    *path = c.env.settingsPath();
    const fs::file_status status = fs::status(*path, ec);
    // A missing default file is accepted when --port is given; the default path is still returned.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        c.err() << "zmx: the settings file " << *path << " is not a regular file\n";
        return false;
    }
    if (!fs::exists(status) && !c.p.has("port")) {
        c.err() << "zmx: no port configured: there is no settings file (" << *path
                << ").\nGive --port, or find the camera with 'zmx ports' or 'zmx detect --save'.\n";
        return false;
    }
    return true;
}

// Why the runtime folder cannot be used, or empty.
std::string RuntimeFolderProblem() {
    std::string dir, why;
    if (zq::platform::RuntimeDir(&dir, &why)) return {};
    // Gives a general message when RuntimeDir fails without saying why.
    return why.empty() ? "the runtime folder cannot be used" : why;
}

// The server holds the camera on another port: which one, from its status.
std::string ServerPortText(Ctx& c) {
    ServerControl control;
    std::string error;
    if (!c.env.bindServer || !c.env.bindServer(&control, &error) || !control.status) return {};
    // A zero-filled buffer keeps the text terminated; a nonzero return from status means no usable
    // answer.
    char text[1024] = {};
    if (control.status(text, sizeof text) != 0) return {};
    const std::string state = text;
    // The search looks for "port=" after a newline, so a match on the first line is not taken. The
    // value runs to the next newline and gets "COM" in front, so "...\nport=4\n" gives "COM4".
    const size_t at = state.find("\nport=");
    if (at == std::string::npos) return {};
    const size_t end = state.find('\n', at + 6);
    return "COM" + state.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

// The checks run in a fixed order: port in use, camera mode, server unreachable because of the
// runtime folder, the server-busy code, and then a general message.
void ReportOpenFailure(Ctx& c, const camjob::OpenOutcome& o) {
    const bool direct = c.p.has("direct");
    const std::string port = c.portLabel;
    const uint16_t code = Code(o.result);
    const std::string advice = st::PortPermissionAdvice(port);
    if (o.failure == camjob::OpenFailure::PortInUse) {
        const std::string device = zq::platform::ComPortDevicePath(c.portNumber);
        // The programs holding the port are looked up only when its number maps to a device path.
        const std::string holders = device.empty() ? std::string() : st::ProgramsHolding(device);
        c.err() << "zmx: " << port << " is in use by " << (holders.empty() ? "another program" : holders)
                << "; quit it and try again (" << Words(o.result) << ")\n";
        return;
    }
    if (o.failure == camjob::OpenFailure::State) {
        c.err() << "zmx: cannot bring the camera on " << port << " into its PC mode: " << Words(o.result) << "\n";
        return;
    }
    if (code == camjob::result::kServerUnreachable) {
        const std::string runtime = RuntimeFolderProblem();
        if (!runtime.empty()) {
            c.err() << "zmx: the camera server cannot start: " << runtime << "\n";
            return;
        }
    }
    // This applies only when going through the server and when no permission advice exists for the
    // port.
    if (!direct && code == 0xFF9B && advice.empty()) {
        // The server holds one camera session; while it serves a long
        // request it cannot tell which port, and the hint has to do.
        const std::string other = ServerPortText(c);
        // The busy message names the other port only when it differs from ours; an unknown or
        // equal port gets the general hint instead.
        if (!other.empty() && !EqualsNoCase(other, "COM" + std::to_string(c.portNumber))) {
            c.err() << "zmx: the camera server is busy with the camera on " << other
                    << "; stop the programs that use it, or 'zmx server stop' (" << Words(o.result) << ")\n";
            return;
        }
        c.err() << "zmx: cannot connect to the camera on " << port << ": " << Words(o.result)
                << "\nThe camera server may be busy with the camera on another port: 'zmx server status' tells "
                   "which, 'zmx server stop' ends it.\n";
        return;
    }
    c.err() << "zmx: cannot connect to the camera on " << port << ": " << Words(o.result) << "\n";
    // Permission advice comes before the system's last port error text, and that error text is
    // shown only for direct connections.
    if (!advice.empty()) {
        c.err() << advice << "\n";
    } else if (direct) {
        const std::string why = zq::platform::LastPortErrorText();
        if (!why.empty()) c.err() << "(" << why << ")\n";
    }
}

}  // namespace

// An optional "ZM" prefix in any case and an optional hyphen come before exactly 1, 2, 50 or 70.
// For example, "zm50", "ZM-50" and "50" all give "ZM-50", while "ZM-5" gives an empty string.
std::string CanonicalModelName(const std::string& text) {
    std::string digits;
    size_t i = 0;
    if (text.size() >= 2 && EqualsNoCase(text.substr(0, 2), "ZM")) {
        i = 2;
        if (i < text.size() && text[i] == '-') ++i;
    }
    digits = text.substr(i);
    for (const char* m : {"1", "2", "50", "70"})
        if (digits == m) return std::string("ZM-") + m;
    return {};
}

std::string MemorySuffix(const Ctx& c) {
    // Empty unless Open recorded a memory name, so single-memory cameras get no suffix.
    return c.memoryName.empty() ? std::string() : " in the " + c.memoryName + " memory";
}

int Open(Ctx& c, bool memoryOption) {
    // The option syntax is checked before any settings are read; then command line values override
    // the loaded settings.
    if (!CheckConnectionOptions(c)) return kExitUsage;
    std::string path;
    if (!SettingsFile(c, &path)) return kExitUsage;
    st::ConnectionSettings s = st::LoadConnectionSettings(path);
    // An unknown name goes on to the start-up check, which names the models.
    if (c.p.has("camera")) {
        const std::string model = CanonicalModelName(c.p.get("camera"));
        s.DcType = model.empty() ? c.p.get("camera") : model;
    }
    if (c.p.has("speed")) s.Speed = c.p.get("speed");
    if (c.p.has("port")) s.Port = c.p.get("port");
    // The label keeps the text the user gave, such as a device path, for messages, even after
    // s.Port becomes a COM name.
    c.portLabel = s.Port;
    if (s.Port.find('/') != std::string::npos) {
        // The problem is computed here but reported only after the existence check, so a missing
        // device gets its own message.
        const std::string problem = st::TerminalDeviceProblem(s.Port);
        std::error_code ec;
        if (!fs::exists(s.Port, ec)) {
            c.err() << "zmx: no device " << s.Port << "\n";
            return kExitUsage;
        }
        if (!problem.empty()) {
            c.err() << "zmx: " << s.Port << " " << problem << "\n";
            return kExitUsage;
        }
        std::string why;
        bool entered = false;
        const std::string com = st::ComNameForDevice(s.Port, &why, &entered);
        if (com.empty()) {
            c.err() << "zmx: cannot give " << s.Port << " a COM number in the port directory: " << why << "\n";
            return kExitUsage;
        }
        // "COM7".substr(3) gives 7. This is recorded only when a new directory entry was made, so
        // dropEntry removes only entries created here.
        if (entered) c.enteredCom = std::stoi(com.substr(3));
        s.Port = com;
    }
    // Every failure return from here until the open succeeds calls this, so a COM entry made for a
    // failed open does not stay behind.
    auto dropEntry = [&c] {
        if (c.enteredCom) zq::platform::UnregisterComPort(c.enteredCom);
        c.enteredCom = 0;
    };
    st::ConnectionParams params;
    const st::ConnectionError e = st::ResolveConnectionParams(s, &params);
    if (e != st::ConnectionError::None) {
        dropEntry();
        c.err() << "zmx: " << st::ConnectionErrorMessage(e, st::SettingsProgram::Fetch) << "\n";
        return kExitUsage;
    }
    const std::optional<camjob::Model> model = camjob::Model::FromTypeCode(params.ModelCode);
    const bool twoMemories = model && model->hasTwoMemories();
    std::string memory;
    // Memory options are accepted only from commands that pass memoryOption, and only on models
    // known to have two memories.
    if (memoryOption && c.p.has("memory")) {
        memory = c.p.get("memory");
        if (memory != "internal" && memory != "card") {
            dropEntry();
            return Usage(c, "--memory takes internal or card");
        }
        if (!twoMemories) {
            dropEntry();
            c.err() << "zmx: not on this camera model: only the ZM-50 and the ZM-70 have a card besides the "
                       "internal memory\n";
            return kExitCamera;
        }
    }
    // Commands that set memoryRequired must say which memory to use when the model has two.
    if (c.memoryRequired && twoMemories && memory.empty()) {
        dropEntry();
        return Usage(c, "this camera has two memories: say which with --memory internal or --memory card");
    }

    // The hook runs only when the model code is known; a nonzero return aborts with that exit
    // code.
    if (c.beforeOpen && model) {
        if (const int code = c.beforeOpen(*model)) {
            dropEntry();
            return code;
        }
    }

    std::string error;
    if (!c.env.bindZmx(c.p.has("direct"), &c.api, &error)) {
        dropEntry();
        c.err() << "zmx: " << error << "\n";
        return kExitCamera;
    }
    const camjob::ConnectionRequest request{params.ModelCode, params.PortNumber, params.SpeedCode,
                                                 params.UsbFlag != 0};
    c.portNumber = params.PortNumber;
    if (c.env.connectingLine)
        c.err() << "connecting to " << s.DcType << " on " << c.portLabel << " ...\n" << std::flush;
    c.session = std::make_unique<camjob::CameraSession>(c.api);
    // The flag is raised only for the duration of the session's Open call.
    if (c.env.opening) *c.env.opening = 1;
    const camjob::OpenOutcome o = c.session->Open(request, camjob::OpenChecks::State);
    if (c.env.opening) *c.env.opening = 0;
    if (!o.ok()) {
        dropEntry();
        // Cancellation is checked first, so a cancelled open never gets a connection error
        // message.
        if (c.cancelled()) return kExitCancelled;
        const std::string runtime = RuntimeFolderProblem();
        if (!runtime.empty()) {
            c.err() << "zmx: cannot reach " << c.portLabel << ": " << runtime << "\n";
            return kExitCamera;
        }
        // Only now: a port directory entry may come and go with a simulator
        // or an adapter, and the open is what tells.
        if (o.failure != camjob::OpenFailure::PortInUse && c.portLabel.find('/') == std::string::npos &&
            zq::platform::ComPortDevicePath(params.PortNumber).empty()) {
            c.err() << "zmx: no such port " << c.portLabel << " (no device has that number; 'zmx ports' lists "
                    << "the ports)\n";
            return kExitUsage;
        }
        ReportOpenFailure(c, o);
        return kExitCamera;
    }
    // After a successful open the COM entry stays, and clearing this stops dropEntry from removing
    // it.
    c.enteredCom = 0;
    if (twoMemories) {
        // The open reports the memory the camera is on.
        const uint16_t current = c.session->currentMemory();
        // The open leaves 1 for the card and anything else for internal memory. memoryBefore is
        // set only when a different memory is requested, so Finish switches back only then.
        c.memoryName = current == 1 ? "card" : "internal";
        if (!memory.empty() && memory != c.memoryName) c.memoryBefore = current;
    }
    if (!memory.empty()) {
        const uint32_t rm = c.session->SetCurrentMemory(memory == "card" ? 1 : 0);
        if (Code(rm) != 0) {
            // Clearing memoryBefore keeps Finish from restoring after a failed switch; the session
            // is closed here before returning.
            c.memoryBefore = -1;
            const int code = CameraFailure(c, "cannot select the " + memory + " memory", rm);
            c.session->Close();
            return code;
        }
        c.memoryName = memory;
    }
    return 0;
}

// Returns true only for a refusal the session recovers from, so the caller can go on with the next
// item. Any other result, or a failed resume, returns false.
bool GoesOn(Ctx& c, uint32_t result) {
    if (!IsRefusal(result)) return false;
    const uint32_t r = c.session->ResumeAfterRefusal(result);
    if (Code(r) == 0) return true;
    c.err() << "zmx: cannot reach the camera again after its error: " << Words(r) << "\n";
    return false;
}

// The memory is restored before closing. A restore failure changes the exit code only when the
// command had otherwise succeeded.
int Finish(Ctx& c, int code) {
    if (c.session && c.session->isOpen()) {
        if (c.memoryBefore >= 0) {
            const uint32_t r = c.session->SetCurrentMemory(static_cast<uint16_t>(c.memoryBefore));
            if (Code(r) != 0 && code == kExitOk) {
                c.err() << "zmx: cannot put the camera back on its " << (c.memoryBefore == 1 ? "card" : "internal")
                        << " memory: " << Words(r) << "\n";
                code = kExitCamera;
            }
        }
        const uint32_t r = c.session->Close();
        // After a failure the close usually fails for the same reason; one
        // message is enough.
        if (Code(r) != 0 && (code == kExitOk || code == kExitSomeFiles) && !c.cancelled()) {
            c.err() << "zmx: closing the camera session: " << Words(r) << "\n";
        }
    }
    // Cancellation replaces every exit code except a usage error.
    if (c.cancelled() && code != kExitUsage) {
        c.err() << "zmx: cancelled\n";
        return kExitCancelled;
    }
    return code;
}

int TotalFiles(Ctx& c, uint16_t* total) {
    const uint32_t r = c.api.ZmxGetTotalFile(c.h(), total);
    // A camera whose current memory is empty may answer "no file".
    if (Code(r) == camjob::result::kCameraNoFile) {
        *total = 0;
        return 0;
    }
    // Returns 0 with *total set, or the exit code from CameraFailure.
    if (Code(r) != 0) return CameraFailure(c, "cannot read the number of files", r);
    return 0;
}

bool NeedsImages(Ctx& c) {
    std::string error;
    if (c.env.bindImages(&c.images, &error)) return true;
    c.err() << "zmx: " << error << "\n";
    return false;
}

// Missing folders are created with their parents. The error code is ignored, because the
// is_directory check catches both a failed creation and an existing non-folder.
bool PrepareOutputFolder(Ctx& c, const std::string& dir) {
    std::error_code ec;
    std::string error;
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

int OpenAndSelect(Ctx& c, const Selection& sel, const char* command, std::vector<uint16_t>* numbers,
                  uint16_t* total) {
    // The image functions are bound before the camera is opened, so a failed binding leaves no
    // session open.
    if (!NeedsImages(c)) return kExitCamera;
    if (int code = Open(c, true)) return code;
    // After Open succeeds, every failure goes through Finish to close the session. On a 0 return
    // the session stays open and the caller must call Finish.
    if (int code = TotalFiles(c, total)) return Finish(c, code);
    std::string error;
    if (!ResolveSelection(sel, *total, numbers, &error)) {
        c.err() << "zmx " << command << ": " << error << "\n";
        return Finish(c, kExitSomeFiles);
    }
    return 0;
}

bool ParseFileNumber(const std::string& s, uint16_t* n) {
    Selection sel;
    std::string error;
    // Only a single file number is accepted: "all", several items, and a range whose ends differ
    // are refused.
    if (!ParseSelection({s}, &sel, &error) || sel.all || sel.ranges.size() != 1 ||
        sel.ranges[0].first != sel.ranges[0].second)
        return false;
    *n = static_cast<uint16_t>(sel.ranges[0].first);
    return true;
}

int CheckExists(Ctx& c, uint16_t n) {
    uint16_t total = 0;
    if (int code = TotalFiles(c, &total)) return code;
    // Numbers above the file count are refused with kExitSomeFiles, and the message gives the
    // count.
    if (n > total) {
        c.err() << "zmx: file " << n << ": " << Words(camjob::result::kCameraNoFile) << "; the memory holds "
                << total << " files\n";
        return kExitSomeFiles;
    }
    return 0;
}

namespace {

// Event 1 starts the bar, either timed or with index, count and size. Event 0x10 advances it with
// seconds or a percentage, and event 2 ends it.
int TransferCallback(int event, uint32_t value, uintptr_t context) {
    auto* t = reinterpret_cast<Transfer*>(context);
    if (t->bar) {
        if (event == 1) {
            // Falls back to fallbackName when the transfer's name is null or empty.
            const std::string name = t->name && *t->name ? std::string(t->name) : t->fallbackName;
            if (t->seconds)
                t->bar->BeginTimed(name);
            else
                t->bar->Begin(name, t->index, t->count, t->size ? *t->size : 0);
        } else if (event == 0x10) {
            if (t->seconds)
                t->bar->Seconds(value);
            else
                t->bar->Percent(value);
        } else if (event == 2) {
            t->bar->End();
        }
    }
    // A nonzero return asks the transfer to stop; it is checked even when there is no bar.
    return t->ctx->cancelled() ? 1 : 0;
}

}  // namespace

// The Transfer pointer travels as an integer context, so *t must outlive the transfer that uses
// this progress value.
ZmxProgress MakeProgress(Transfer* t) {
    ZmxProgress p{};
    p.Callback = TransferCallback;
    p.Context = reinterpret_cast<uintptr_t>(t);
    return p;
}

std::unique_ptr<ProgressBar> MakeBar(Ctx& c) {
    // A terminal width of 0 or 1 gives 79 columns; otherwise the bar takes one column less than
    // the terminal.
    const size_t width = c.env.terminalWidth > 1 ? c.env.terminalWidth - 1 : 79;
    // The bar is shown only when the environment allows it and --quiet is absent.
    return std::make_unique<ProgressBar>(c.err(), c.env.progressBar && !c.p.has("quiet"), width, c.env.clock);
}

}  // namespace zq::zmxcli
