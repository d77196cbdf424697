#pragma once

// The desktop kit is a static library linked into each windows program; the
// macro keeps its symbols visible should it be linked into a shared library.
#define ZQ_DESKTOP_API __attribute__((visibility("default")))
