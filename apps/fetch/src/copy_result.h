#pragma once

#include <cstdint>

namespace zq::fetch {

// The string a copy's result is reported with (0: no message): the image
// library's storing answers, the free-space stop (5), a cancel (0xFF61, no
// message) and camera failures. Only the low 16 bits of result count.
int CopyResultMessage(uint32_t result);

}  // namespace zq::fetch
