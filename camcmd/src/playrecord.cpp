/*
 * Runs the camera's play and record operations, which the camera answers only once it has
 * finished. Zm1Play and Zm1Record first look up the session and check the arguments. They then
 * prepare progress, so a bad progress mode fails before any link is built. Next they build a
 * CommandLink and hand the request to RunLongCommand. RunLongCommand sends the command, raises the
 * link's retry count for the wait, and then receives the final reply with the progress callback
 * attached. Play is refused on every model except ZM-70 and ZM-2, and record on every model except
 * ZM-70.
 */
#include "progress.h"
#include "session.h"
#include "transfer.h"

namespace zq::cmd {
namespace {

// The ZM-70 answers only when it has finished, however long that takes: each
// attempt waits one time limit, and the attempts last as long as it works.
constexpr uint16_t kZm70WaitAttempts = 32767;

// Sends the command, then waits for the camera's final reply with progress.
uint32_t RunLongCommand(Zm1Session session, CommandLink& link, uint8_t command,
                        const uint8_t* data, uint16_t length, uint8_t* reply, uint16_t capacity,
                        uint16_t replyRetries, const PreparedProgress& progress) {
    uint8_t replyCommand = 0;
    uint16_t received = 0;
    // The send carries no progress callback, and at this point received is still 0.
    if (const uint16_t r = SendCommand(link.Handle(), command, data, length, &replyCommand, reply, &received, nullptr))
        return r;
    // The retry count is raised only after the send, so the send uses the session's own retries
    // and only the wait for the reply gets the larger count. With the default 2200 ms time limit,
    // 32767 attempts allow roughly 72,000 seconds of waiting.
    link.SetWord(link::kFieldRetries, replyRetries);
    // RecvCommand takes received as the room in reply and returns it as the byte count, so it must
    // be reset to capacity here.
    received = capacity;
    if (const uint16_t r =
            RecvCommand(link.Handle(), command, data, length, &replyCommand, reply, &received, progress.Link()))
        return r;
    // Passing capacity as the minimum makes a short reply a framing error: play needs all 4 bytes
    // and record both of its 2.
    return FinishExchange(session, link, reply, received, capacity, capacity);
}

}  // namespace
}  // namespace zq::cmd

using namespace zq::cmd;

extern "C" {

uint32_t Zm1Play(Zm1Session session, uint16_t* fileNumber, uint16_t progressMode, ProgressSpec* progress) {
    SessionRecord s;
    if (const uint16_t r = LookupSession(session, &s)) return r;
    // Valid progress modes are 0 to 3. The file number is both the input and the output, so it
    // must not be null.
    if (!fileNumber || progressMode > 3) return kZm1InvalidArgument;
    const bool zm70 = s.ModelType() == kModelZm70;
    // Both checks come before any progress or link work, so an unsupported model returns without
    // touching the port.
    if (!zm70 && s.ModelType() != kModelZm2) return kZm1NotAvailable;

    PreparedProgress prepared;
    // The ZM-70 gets the elapsed-seconds window and the ZM-2 the camera's own percentage frames.
    if (const uint16_t r = PrepareProgress(progressMode, progress,
                                           zm70 ? ProgressWindowUse::PlayTime : ProgressWindowUse::PlayPercent,
                                           s.speedCode, &prepared))
        return r;
    CommandLink link;
    if (const uint32_t r = BeginCommand(session, &s, &link)) return r;

    // The file number goes out little-endian: for example, 0x0102 is sent as {0x02, 0x01}.
    const uint8_t request[2] = {static_cast<uint8_t>(*fileNumber & 0xFF), static_cast<uint8_t>(*fileNumber >> 8)};
    uint8_t reply[4] = {};
    const uint32_t r = RunLongCommand(session, link, kCmdPlay, request, sizeof request, reply, sizeof reply,
                                      zm70 ? kZm70WaitAttempts : s.config.retries, prepared);
    // The replaced file number is written only on success, taken from bytes 2 and 3 of the reply.
    // Zm1Code drops the detail byte, so a success that carries a detail still counts.
    if (Zm1Code(r) == kZm1Ok) *fileNumber = Le16(reply + 2);
    return r;
}

uint32_t Zm1Record(Zm1Session session, uint16_t progressMode, ProgressSpec* progress) {
    SessionRecord s;
    if (const uint16_t r = LookupSession(session, &s)) return r;
    if (progressMode > 3) return kZm1InvalidArgument;
    const bool zm70 = s.ModelType() == kModelZm70;

    PreparedProgress prepared;
    if (const uint16_t r = PrepareProgress(progressMode, progress,
                                           zm70 ? ProgressWindowUse::RecordTime : ProgressWindowUse::RecordPercent,
                                           s.speedCode, &prepared))
        return r;
    CommandLink link;
    if (const uint32_t r = BeginCommand(session, &s, &link)) return r;
    // Unlike play, a model other than the ZM-70 is refused with kZm1NotForModel, and only after
    // the session has been read and the link built.
    if (!zm70) return kZm1NotForModel;

    const uint8_t request[1] = {0x01};
    uint8_t reply[2] = {};
    return RunLongCommand(session, link, kCmdRecord, request, sizeof request, reply, sizeof reply,
                          zm70 ? kZm70WaitAttempts : s.config.altRetries, prepared);
}

}  // extern "C"
