#pragma once

#include <cstdint>

// The message that ends a copy run, from the run's result (low 16 bits):
// none for success, a cancel and the 0x0011 success variant; a text for the
// camera's memory, protection and file-count refusals, bad file data, a lost
// connection and a lack of memory; a general text for anything else.
namespace zq::store {

// A string id of the program's table, or 0 for no message.
int ResultMessage(uint32_t result);

}  // namespace zq::store
