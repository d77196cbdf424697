#pragma once

// Progress reporting of the transfers, record and play: none, the caller's
// callback, or the module's own progress window (English or Japanese), which
// lives in a separate window library loaded only when a display is there.

#include <cstdint>

#include "zm1cmd.h"
#include "zqlink.h"

namespace zq::cmd {

enum class ProgressWindowUse {
    Read,           // file to the PC
    Thumb,          // thumbnail to the PC
    Write,          // file to the camera
    PlayPercent,    // the camera's own progress frames (ZM-2)
    RecordPercent,
    PlayTime,       // elapsed seconds while the camera works (ZM-70)
    RecordTime,
};

// The callback the link gets for one operation; null in mode 0.
struct PreparedProgress {
    LinkCallback callback{};
    bool active = false;
    const LinkCallback* Link() const { return active ? &callback : nullptr; }
};

// Checks mode and specification before anything is sent and prepares the
// link callback. Mode 1 needs a specification with a callback; modes 2 and 3
// need a specification (0xFF4A) with an owner window and a usable display
// (0xFF83). In modes 2 and 3 this also becomes the transfer the progress
// window shows. Returns 0, 0xFF4A or 0xFF83.
uint16_t PrepareProgress(uint16_t mode, const ProgressSpec* spec, ProgressWindowUse use, uint16_t speedCode,
                         PreparedProgress* out);

// What the window of the current transfer shows and how often its bar is
// redrawn: the name text (read when the window opens; must stay valid until
// then) and the size in bytes.
void SetProgressFile(const char* name, uint32_t size);

}  // namespace zq::cmd
