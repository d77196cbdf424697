/*
 * Reads and edits INI-style settings files. Each call reads the whole file into parsed lines and
 * finds the section and key by case-insensitive name. Each edit writes every line back through a
 * temporary file that is then renamed over the original. Line keeps each raw text, so comments,
 * blank lines and unrecognised lines survive a rewrite, and only an edited line is re-parsed.
 * FindSection gives the body span that FindKey searches and that inserts and deletions work on. A
 * missing or unreadable file reads as zero lines, so reads return the default and a write creates
 * the file.
 */
#include "settings/ini.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "text.h"

namespace zq::settings {
namespace {

// One line of the file: text is what gets written back (without a trailing CR), and at most one of
// isSection and isKey is set.
struct Line {
    std::string text;
    // Filled for "[name]" lines and "key=value" lines; empty otherwise.
    std::string section;
    // Key and value are trimmed of spaces and tabs; value keeps any quotes, which only the string
    // reader strips.
    std::string key;
    std::string value;
    bool isSection = false;
    bool isKey = false;
};

// Classifies the trimmed line. Blank and ';' lines stay plain. '[' makes a header only if a ']'
// follows, so "[ Port ] x" is section "Port". Otherwise the first '=' splits key from value, so
// "a=b=c" is key "a" with value "b=c".
Line ParseLine(const std::string& raw) {
    Line l;
    l.text = raw;
    // Drops the CR of a CRLF file so it never reaches a value; a rewrite then ends every line with
    // LF only.
    if (!l.text.empty() && l.text.back() == '\r') l.text.pop_back();
    std::string t = Trim(l.text);
    if (t.empty() || t[0] == ';') return l;
    if (t[0] == '[') {
        size_t close = t.find(']');
        if (close != std::string::npos) {
            l.isSection = true;
            l.section = Trim(t.substr(1, close - 1));
        }
        // A '[' with no ']' stays a plain line, not a key, even if it holds '='.
        return l;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return l;
    l.isKey = true;
    l.key = Trim(t.substr(0, eq));
    l.value = Trim(t.substr(eq + 1));
    return l;
}

std::vector<Line> ReadLines(const std::string& path) {
    std::vector<Line> lines;
    std::ifstream in(path, std::ios::binary);
    std::string raw;
    while (std::getline(in, raw)) lines.push_back(ParseLine(raw));
    return lines;
}

// Index range [begin, end) of the section's body (the lines after its
// header); begin == npos when the section is missing. The first section of
// that name counts, as with the private-profile calls.
struct SectionSpan {
    size_t header = std::string::npos;
    size_t end = 0;
};

// Finds the first matching header, then ends the body at the next header of any name, or at
// lines.size(). Example: five lines with headers at 0 and 3 and a match at 0 give body 1..2 (end
// 3).
SectionSpan FindSection(const std::vector<Line>& lines, const std::string& section) {
    SectionSpan s;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].isSection) continue;
        // Any later header closes the span, even one with the same name, so keys under a duplicate
        // section are not seen.
        if (s.header != std::string::npos) {
            s.end = i;
            return s;
        }
        if (EqualsNoCase(lines[i].section, section)) s.header = i;
    }
    s.end = lines.size();
    return s;
}

// Returns the first key of that name in the body, compared case-insensitively; it also returns
// npos when the section is missing.
size_t FindKey(const std::vector<Line>& lines, const SectionSpan& s, const std::string& key) {
    if (s.header == std::string::npos) return std::string::npos;
    for (size_t i = s.header + 1; i < s.end; ++i)
        if (lines[i].isKey && EqualsNoCase(lines[i].key, key)) return i;
    return std::string::npos;
}

// Writes to a randomly named sibling file so a failed write leaves the old file whole, then
// renames it over path; on any failure the temporary file is removed and false returned.
bool WriteLines(const std::string& path, const std::vector<Line>& lines) {
    namespace fs = std::filesystem;
    std::random_device rd;
    std::ostringstream tmpName;
    // The temporary name is path, ".tmp" and two random numbers in hex.
    tmpName << path << ".tmp" << std::hex << rd() << rd();
    const std::string tmp = tmpName.str();
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (const Line& l : lines) out << l.text << '\n';
        // Flushing before the check catches write errors that would otherwise only surface in the
        // stream's destructor, unseen.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

// Strips one pair of matching single or double quotes; a lone quote or a pair like "x' is kept.
std::string Unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Caps at kIniMaxValue characters; both stored values and defaults pass through here.
std::string Cut(std::string v) {
    if (v.size() > kIniMaxValue) v.resize(kIniMaxValue);
    return v;
}

// A name needs a character besides spaces and tabs, and may hold no CR, no LF and not the
// character that would end it in the file (']' for sections, '=' for keys).
bool NameOk(const std::string& name, char forbidden) {
    if (Trim(name).empty()) return false;
    return name.find_first_of(std::string("\r\n") + forbidden) == std::string::npos;
}

}  // namespace

std::string IniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& def) {
    std::vector<Line> lines = ReadLines(path);
    size_t k = FindKey(lines, FindSection(lines, section), key);
    if (k == std::string::npos) return Cut(def);
    return Cut(Unquote(lines[k].value));
}

// The value is not unquoted here, so a quoted number reads as 0; a key that is present but has no
// digits also gives 0, not def.
int IniReadInt(const std::string& path, const std::string& section, const std::string& key, int def) {
    std::vector<Line> lines = ReadLines(path);
    size_t k = FindKey(lines, FindSection(lines, section), key);
    if (k == std::string::npos) return def;
    return LeadingInt(lines[k].value);
}

// Rejects anything that would split or misparse the line, then replaces an existing key, inserts
// into an existing section or appends a new section.
bool IniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
    if (!NameOk(section, ']') || !NameOk(key, '=')) return false;
    if (value.find_first_of("\r\n") != std::string::npos) return false;
    const std::string k = Trim(key);
    const std::string s = Trim(section);
    std::vector<Line> lines = ReadLines(path);
    SectionSpan span = FindSection(lines, s);
    size_t at = FindKey(lines, span, k);
    if (at != std::string::npos) {
        // Keeps the key spelling already in the file: writing "PORT" over "Port=1" gives "Port="
        // plus the new value.
        lines[at] = ParseLine(lines[at].key + "=" + value);
    } else if (span.header != std::string::npos) {
        // After the section's last non-blank line, so a blank separator
        // before the next section stays where it was.
        size_t pos = span.end;
        while (pos > span.header + 1 && Trim(lines[pos - 1].text).empty()) --pos;
        // Example: header at 0, "a=1" at 1, a blank line at 2 and the next header at 3. Then end
        // is 3, pos backs up to 2, and the key lands between "a=1" and the blank line.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), ParseLine(k + "=" + value));
    } else {
        // A missing section goes at the end of the file, holding just the new key.
        lines.push_back(ParseLine("[" + s + "]"));
        lines.push_back(ParseLine(k + "=" + value));
    }
    return WriteLines(path, lines);
}

// Deleting a key or section that is not there counts as success and does not rewrite the file.
bool IniDeleteKey(const std::string& path, const std::string& section, const std::string& key) {
    std::vector<Line> lines = ReadLines(path);
    size_t at = FindKey(lines, FindSection(lines, section), key);
    if (at == std::string::npos) return true;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
    return WriteLines(path, lines);
}

bool IniDeleteSection(const std::string& path, const std::string& section) {
    std::vector<Line> lines = ReadLines(path);
    SectionSpan span = FindSection(lines, section);
    if (span.header == std::string::npos) return true;
    // Removes the header and everything up to the next header, including blank lines and comments
    // inside it.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span.header),
                lines.begin() + static_cast<std::ptrdiff_t>(span.end));
    return WriteLines(path, lines);
}

}  // namespace zq::settings
