#pragma once

#include "platform/ordinals.h"
#include "zmx.h"

// The ordinal table of a library that exports the Zmx interface
// (libzmxcmd.so, libzmxshare.so): the body of its ZmxProcAddress, written
// once. Each library includes this where it defines ZmxProcAddress, so the
// addresses are of its own operations.
namespace zq::zmx {

inline void* OperationAtOrdinal(uint32_t ordinal) {
    switch (ordinal) {
        ZMX_OPERATIONS(ZQ_ORDINAL_CASE)
    default: return nullptr;
    }
}

}  // namespace zq::zmx
