#pragma once

#include <QString>

#include <cstdint>

// The rules of the destination dialog that need no window: how a typed
// folder text combines with the folder shown, which folders are accepted
// without further checks, and the free-space figure.
namespace zq::fetch {

// Folders this long or longer are refused (the settings file and the
// folder field keep the same bound).
inline constexpr int kMaxFolderLength = 247;

// The folder that the folder field's text names when OK is pressed with
// `current` shown. Blanks around the text are dropped. An empty text, or
// one equal to `current`, leaves `current`; a text starting with "/" is a
// full path taken unchanged; any other text is a folder below `current`.
// The result is cleaned ("a/./b", "a//b" and a trailing "/" collapsed), so
// that ".." steps up rather than naming a folder called "..".
QString CombineFolder(const QString& current, const QString& typed);

// A volume root needs no check: it exists whenever it is listed.
bool IsRootFolder(const QString& folder);

// Free space of the volume holding folder, in KB (64 bits: today's disks
// hold more than a 32-bit byte count). 0 when the folder is empty or its
// volume cannot be asked.
uint64_t FreeKilobytes(const QString& folder);

}  // namespace zq::fetch
