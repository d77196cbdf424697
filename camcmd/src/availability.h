#pragma once

// Which camera models may use an operation, and what the others are told.

#include <cstdint>

#include "session.h"

namespace zq::cmd {

inline constexpr uint16_t kOk = kZm1Ok;
inline constexpr uint16_t kNA = kZm1NotAvailable;  // 0xFF46
inline constexpr uint16_t kNF = kZm1NotForModel;   // 0xFF4F

// Refusal code per model; 0 admits the model. The first ZM-1 variant (ZM-1
// with variant byte 0) has its own column.
struct Availability {
    uint16_t zm1First;
    uint16_t zm1;
    uint16_t zm2;
    uint16_t zm50;
    uint16_t zm70;
};

inline constexpr Availability kAllModels{kOk, kOk, kOk, kOk, kOk};

inline uint16_t Refusal(const Availability& a, const SessionRecord& s) {
    switch (s.ModelType()) {
    case kModelZm1: return s.IsFirstZm1Variant() ? a.zm1First : a.zm1;
    case kModelZm2: return a.zm2;
    case kModelZm50: return a.zm50;
    default:
        // Type 7 and above share the ZM-70's command set.
        if (s.ModelType() >= kModelZm70) return a.zm70;
        return (a.zm1First | a.zm1 | a.zm2 | a.zm50 | a.zm70) != 0 ? kNA : kOk;
    }
}

}  // namespace zq::cmd
