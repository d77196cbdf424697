/*
 * Implements ls. After Open, it reads the details of files 1 to the total count in turn through
 * ReadRow and prints them as a table or, with --json, as a JSON array of one object per file.
 * ReadRow asks for the name, size, date, protection and memo. A field the camera refuses stays
 * unset and prints as "-" or null, while other failures stop the listing with a camera failure.
 * Ctrl-C ends the loop between files.
 */
#include <cstdio>
#include <string>

#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"
#include "zmxcli/memo_text.h"

namespace zq::zmxcli {
using camjob::FileTypeFromName;
using camjob::FileTypeText;

namespace {

// One file's details. An empty name, a false has-flag or a protect of -1 marks a field the camera
// did not give.
struct FileRow {
    uint16_t number = 0;
    std::string name;      // "" when the camera has no name query
    uint16_t kind = 0;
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
    // A refused field stays empty; after the camera's extended error the
    // session may have to be opened again first.
    auto refused = [&](uint32_t r, bool (*rule)(uint32_t)) {
        // Stores the failing result in *failed and returns false in two cases: when the rule does
        // not accept r as a refusal, or when ResumeAfterRefusal returns a nonzero result.
        if (!rule(r)) return *failed = r, false;
        if (const uint32_t lost = c.session->ResumeAfterRefusal(r)) return *failed = lost, false;
        return true;
    };
    char name[kZmxFileNameSize + 2] = {};
    uint32_t r = c.api.ZmxGetFileName(c.h(), n, name);
    if (Code(r) == 0) row->name = name;
    else if (!refused(r, IsFieldRefusal)) return false;
    // The copy program takes every file of a ZM-1 for a JPEG picture; the
    // name, where the camera gives one, tells better.
    row->kind = !row->name.empty() ? FileTypeFromName(row->name) : c.model().typeCode() < 4 ? 1 : 0;
    r = c.api.ZmxGetFileSize(c.h(), n, &row->size);
    if (Code(r) == 0) row->hasSize = true;
    else if (!refused(r, IsRefusal)) return false;
    r = c.api.ZmxGetFileDate(c.h(), n, &row->date);
    if (Code(r) == 0) row->hasDate = true;
    else if (!refused(r, IsFieldRefusal)) return false;
    uint16_t attribute = 0;
    r = c.api.ZmxGetFileAttribute(c.h(), n, &attribute);
    if (Code(r) == 0) row->protect = attribute ? 1 : 0;
    else if (!refused(r, IsFieldRefusal)) return false;
    char memo[kZmxMemoSize] = {};
    uint16_t encoding = 0;
    r = c.api.ZmxGetMemo0(c.h(), n, &encoding, memo);
    if (Code(r) == 0) {
        row->hasMemo = true;
        row->memo = MemoToUtf8(encoding, memo, kZmxMemoSize - 2);
    } else if (!refused(r, IsFieldRefusal)) {
        return false;
    }
    return true;
}

}  // namespace

int CmdLs(Ctx& c) {
    if (int code = Open(c, true)) return code;
    uint16_t total = 0;
    if (int code = TotalFiles(c, &total)) return Finish(c, code);
    const bool json = c.p.has("json");
    if (json) c.out() << "[";
    else {
        char header[128];
        std::snprintf(header, sizeof header, "%4s  %-12s  %-10s  %8s  %-19s  %-4s  %s\n", "No", "Name", "Kind", "Size",
                      "Date", "Prot", "Memo");
        c.out() << header;
    }
    for (uint16_t n = 1; n <= total && !c.cancelled(); ++n) {
        FileRow row;
        uint32_t failed = 0;
        if (!ReadRow(c, n, &row, &failed)) {
            // The JSON array is closed before the error, so the output already written stays
            // well-formed.
            if (json) c.out() << "]\n";
            return Finish(c, CameraFailure(c, "cannot read file " + std::to_string(n), failed));
        }
        if (json) {
            // Each object after the first is preceded by a comma and a line break.
            c.out() << (n > 1 ? ",\n " : "\n ") << "{\"number\": " << n
                    << ", \"name\": " << (row.name.empty() ? "null" : JsonString(row.name))
                    << ", \"kind\": " << JsonString(FileTypeText(row.kind))
                    << ", \"size\": " << (row.hasSize ? std::to_string(row.size) : "null")
                    << ", \"date\": " << (row.hasDate ? JsonString(DateText(row.date)) : "null")
                    << ", \"protect\": " << (row.protect < 0 ? "null" : row.protect ? "true" : "false")
                    << ", \"memo\": " << (row.hasMemo ? JsonString(row.memo) : "null") << "}";
        } else {
            char line[512];
            std::snprintf(line, sizeof line, "%4u  %-12s  %-10s  %8s  %-19s  %-4s  %s\n", n,
                          row.name.empty() ? "-" : row.name.c_str(), FileTypeText(row.kind),
                          row.hasSize ? std::to_string(row.size).c_str() : "-",
                          row.hasDate ? DateText(row.date).c_str() : "-",
                          row.protect < 0 ? "-" : row.protect ? "yes" : "no", row.memo.c_str());
            c.out() << line;
        }
    }
    // An empty listing prints "[]"; otherwise the closing bracket goes on its own line.
    if (json) c.out() << (total ? "\n]\n" : "]\n");
    return Finish(c, kExitOk);
}

}  // namespace zq::zmxcli
