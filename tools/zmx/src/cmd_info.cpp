/*
 * Implements info. It prints the model, type code, identity, port and speed from the session, then
 * the memory, file count, capacity, free space, clock and owner from the camera, either as "key:
 * value" lines or as one JSON object. All items are collected first, so nothing is printed when a
 * query fails outright. A query the camera refuses for that field shows "-" or null. Any other
 * failure stops the remaining queries and ends the command with a camera failure.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"
#include "settings/connection.h"

namespace zq::zmxcli {
namespace st = zq::settings;

int CmdInfo(Ctx& c) {
    if (int code = Open(c, true)) return code;
    uint16_t memory = 0, total = 0;
    uint32_t capacity = 0, freeSpace = 0;
    ZmxDateTime clock{};
    char owner[kZmxOwnerSize] = {};
    struct Item {
        std::string key, text, json;
    };
    std::vector<Item> items;
    char idText[32];
    // The identity's first four bytes as hexadecimal pairs; for example, bytes 1, 2, 171 and 205
    // give "01 02 AB CD".
    std::snprintf(idText, sizeof idText, "%02X %02X %02X %02X", c.session->identity()[0], c.session->identity()[1], c.session->identity()[2],
                  c.session->identity()[3]);
    items.push_back({"model", std::string(c.model().name()), JsonString(std::string(c.model().name()))});
    items.push_back({"type code", std::to_string(c.model().typeCode()), std::to_string(c.model().typeCode())});
    items.push_back({"identity", idText, JsonString(idText)});
    items.push_back({"port", "COM" + std::to_string(c.session->portNumber()), JsonString("COM" + std::to_string(c.session->portNumber()))});
    items.push_back(
        {"speed", std::to_string(st::BaudForSpeedCode(c.session->speedCode())), std::to_string(st::BaudForSpeedCode(c.session->speedCode()))});

    // Returns false only for a failure that is not a field refusal. A refusal still adds the key,
    // with "-" as text and null as JSON.
    auto add = [&](const std::string& key, uint32_t r, const std::string& text, const std::string& json) -> bool {
        if (Code(r) == 0) {
            items.push_back({key, text, json});
            return true;
        }
        if (!IsFieldRefusal(r)) return false;
        items.push_back({key, "-", "null"});
        return true;
    };
    uint32_t r = c.api.ZmxGetCurrentMemory(c.h(), &memory);
    // Memory 1 is shown as "card", and any other value as "internal".
    const std::string memText = memory == 1 ? "card" : "internal";
    bool ok = add("memory", r, memText, JsonString(memText));
    if (ok) {
        r = c.api.ZmxGetTotalFile(c.h(), &total);
        // A no-file answer is taken as zero files rather than as a failure.
        if (Code(r) == camjob::result::kCameraNoFile) r = 0, total = 0;
        ok = add("files", r, std::to_string(total), std::to_string(total));
    }
    if (ok) {
        r = c.api.ZmxGetMemoryCapacity(c.h(), &capacity);
        ok = add("capacity", r, std::to_string(capacity), std::to_string(capacity));
    }
    if (ok) {
        r = c.api.ZmxGetMemoryFree(c.h(), &freeSpace);
        ok = add("free", r, std::to_string(freeSpace), std::to_string(freeSpace));
    }
    if (ok) {
        r = c.api.ZmxGetClock(c.h(), &clock);
        ok = add("clock", r, DateText(clock), JsonString(DateText(clock)));
    }
    if (ok) {
        r = c.api.ZmxGetDistinction(c.h(), owner);
        // The buffer was zeroed beforehand, so the owner text ends at the first NUL; trailing
        // spaces are then trimmed.
        std::string o = owner;
        while (!o.empty() && o.back() == ' ') o.pop_back();
        ok = add("owner", r, o, JsonString(o));
    }
    // r holds the result of the query that failed.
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
            // Pads the key and colon to at least 11 characters, always followed by at least one
            // space. For example, "model:" is padded to 11 characters, and "type code:" (10
            // characters) gets one space.
            line.resize(std::max<size_t>(line.size() + 1, 11), ' ');
            c.out() << line << it.text << "\n";
        }
    }
    return Finish(c, kExitOk);
}

}  // namespace zq::zmxcli
