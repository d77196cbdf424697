#include <cstring>

#include "progress.h"
#include "session.h"
#include "transfer.h"

namespace zq::cmd {
namespace {

constexpr uint16_t kAnnouncementSize = 18;  // status, detail, 12-character name, size
constexpr size_t kNameField = 12;

// Type code from the extension in characters 10 to 12 of the name field;
// 0 for an extension the PC does not know.
uint16_t FileTypeOf(const uint8_t* nameField) {
    static const struct {
        const char* ext;
        uint16_t type;
    } kTypes[] = {{"JPG", kZm1FileJpeg},     {"TIF", kZm1FileTiff},      {"WAV", kZm1FileWav},
                  {"KJA", kZm1FileJpegSound}, {"KTA", kZm1FileTiffSound}, {"AVI", kZm1FileAvi}};
    for (const auto& t : kTypes)
        if (std::memcmp(nameField + 9, t.ext, 3) == 0) return t.type;
    return 0;
}

void CopyNameWithoutSpaces(const uint8_t* nameField, char* out) {
    size_t n = 0;
    for (size_t i = 0; i < kNameField && nameField[i] != '\0'; ++i)
        if (nameField[i] != ' ') out[n++] = static_cast<char>(nameField[i]);
    out[n] = '\0';
}

uint32_t ReceiveFromCamera(Zm1Session session, FileTransferRecord* record, uint16_t mode, ProgressSpec* hook,
                           bool thumbnail, bool writesType) {
    SessionRecord s;
    if (const uint16_t r = LookupSession(session, &s)) return r;
    if (!record || !record->Name || mode > 3 || record->FileNumber == 0) return kZm1InvalidArgument;
    record->Name[0] = '\0';
    record->Data = nullptr;
    record->DataSize = 0;
    if (writesType) record->FileType = 0;

    CommandLink link;
    if (const uint32_t r = BeginCommand(session, &s, &link)) return r;
    if (thumbnail && s.ModelType() == kModelZm1) return kZm1NotAvailable;

    PreparedProgress progress;
    if (const uint16_t r = PrepareProgress(mode, hook, thumbnail ? ProgressWindowUse::Thumb : ProgressWindowUse::Read,
                                           s.speedCode, &progress))
        return r;

    const uint8_t request[2] = {static_cast<uint8_t>(record->FileNumber & 0xFF),
                                static_cast<uint8_t>(record->FileNumber >> 8)};
    uint8_t reply[kAnnouncementSize] = {};
    const uint32_t announced = Exchange(session, link, thumbnail ? kCmdSendThumbnailToPc : kCmdSendFileToPc, request,
                                        sizeof request, reply, sizeof reply, nullptr, nullptr, kAnnouncementSize);
    if (Zm1Code(announced) != kZm1Ok) return announced;
    const uint8_t detail = reply[1];
    const uint8_t* nameField = reply + 2;
    const uint32_t size = Le32(reply + 14);

    if (size == 0) {
        AbortCameraTransfer(link.Handle());
        return kZm1EmptyFile;
    }
    const uint16_t type = FileTypeOf(nameField);
    if (type == 0) {
        AbortCameraTransfer(link.Handle());
        return kZm1UnknownFileType;
    }
    if (writesType) record->FileType = type;
    CopyNameWithoutSpaces(nameField, record->Name);

    ZqMem block = ZqMemAlloc(size);
    if (!block) {
        AbortCameraTransfer(link.Handle());
        return kZm1OutOfMemory;
    }
    record->Data = block;
    record->DataSize = size;
    SetProgressFile(record->Name, size);

    // The camera needs a moment between its announcement and the first
    // frame it can have acknowledged.
    if (!thumbnail && s.config.noAck == 0) WaitLoop(s.config.closeDelayMs);

    uint32_t received = size;
    const uint16_t r = RecvDataFrame(link.Handle(), &block, &received, progress.Link());
    if (r != kZm1Ok) {
        // A camera whose stream broke off is still in its transfer state;
        // a cancel has told it already, and a stream of the wrong length
        // has ended on its own.
        if (r != kZm1Cancelled && r != kZm1FramingError) AbortCameraTransfer(link.Handle());
        // Nothing that did not arrive whole is handed out: only the count
        // of a stream that ended early or ran long tells how much came.
        ZqMemFree(block);
        record->Data = nullptr;
        record->DataSize = r == kZm1FramingError ? received : 0;
        return r;
    }
    return WithDetail(kZm1Ok, detail);
}

}  // namespace
}  // namespace zq::cmd

using namespace zq::cmd;

extern "C" {

uint32_t Zm1ReceiveDscFile(Zm1Session session, FileTransferRecord* record, uint16_t progressMode,
                           ProgressSpec* progress) {
    return ReceiveFromCamera(session, record, progressMode, progress, false, true);
}

uint32_t Zm1ReceiveDscFile0(Zm1Session session, FileTransferRecord* record, uint16_t progressMode,
                            ProgressSpec* progress) {
    return ReceiveFromCamera(session, record, progressMode, progress, false, false);
}

uint32_t Zm1ReceiveThumbnailData(Zm1Session session, FileTransferRecord* record, uint16_t progressMode,
                                 ProgressSpec* progress) {
    return ReceiveFromCamera(session, record, progressMode, progress, true, true);
}

}  // extern "C"
