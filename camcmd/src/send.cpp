/*
 * Sends one file from the PC to the camera. SendToCamera first checks the session and the record.
 * The size must be a non-zero multiple of 1024 that fits in the caller's block. It then checks the
 * model and has exifkit confirm that the data really is of the declared type. For the first ZM-1
 * variant, exifkit also rewrites the data into a copy that this call owns. Outgoing holds
 * whichever block goes out and frees the copy when the call returns. The file is then announced
 * with a name template and its size, the file number is taken from the reply, and the data is sent
 * as one frame. On the ZM-70 a closing reply carries the final number. Zm1SendDscFile takes the
 * type from the record, while Zm1SendDscFile0 always sends as JPEG.
 */
#include <cstring>

#include "exifkit.h"
#include "progress.h"
#include "session.h"
#include "platform/library.h"
#include "sidelib.h"
#include "transfer.h"

namespace zq::cmd {
namespace {

// For example, 20480 bytes passes and 20000 bytes is rejected.
constexpr uint32_t kSizeUnit = 1024;
// This detection code from exifkit is counted as TIFF before it is compared with the declared
// type.
constexpr uint16_t kDetectedBigEndianTiff = 8;
// The variant code handed to ModifyXIFMem: the ZM-1 model type times 16.
constexpr uint16_t kFirstZm1Variant = kModelZm1 * 16 + 0;

// The camera names stored files itself; the announcement only tells it the
// kind.
const char* NameTemplate(uint16_t type) {
    static const char* const kTemplates[] = {"ZQX00000.JPG", "ZQX00000.TIF", "ZQX00000.WAV",
                                             "ZQX00000.KJA", "ZQX00000.KTA", "ZQX00000.AVI"};
    // The index is type minus 1. SendToCamera has already rejected type 0 and any type above
    // kZm1FileAvi.
    return kTemplates[type - 1];
}

// exifkit is loaded afresh for every file and released before the camera is
// contacted.
class ImageLibrary {
public:
    ImageLibrary() : handle_(OpenSideLibrary("libexifkit.so")) {}
    // The object lives only inside CheckWithImageLibrary, so the library is closed again before
    // the announcement goes out.
    ~ImageLibrary() { platform::CloseLibrary(handle_); }
    ImageLibrary(const ImageLibrary&) = delete;
    ImageLibrary& operator=(const ImageLibrary&) = delete;

    template <typename F>
    F Function(const char* name) const {
        return reinterpret_cast<F>(platform::LibrarySymbol(handle_, name));
    }

private:
    void* handle_;
};

// The block that goes to the camera: the caller's, or the adapted copy that
// this call owns.
struct Outgoing {
    ZqMem block = nullptr;
    uint32_t size = 0;
    // The copy made by ModifyXIFMem, if any. block either points here or at the caller's data,
    // which is never freed.
    ZqMem owned = nullptr;
    ~Outgoing() { ZqMemFree(owned); }
};

uint16_t CheckWithImageLibrary(const SessionRecord& s, const FileTransferRecord& record, uint16_t type,
                               Outgoing* out) {
    ImageLibrary exifkit;
    auto check = exifkit.Function<decltype(&CheckXIFLoadableMem)>("CheckXIFLoadableMem");
    if (!check) return kZm1NoImageLibrary;
    uint16_t detected = 0;
    const uint16_t verdict = check(record.Data, record.DataSize, s.ModelType(), nullptr, &detected);
    if (verdict == EXK_NO_MEMORY) return kZm1OutOfMemory;
    if (detected == kDetectedBigEndianTiff) detected = kZm1FileTiff;
    // Both checks must pass: for example, data declared as WAV that exifkit finds to be JPEG is
    // refused as kZm1UnknownFileType.
    if (verdict != EXK_OK || detected != type) return kZm1UnknownFileType;

    out->block = record.Data;
    out->size = record.DataSize;
    if (s.IsFirstZm1Variant()) {
        auto modify = exifkit.Function<decltype(&ModifyXIFMem)>("ModifyXIFMem");
        if (!modify) return kZm1NoImageLibrary;
        uint32_t removed = 0;
        ZqMem adapted = nullptr;
        uint32_t adaptedSize = 0;
        const uint16_t r = modify(kFirstZm1Variant, record.Data, record.DataSize, &removed, &adapted, &adaptedSize);
        // The copy is taken over before any check, so a block returned along with a failure is
        // still freed by Outgoing.
        out->owned = adapted;
        if (r == EXK_NO_MEMORY) return kZm1OutOfMemory;
        // The camera takes only whole kilobytes, and never more than the
        // block holds.
        if (r != EXK_OK || !adapted || adaptedSize == 0 || adaptedSize % kSizeUnit != 0 ||
            ZqMemSize(adapted) < adaptedSize)
            return kZm1UnknownFileType;
        out->block = adapted;
        out->size = adaptedSize;
    }
    return kZm1Ok;
}

uint32_t SendToCamera(Zm1Session session, FileTransferRecord* record, uint16_t mode, ProgressSpec* spec,
                      bool jpegOnly) {
    SessionRecord s;
    if (const uint16_t r = LookupSession(session, &s)) return r;
    if (!record || mode > 3) return kZm1InvalidArgument;
    // In JPEG-only mode the record's FileType is not read at all.
    const uint16_t type = jpegOnly ? uint16_t{kZm1FileJpeg} : record->FileType;
    if (type == 0 || type > kZm1FileAvi || record->DataSize == 0 || record->DataSize % kSizeUnit != 0 ||
        ZqMemSize(record->Data) < record->DataSize)
        return kZm1InvalidArgument;
    // Cleared before any camera work, so a failure leaves the file number at 0.
    record->FileNumber = 0;

    CommandLink link;
    if (const uint32_t r = BeginCommand(session, &s, &link)) return r;
    const uint8_t model = s.ModelType();
    // Other models are refused only after the session record has been read and the link built.
    if (model != kModelZm1 && model != kModelZm2 && model != kModelZm50 && model != kModelZm70)
        return kZm1InvalidArgument;

    Outgoing outgoing;
    // The image check comes before progress is prepared, so rejected data never touches the shared
    // window state.
    if (const uint16_t r = CheckWithImageLibrary(s, *record, type, &outgoing)) return r;

    PreparedProgress progress;
    if (const uint16_t r = PrepareProgress(mode, spec, ProgressWindowUse::Write, s.speedCode, &progress)) return r;

    const uint8_t command = model == kModelZm70 ? kCmdReceiveFileZm70 : kCmdReceiveFile;
    uint8_t announcement[16];
    std::memcpy(announcement, NameTemplate(type), 12);
    // The size goes out little-endian in bytes 12 to 15: 20480 (0x5000) becomes 00 50 00 00.
    for (int i = 0; i < 4; ++i) announcement[12 + i] = static_cast<uint8_t>(outgoing.size >> (8 * i));
    uint8_t reply[4] = {};
    const uint32_t accepted =
        Exchange(session, link, command, announcement, sizeof announcement, reply, sizeof reply, nullptr, nullptr, 4);
    if (Zm1Code(accepted) != kZm1Ok) return accepted;
    const uint8_t detail = reply[1];
    // Provisional file number; on the ZM-70 the closing reply replaces it.
    record->FileNumber = Le16(reply + 2);
    SetProgressFile(record->Name, outgoing.size);

    const uint16_t sent = SendDataFrame(link.Handle(), outgoing.block, outgoing.size, progress.Link());
    // The closing steps run after both success and cancel; any other send failure returns at once.
    if (sent == kZm1Ok || sent == kZm1Cancelled) {
        if (s.config.noAck == 0) WaitLoop(s.config.closeDelayMs);
        // The ZM-70 confirms the stored file, also after a cancel, and only
        // then is it ready for the next command.
        if (command == kCmdReceiveFileZm70) {
            uint8_t replyCommand = 0;
            uint8_t closing[4] = {};
            uint16_t received = sizeof closing;
            const uint16_t r = RecvCommand(link.Handle(), command, nullptr, 0, &replyCommand, closing, &received, nullptr);
            if (r != kZm1Ok) return r;
            const uint32_t closed = FinishExchange(session, link, closing, received, sizeof closing, 4);
            if (Zm1Code(closed) != kZm1Ok) return closed;
            record->FileNumber = Le16(closing + 2);
        }
    }
    // Only the plain receive command carries the announcement's detail byte in its result; the
    // ZM-70 path returns the send result alone.
    return command == kCmdReceiveFile ? WithDetail(sent, detail) : sent;
}

}  // namespace
}  // namespace zq::cmd

using namespace zq::cmd;

extern "C" {

uint32_t Zm1SendDscFile(Zm1Session session, FileTransferRecord* record, uint16_t progressMode,
                        ProgressSpec* progress) {
    return SendToCamera(session, record, progressMode, progress, false);
}

uint32_t Zm1SendDscFile0(Zm1Session session, FileTransferRecord* record, uint16_t progressMode,
                         ProgressSpec* progress) {
    return SendToCamera(session, record, progressMode, progress, true);
}

}  // extern "C"
