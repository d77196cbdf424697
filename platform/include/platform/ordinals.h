#pragma once

// The ordinal tables of the suite's libraries (ZqLinkProcAddress,
// Zm1ProcAddress, ZmxProcAddress, ExkProcAddress, K4zProcAddress) are all
// written one way: a switch over the ordinal with one case per operation,
// and null for every other number (an empty slot):
//
//   void* ExampleProcAddress(uint32_t ordinal) {
//       switch (ordinal) {
//           ZQ_ORDINAL_CASE(1, ExampleOpen)
//           ZQ_ORDINAL_CASE(2, ExampleClose)
//       default: return nullptr;
//       }
//   }
//
// The macro also fits an X-macro list of (ordinal, name) pairs such as
// ZMX_OPERATIONS.
#define ZQ_ORDINAL_CASE(ordinal, name) \
    case ordinal:                      \
        return reinterpret_cast<void*>(&name);
