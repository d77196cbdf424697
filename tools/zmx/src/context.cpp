#include <cstdio>
#include <filesystem>
#include <system_error>

#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"
#include "settings/connection.h"

namespace zq::zmxcli {
namespace fs = std::filesystem;
namespace st = zq::settings;
using camjob::FolderWritable;

int Usage(Ctx& c, const std::string& message) {
    c.err() << "zmx " << c.def.name << ": " << message << "\n"
            << "usage: zmx " << c.def.usage << "\n(zmx " << c.def.name << " --help for more)\n";
    return kExitUsage;
}

int CameraFailure(Ctx& c, const std::string& what, uint32_t result) {
    c.err() << "zmx: " << what << ": " << ResultText(result) << "\n";
    return kExitCamera;
}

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

int Open(Ctx& c, bool memoryOption) {
    const std::string path = c.p.has("settings") ? c.p.get("settings") : c.env.settingsPath();
    st::ConnectionSettings s = st::LoadConnectionSettings(path);
    if (c.p.has("camera")) s.DcType = c.p.get("camera");
    if (c.p.has("speed")) s.Speed = c.p.get("speed");
    if (c.p.has("port")) s.Port = c.p.get("port");
    if (s.Port.find('/') != std::string::npos) {
        std::error_code ec;
        if (!fs::exists(s.Port, ec)) {
            c.err() << "zmx: no device " << s.Port << "\n";
            return kExitUsage;
        }
        std::string why;
        const std::string com = st::ComNameForDevice(s.Port, &why);
        if (com.empty()) {
            c.err() << "zmx: cannot give " << s.Port << " a COM number in the port directory: " << why << "\n";
            return kExitUsage;
        }
        s.Port = com;
    }
    st::ConnectionParams params;
    const st::ConnectionError e = st::ResolveConnectionParams(s, &params);
    if (e != st::ConnectionError::None) {
        c.err() << "zmx: " << st::ConnectionErrorMessage(e, st::SettingsProgram::Fetch) << "\n";
        return kExitUsage;
    }
    std::string memory;
    if (memoryOption && c.p.has("memory")) {
        memory = c.p.get("memory");
        if (memory != "internal" && memory != "card") return Usage(c, "--memory takes internal or card");
        if (params.ModelCode != 7 && params.ModelCode != 8)
            return Usage(c, "only the ZM-50 and the ZM-70 have a card besides the internal memory");
    }

    std::string error;
    if (!c.env.bindZmx(c.p.has("direct"), &c.api, &error)) {
        c.err() << "zmx: " << error << "\n";
        return kExitCamera;
    }
    camjob::ConnectionRequest request;
    request.typeCode = params.ModelCode;
    request.portNumber = params.PortNumber;
    request.speedCode = params.SpeedCode;
    request.usb = params.UsbFlag != 0;
    c.session = std::make_unique<camjob::CameraSession>(c.api);
    const camjob::OpenOutcome o = c.session->Open(request, camjob::OpenChecks::State);
    switch (o.failure) {
    case camjob::OpenFailure::None: break;
    case camjob::OpenFailure::PortInUse:
        c.err() << "zmx: COM port already used. Quit other programs occupying COM" << params.PortNumber << ". ("
                << ResultText(o.result) << ")\n";
        return kExitCamera;
    case camjob::OpenFailure::State:
        return CameraFailure(c, "cannot bring the camera into its PC mode", o.result);
    default:
        c.err() << "zmx: cannot connect to the camera on COM" << params.PortNumber << ": " << ResultText(o.result)
                << "\n";
        return kExitCamera;
    }
    if (!memory.empty()) {
        const uint32_t rm = c.api.ZmxSetCurrentMemory(c.h(), memory == "card" ? 1 : 0);
        if (Code(rm) != 0) {
            const int code = CameraFailure(c, "cannot select the " + memory + " memory", rm);
            c.session->Close();
            return code;
        }
    }
    return 0;
}

int Finish(Ctx& c, int code) {
    if (c.session && c.session->isOpen()) {
        const uint32_t r = c.session->Close();
        if (Code(r) != 0) c.err() << "zmx: closing the camera session: " << ResultText(r) << "\n";
    }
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
    if (Code(r) != 0) return CameraFailure(c, "cannot read the number of files", r);
    return 0;
}

bool NeedsImages(Ctx& c) {
    std::string error;
    if (c.env.bindImages(&c.images, &error)) return true;
    c.err() << "zmx: " << error << "\n";
    return false;
}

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
    if (!NeedsImages(c)) return kExitCamera;
    if (int code = Open(c, true)) return code;
    if (int code = TotalFiles(c, total)) return Finish(c, code);
    std::string error;
    if (!ResolveSelection(sel, *total, numbers, &error)) {
        c.err() << "zmx " << command << ": " << error << "\n";
        return Finish(c, kExitUsage);
    }
    return 0;
}

bool ParseFileNumber(const std::string& s, uint16_t* n) {
    Selection sel;
    std::string error;
    if (!ParseSelection({s}, &sel, &error) || sel.all || sel.ranges.size() != 1 ||
        sel.ranges[0].first != sel.ranges[0].second)
        return false;
    *n = static_cast<uint16_t>(sel.ranges[0].first);
    return true;
}

int CheckExists(Ctx& c, uint16_t n) {
    uint16_t total = 0;
    if (int code = TotalFiles(c, &total)) return code;
    if (n > total) {
        c.err() << "zmx: file " << n << " does not exist (the memory holds " << total << " files)\n";
        return kExitUsage;
    }
    return 0;
}

namespace {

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

}  // namespace

ZmxProgress MakeProgress(Transfer* t) {
    ZmxProgress p{};
    p.Callback = TransferCallback;
    p.Context = reinterpret_cast<uintptr_t>(t);
    return p;
}

std::unique_ptr<ProgressBar> MakeBar(Ctx& c) {
    const size_t width = c.env.terminalWidth > 1 ? c.env.terminalWidth - 1 : 79;
    return std::make_unique<ProgressBar>(c.err(), c.env.progressBar, width, c.env.clock);
}

}  // namespace zq::zmxcli
