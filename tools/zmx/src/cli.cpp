/*
 * Parses a zmx command line against a table of commands and their options, prints the tool's or a
 * command's help, and dispatches to the command's run function. RunZmx calls ParseArgs, which
 * fills the Parsed record: the command name, the remaining positional arguments, and an options
 * map keyed by long name. It then handles --version, the help command and --help, checks the
 * argument count against the command's limits, and passes everything to the command through a Ctx.
 * The help texts are assembled from the same command table that ParseArgs and RunZmx look commands
 * up in.
 */
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "context.h"

namespace zq::zmxcli {
namespace {

// Printed by --version when no command is given.
constexpr const char* kVersion = "zmx 1.0.0";

// ---------------------------------------------------------------------------
// Command line

const std::vector<OptionDef> kGlobalOptions = {
    {"camera", 0, true}, {"port", 0, true},  {"speed", 0, true},  {"settings", 0, true},
    {"direct", 0, false}, {"help", 'h', false}, {"version", 0, false},
};

// Printed only by ToolHelp; CommandHelp points to it.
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

// The codes match the ExitCode values of cli.h.
const char* const kExitHelp =
    "Exit codes: 0 success, 1 camera or link failure, 2 usage or settings error,\n"
    "3 some files failed, 130 cancelled (Ctrl-C).\n";

// Each entry gives the name, usage line, one-line summary, detailed help, the command's own
// options, the least and most positional arguments (SIZE_MAX for no limit), and the function that
// runs it. The order here is the order of the tool's help.
const std::vector<CommandDef>& Commands() {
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
         "  --memory M        internal or card (ZM-50, ZM-70), for this command only\n"
         "  --json            one JSON object per file (number, name, size, path, result)\n"
         "  --quiet           no lines for copied files, no progress; failures only\n"
         "The copies get the camera's date and time as their modification time.\n",
         {{"output", 'o', true}, {"erase", 0, false}, {"new", 0, false}, {"memory", 0, true}, {"json", 0, false},
          {"quiet", 'q', false}},
         1, SIZE_MAX, CmdGet},
        {"put", "put FILE... [--memory internal|card] [--thumbnails] [--unplayable-sound send|skip|stop] [--raw]",
         "send files into the camera",
         "Prepares each file for the camera's model and sends it: pictures the model does not\n"
         "take as they are (K4Z, other models', phones' and other cameras' JPEGs, PNG, TIFF,\n"
         "BMP) are converted to the model's own picture; a picture goes with the sound file it\n"
         "names when the camera plays that sound; sounds (.wav) and movies (.avi) go alone to\n"
         "the models that take them. A file that cannot be sent is named with the reason.\n"
         "--thumbnails re-encodes ZM-1 pictures for a ZM-2 (needed to send them with a sound).\n"
         "--unplayable-sound: a picture whose sound the camera cannot play is sent without it\n"
         "(send, the default), not sent (skip), or ends the run (stop).\n"
         "--raw sends the files' bytes as they are (.jpg, .tif, .wav, .kja, .kta, .avi) and\n"
         "lets the camera check them.\n"
         "--json gives one JSON object per file (number, name, size, path, result), --quiet\n"
         "only the failures.\n",
         {{"memory", 0, true}, {"thumbnails", 0, false}, {"unplayable-sound", 0, true}, {"raw", 0, false},
          {"json", 0, false}, {"quiet", 'q', false}},
         1, SIZE_MAX, CmdPut},
        {"rm", "rm all|N|N-M|N,M,... [--yes] [--memory internal|card]", "erase files from the camera",
         "Erases the selected files, highest number first; 'rm all' needs --yes.\n"
         "  --yes             go ahead with 'rm all'\n"
         "  --json            one JSON object per file (number, name, size, path, result)\n"
         "  --quiet           no line for each erased file\n"
         "  --memory M        internal or card (ZM-50, ZM-70), for this command only\n",
         {{"memory", 0, true}, {"yes", 0, false}, {"json", 0, false}, {"quiet", 'q', false}}, 1, SIZE_MAX, CmdRm},
        {"memo", "memo N [TEXT] [--memory internal|card]", "show or write the memo of a file",
         "Without TEXT shows the memo of file N in UTF-8, whatever the camera's encoding\n"
         "(ASCII, JIS, UNICODE); with TEXT writes it: ASCII text as ASCII (at most 256\n"
         "characters), other text as UNICODE (at most 128 characters; one beyond U+FFFF,\n"
         "such as an emoji, counts as two).\n",
         {{"memory", 0, true}}, 1, 2, CmdMemo},
        {"protect", "protect N on|off [--memory internal|card]", "protect a file against erasing, or not",
         "Sets or clears the protection of file N.\n", {{"memory", 0, true}}, 2, 2, CmdProtect},
        {"clock", "clock [--set-now | --set \"YYYY-MM-DD HH:MM:SS\"]", "show or set the camera's clock",
         "Shows the camera's clock; --set-now sets it to this computer's local time,\n"
         "--set to the given time. Each model's clock keeps its own years: ZM-1 1997-2049,\n"
         "ZM-2 1998-2096, ZM-50 1999-2098, ZM-70 2000-2099.\n",
         {{"set-now", 0, false}, {"set", 0, true}}, 0, 0, CmdClock},
        {"play", "play N [--memory internal|card]", "play a file back on the camera",
         "Plays file N on the camera (ZM-2, ZM-70). On a terminal a line shows the\n"
         "camera's percentage (ZM-2) or the time it has been playing (ZM-70). Ctrl-C stops\n"
         "the playback.\n", {{"memory", 0, true}}, 1, 1,
         CmdPlay},
        {"record", "record", "make the camera take a picture",
         "Makes the camera record (ZM-70). Ctrl-C stops the recording.\n", {}, 0, 0, CmdRecord},
        {"format", "format --yes [--memory internal|card]", "erase every file of a memory",
         "Formats a memory of the camera. Needs --yes; on the ZM-50 and the ZM-70, which\n"
         "have two memories, also --memory.\n",
         {{"yes", 0, false}, {"memory", 0, true}}, 0, 0, CmdFormat},
        {"thumbs", "thumbs all|N|N-M|N,M,... [-o DIR] [--memory internal|card]", "save thumbnails as PNG",
         "Saves the thumbnails of the selected files as NAME.png in DIR (default: the current\n"
         "folder; not on the ZM-1). Sounds have no thumbnail and are skipped.\n"
         "  -o, --output DIR  destination folder\n"
         "  --memory M        internal or card (ZM-50, ZM-70), for this command only\n",
         {{"output", 'o', true}, {"memory", 0, true}}, 1, SIZE_MAX, CmdThumbs},
        {"ports", "ports", "the ports a camera can be on, each with its COM name",
         "Lists the port directory's entries, the serial ports (/dev/ttyS*) that exist and the\n"
         "USB serial and ACM devices (with vendor:product; the camera's own USB link is\n"
         "marked), each with the COM name it has or gets on first use. Give that name, or\n"
         "the device path, to --port.\n",
         {}, 0, 0, CmdPorts},
        {"detect", "detect [--save]", "find the camera on the ports and tell its model, port and speed",
         "Tries the camera's identification on each port that 'zmx ports' lists, as the open\n"
         "of a session does, and prints the model, port and speed of the first camera that\n"
         "answers. --port limits the search to one port.\n"
         "  --save            write them into the settings file (--settings FILE, or dcctrl.dat)\n",
         {{"save", 0, false}}, 0, 0, CmdDetect},
        {"server", "server status | server stop [--force]", "the camera server zmxhost: state, or stop it",
         "status   whether the server runs, its runtime folder, the camera session it holds\n"
         "         (port, speed, model) and how many programs are connected\n"
         "stop     ends the server; refused while programs have the camera open\n"
         "  --force  stop it even then (their camera session ends)\n",
         {{"force", 0, false}}, 1, 1, CmdServer},
        {"ext", "ext drives | ext ls PATH | ext get PATH [-o DIR]", "the camera's drives by path (ZM-70)",
         "drives     lists the camera's drives with capacity and free space\n"
         "ls PATH    lists a folder of a drive, e.g. /DCIM\n"
         "get PATH   copies a file by path into DIR (default: the current folder); --json gives\n"
         "           a JSON object for it, --quiet only a failure\n",
         {{"output", 'o', true}, {"json", 0, false}, {"quiet", 'q', false}}, 1, 2, CmdExt},
    };
    // A function-local static, so the CommandDef pointers that ParseArgs hands out stay valid for
    // the rest of the process.
    return kCommands;
}

void ToolHelp(std::ostream& o) {
    o << "usage: zmx [connection options] COMMAND [options] [arguments]\n\n"
         "Copies pictures, sounds and movies from a ZM-1, ZM-2, ZM-50 or ZM-70 camera and\n"
         "works with the files in it. The camera is shared with the other programs of the\n"
         "suite through the camera server zmxhost.\n\nCommands:\n";
    for (const CommandDef& d : Commands()) {
        std::string n = std::string("  ") + d.name;
        // Pads "  " plus the name to a 12-character column, so "  info" gets six spaces before its
        // summary; the longest name, seven characters, still fits.
        n.resize(12, ' ');
        o << n << d.summary << "\n";
    }
    o << "\n" << kGlobalHelp << "\n" << kExitHelp
      << "\nzmx COMMAND --help or zmx help COMMAND shows the options of a command.\n";
}

void CommandHelp(std::ostream& o, const CommandDef& d) {
    o << "usage: zmx [connection options] " << d.usage << "\n\n" << d.summary << ".\n\n" << d.details;
    if (!d.options.empty()) {
        o << "\nOptions of " << d.name << ":";
        for (const OptionDef& opt : d.options) {
            o << " ";
            // An option with a short name is listed as "-o/--output VALUE".
            if (opt.shortName) o << "-" << opt.shortName << "/";
            o << "--" << opt.name << (opt.takesValue ? " VALUE" : "");
        }
        o << "\n";
    }
    o << "\nThe connection options (--camera, --port, --speed, --settings, --direct) are\n"
         "described by zmx --help.\n\n"
      << kExitHelp;
}

// ParseArgs passes either a long name or a short one, never both. An empty name or a zero
// character matches nothing, and the first matching definition wins.
const OptionDef* FindOption(const std::vector<OptionDef>& defs, const std::string& longName, char shortName) {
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
        // An argument is positional after "--", when it is a lone character (so "-" itself), when
        // it does not start with '-', or when a digit follows the dash, so "-3" is an argument,
        // not an option.
        if (optionsEnd || a.size() < 2 || a[0] != '-' || (std::isdigit(static_cast<unsigned char>(a[1])))) {
            // The first positional argument is the command. "help" has no table entry and is let
            // through with def still null.
            if (p->command.empty()) {
                p->command = a;
                for (const CommandDef& d : Commands())
                    if (a == d.name) *def = &d;
                if (!*def && a != "help") {
                    *error = "unknown command '" + a + "' (zmx --help lists them)";
                    return false;
                }
            } else {
                // Every later positional argument, including any after "--", goes to the command
                // in order.
                p->args.push_back(a);
            }
            continue;
        }
        std::string name;
        char shortName = 0;
        std::string value;
        bool hasValue = false;
        // "--name=value" splits at the first '=', so "--set=a=b" gives the value "a=b". A short
        // option takes the rest of its argument as the value, so "-oDIR" is -o with DIR, and "-hq"
        // fails because -h takes no value.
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
        // Global options are found first. A command's own options are known only once the command
        // has been read, so "zmx --json ls" fails as an unknown option.
        const OptionDef* o = FindOption(kGlobalOptions, name, shortName);
        if (!o && *def) o = FindOption((*def)->options, name, shortName);
        if (!o) {
            *error = "unknown option " + a;
            return false;
        }
        // The next argument is taken as the value even when it starts with '-': "-o --new" uses
        // "--new" as the folder.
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
        // Flags are stored as "1". A repeated option keeps its last value.
        p->options[o->name] = o->takesValue ? value : "1";
    }
    return true;
}

}  // namespace

// Errors go to env.err and help to env.out, except the tool help that follows a missing command.
int RunZmx(const std::vector<std::string>& args, CliEnv& env) {
    Parsed p;
    const CommandDef* def = nullptr;
    std::string error;
    if (!ParseArgs(args, &p, &def, &error)) {
        *env.err << "zmx: " << error << "\n";
        // The command's usage line is added only when the command had been read before the error.
        if (def) *env.err << "usage: zmx " << def->usage << "\n";
        return kExitUsage;
    }
    // With a command given, --version prints nothing here and the command runs as usual.
    if (p.has("version") && !def) {
        *env.out << kVersion << "\n";
        return kExitOk;
    }
    // "zmx help" prints the tool help; "zmx help CMD" prints that command's help. Any further
    // arguments are ignored.
    if (p.command == "help") {
        if (p.args.empty()) {
            ToolHelp(*env.out);
            return kExitOk;
        }
        for (const CommandDef& d : Commands())
            if (p.args[0] == d.name) {
                CommandHelp(*env.out, d);
                return kExitOk;
            }
        *env.err << "zmx: unknown command '" << p.args[0] << "' (zmx --help lists them)\n";
        return kExitUsage;
    }
    // No command: --help prints the tool help to stdout with success; otherwise it goes to stderr
    // as a usage error.
    if (!def) {
        if (p.help) {
            ToolHelp(*env.out);
            return kExitOk;
        }
        ToolHelp(*env.err);
        return kExitUsage;
    }
    if (p.help) {
        CommandHelp(*env.out, *def);
        return kExitOk;
    }
    // The parsed line is moved into the context, so only c.p is used from here on.
    Ctx c(env, *def, std::move(p));
    // The counts come from the table: "protect" needs exactly two arguments, "get" at least one.
    if (c.p.args.size() < def->minArgs) return Usage(c, "missing arguments");
    if (c.p.args.size() > def->maxArgs) return Usage(c, "too many arguments");
    // The command's own return value becomes the process's exit code.
    return def->run(c);
}

}  // namespace zq::zmxcli
