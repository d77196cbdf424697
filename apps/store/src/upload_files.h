#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What pixstore keeps in the settings file besides the connection: the
// files camdesk hands over for sending ("Send File Section", keys File001,
// File002 ...) and the folder of the last batch picked by hand ("LastDir" in
// "UpLoadInfo"); and the file-type filters the picker offers for a model.
// No user interface; every call reads or writes the file by path.
namespace zq::store {

inline constexpr const char* kSendFileSection = "Send File Section";
inline constexpr const char* kUpLoadSection = "UpLoadInfo";
inline constexpr const char* kKeyLastDir = "LastDir";
inline constexpr int kMaxHandedOverFiles = 500;

// Reads File001 ... File500 in order up to the first empty or missing value
// and then deletes the whole section, so that a list is sent at most once
// whatever happens afterwards. An empty list when there is none.
std::vector<std::string> TakeHandedOverFiles(const std::string& settingsPath);

// "LastDir", or empty when it is missing or reads "@ERROR" in any case.
std::string ReadLastFolder(const std::string& settingsPath);
bool WriteLastFolder(const std::string& settingsPath, const std::string& folder);

// One filter of the picker's type list: the text shown and the name
// patterns ("*.jpg"; several separated by ';' in the source text, none
// meaning "*.*").
struct TypeFilter {
    std::string text;
    std::vector<std::string> patterns;
};

// Splits "Display text|*.ext;*.ext2" at its "|*.".
TypeFilter ParseTypeFilter(const std::string& source);

// The filter sources for a camera type code, in the order the list shows
// them: K4Z and EXIF always, audio for 4, 5, 6 and 8, animation for 8.
std::vector<int> FilterStringsFor(uint16_t typeCode);

}  // namespace zq::store
