/*
 * Turns a result word into a fixed English text. Zm1ResultText takes the code part of the result
 * and tries the fixed texts first. Codes strictly between kZm1CameraStatusBase and
 * kZm1CameraExtendedError then get a "camera status 0xNN" text from a table built on first use.
 * Everything else reads "unknown result". Every returned pointer refers to static storage that
 * lives as long as the process.
 */
#include <array>
#include <cstdio>
#include <string>

#include "zm1result.h"

using namespace zq::cmd;

namespace {

// Returns null for codes without fixed text, so the caller can fall back to the status table.
const char* FixedText(uint16_t code) {
    switch (code) {
    case kZm1Ok: return "success";
    // Matches FinishExchange, which shifts the camera's extended byte into bits 16 to 23.
    case kZm1CameraExtendedError: return "camera error (extended error byte in bits 16-23)";
    case kZm1NoImageLibrary: return "image-metadata library or one of its functions cannot be loaded";
    case kZm1EmptyFile: return "the camera has no data for this file";
    case kZm1NotAvailable: return "not available on this camera model";
    case kZm1UnknownFileType: return "unrecognised file type";
    case kZm1BadModelType: return "the camera reported an unknown model type";
    case kZm1BadState: return "the camera reported an unknown operating state";
    case kZm1InvalidArgument: return "invalid argument";
    case kZm1BadSession: return "no such camera session";
    case kZm1PortAlreadyOpen: return "port already open";
    case kZm1Enq: return "the camera answered the identification with ENQ";
    case kZm1NotForModel: return "not available for this model type, or CRC error";
    case kZm1LineError: return "line error while waiting for an acknowledgement";
    case kZm1Cancelled: return "cancelled";
    case kZm1RetriesExhausted: return "no answer from the camera (attempts used up)";
    case kZm1SessionLockFailed: return "session block cannot be locked";
    case kZm1NoOwnerWindow: return "progress window without an owner window";
    case kZm1OutOfMemory: return "out of memory, or the reply thread failed";
    case kZm1CommError: return "communication error";
    case kZm1Timeout: return "time-out";
    case kZm1FramingError: return "framing error or size mismatch";
    case kZm1BadSpeed: return "speed not possible";
    case kZm1PortError: return "the port cannot be opened, set up or released";
    default: return nullptr;
    }
}

// "camera status 0x05" for every status byte, built once.
const std::array<std::string, 256>& StatusTexts() {
    // The lambda runs once, on the first lookup; the language makes this initialisation happen
    // once even with several threads.
    static const std::array<std::string, 256> texts = [] {
        std::array<std::string, 256> t;
        for (int i = 0; i < 256; ++i) {
            char buf[32];
            // The %02X format always gives two hex digits, so for example status 5 becomes "camera
            // status 0x05".
            std::snprintf(buf, sizeof buf, "camera status 0x%02X", i);
            t[i] = buf;
        }
        return t;
    }();
    return texts;
}

}  // namespace

extern "C" const char* Zm1ResultText(uint32_t result) {
    // Results can also carry a detail byte and an extended byte; only the code part picks the
    // text, so a success with a detail still reads "success".
    const uint16_t code = Zm1Code(result);
    if (const char* text = FixedText(code)) return text;
    // The strict comparisons leave both bounds to the fixed texts. The table index is the code's
    // low byte.
    if (code > kZm1CameraStatusBase && code < kZm1CameraExtendedError) return StatusTexts()[code & 0xFF].c_str();
    return "unknown result";
}
