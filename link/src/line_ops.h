#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_codec.h"
#include "transport.h"

// The four line primitives on an already loaded link record. The exported
// operations of the same names check their arguments and call these; the
// exchanges and data transfers call these directly.
namespace zq::link::detail {

LinkResult WriteFrame(const Link& link, uint8_t command, const uint8_t* data, uint16_t count, bool isLast,
                      uint8_t sequence);
LinkResult ReadFrameFromLine(const Link& link, uint8_t* data, size_t capacity, FrameFields* f);
LinkResult RecvReplyOn(const Link& link, uint16_t* kind);
LinkResult SendReplyOn(const Link& link, uint16_t kind);

// Largest data part of one outgoing frame for this record: blockSize, capped
// by what the form's length field can carry; 0 when blockSize is 0.
uint16_t FrameDataSize(const Link& link);

// Callback helpers; no call when the record is null.
inline int CallBack(const LinkCallback* cb, int code, uint32_t value) {
    return (cb && cb->proc) ? cb->proc(code, value, cb->context) : 0;
}

}  // namespace zq::link::detail
