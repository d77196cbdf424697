#pragma once

#include <string>

#include "settings/export.h"

// Private-profile ("INI") files, read and written by path at the moment a
// value is needed; nothing is cached between calls.
//
// Format: "[Section]" lines, then "Key=Value" lines; blanks around names and
// values are ignored, lines starting with ';' are comments, "\r\n" and "\n"
// line ends are both read. Sections and keys are found without regard to
// case; a new key keeps the spelling it was written with, an existing one
// keeps the spelling already in the file. A value read back is at most 255
// characters (the rest is cut off), and one pair of matching quotes around
// it is removed.
//
// Writing replaces the file as a whole through a temporary file in the same
// folder, so a reader never sees a half-written file. The file is created by
// the first write; the folder must exist. Every other line of the file
// (other sections, comments) is kept as it was.
//
// The functions may be called from any thread; two processes writing the
// same file at the same moment may lose one of the two writes, as with the
// private-profile calls this module replaces.
namespace zq::settings {

inline constexpr size_t kIniMaxValue = 255;

// The value of key in section, or def when the file, the section or the key
// is missing. def is returned as given (cut to 255 characters).
ZQ_SETTINGS_API std::string IniReadString(const std::string& path, const std::string& section,
                                          const std::string& key, const std::string& def);

// The value read as a number: optional blanks, an optional sign, then the
// leading decimal digits (none read as 0). def when the key is missing.
ZQ_SETTINGS_API int IniReadInt(const std::string& path, const std::string& section, const std::string& key,
                               int def);

// Writes key=value in section, adding the section at the end of the file and
// the key at the end of its section when missing. False when the file cannot
// be written (the old file stays as it was) or when a name is empty or holds
// a line break, '=' (key) or ']' (section).
ZQ_SETTINGS_API bool IniWriteString(const std::string& path, const std::string& section, const std::string& key,
                                    const std::string& value);

// Removes one key; true also when it was not there.
ZQ_SETTINGS_API bool IniDeleteKey(const std::string& path, const std::string& section, const std::string& key);

// Removes a whole section with its keys; true also when it was not there.
ZQ_SETTINGS_API bool IniDeleteSection(const std::string& path, const std::string& section);

}  // namespace zq::settings
