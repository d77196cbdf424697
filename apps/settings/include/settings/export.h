#pragma once

// The settings module is a static library linked into each program; the
// macro keeps its symbols visible should it be linked into a shared library.
#define ZQ_SETTINGS_API __attribute__((visibility("default")))
