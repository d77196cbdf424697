/*
 * Reads and writes pixstore's entries in the settings file through the settings INI calls, and
 * turns filter strings into TypeFilter values.
 */
#include "upload_files.h"

#include <cstdio>
#include <strings.h>

#include "settings/ini.h"
#include "store_strings.h"

namespace zq::store {

namespace {

// A default that no real folder uses, so a missing key and a key set to this marker both end as
// empty.
constexpr const char* kAbsent = "@ERROR";

}  // namespace

std::vector<std::string> TakeHandedOverFiles(const std::string& settingsPath) {
    std::vector<std::string> files;
    // Stops at the first gap: with File001, File002 and File004 set, two paths are returned, and
    // File004 goes with the section.
    for (int n = 1; n <= kMaxHandedOverFiles; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "File%03d", n);
        std::string path = settings::IniReadString(settingsPath, kSendFileSection, key, "");
        if (path.empty()) break;
        files.push_back(std::move(path));
    }
    settings::IniDeleteSection(settingsPath, kSendFileSection);
    return files;
}

std::string ReadLastFolder(const std::string& settingsPath) {
    std::string folder = settings::IniReadString(settingsPath, kUpLoadSection, kKeyLastDir, kAbsent);
    if (strcasecmp(folder.c_str(), kAbsent) == 0) folder.clear();
    return folder;
}

bool WriteLastFolder(const std::string& settingsPath, const std::string& folder) {
    return settings::IniWriteString(settingsPath, kUpLoadSection, kKeyLastDir, folder);
}

// "A|*.a;;*.b" gives text "A" and patterns "*.a" and "*.b", with empty pieces dropped; without
// "|*." the whole source is the text and "*.*" the only pattern.
TypeFilter ParseTypeFilter(const std::string& source) {
    TypeFilter f;
    const size_t bar = source.find("|*.");
    f.text = source.substr(0, bar);
    std::string rest = bar == std::string::npos ? std::string() : source.substr(bar + 1);
    size_t start = 0;
    while (start <= rest.size() && !rest.empty()) {
        const size_t semi = rest.find(';', start);
        std::string p = rest.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (!p.empty()) f.patterns.push_back(std::move(p));
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    if (f.patterns.empty()) f.patterns.push_back("*.*");
    return f;
}

std::vector<int> FilterStringsFor(uint16_t typeCode) {
    std::vector<int> ids = {IDS_FILTER_K4Z, IDS_FILTER_EXIF};
    // Type code 8 gets all four filters, code 3 only K4Z and EXIF.
    if (typeCode == 4 || typeCode == 5 || typeCode == 6 || typeCode == 8) ids.push_back(IDS_FILTER_AUDIO);
    if (typeCode == 8) ids.push_back(IDS_FILTER_MOVIE);
    return ids;
}

}  // namespace zq::store
