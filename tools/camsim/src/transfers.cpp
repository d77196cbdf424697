/*
 * Simulates the camera's side of file transfers and of the play and record commands. SendFile
 * announces a stored file's name and size, then streams its data or thumbnail; TakeFile checks an
 * offered file, answers with the number it will get, receives the bytes and stores them. Play and
 * Record wait out a simulated working time before answering. Each works on the memory that Cur()
 * returns: new files are persisted, appended to its list and made its current file, and Stores
 * decides which kinds a model accepts.
 */
#include "camera_impl.h"
#include "content.h"
#include "platform/clock.h"

namespace zq::camsim {
namespace {

constexpr uint32_t kStoreBeforeClosingReplyMs = 50;

}  // namespace

// Pictures on every model; sounds and pictures with sound on the ZM-2 and
// ZM-70; movies on the ZM-70.
bool Camera::Impl::Stores(FileKind kind) const {
    // Every kind is handled by a case, so the return after the switch is reached only by a value
    // outside the enumeration.
    switch (kind) {
    case FileKind::Jpeg:
    case FileKind::Tiff: return true;
    case FileKind::Wav:
    case FileKind::Kja:
    case FileKind::Kta: return is(kZ2 | kZ70);
    case FileKind::Avi: return is(kZ70);
    }
    return false;
}

// The request is a two-byte little-endian file number in the current memory. Command 0xA4 asks for
// the thumbnail; any other command handled here asks for the file's data.
void Camera::Impl::SendFile(uint8_t cmd, const Bytes& d) {
    if (d.size() != 2) return Status(cmd, kBadValue);
    const StoredFile* f = FileAt(Cur(), Le16(d, 0));
    if (!f) return Status(cmd, kNoSuchFile);
    const Bytes& content = cmd == 0xA4 ? f->thumbnail : f->data;
    if (content.empty()) return Status(cmd, kNoSuchFile);  // a sound has no thumbnail
    // The header is two zero bytes, the name field and the 32-bit size; the content follows as a
    // separate stream.
    Bytes r{0, 0};
    const std::string field = NameField(f->name);
    r.insert(r.end(), field.begin(), field.end());
    Put32(r, content.size());
    // The stream sends this copy, taken once the size is in the header, not a reference into the
    // stored file.
    const Bytes copy = content;
    // If the header cannot be sent, no data follows and nothing is noted.
    if (!SendMessage(cmd, r)) return;
    const Stream s = SendData(copy);
    Note(s == Stream::Done ? "file sent" : s == Stream::Cancelled ? "file transfer cancelled by the PC"
                                                                  : "file transfer failed");
}

// The request is 16 bytes: a 12-character name field with the dot at index 8 and a three-character
// extension, then the size.
void Camera::Impl::TakeFile(uint8_t cmd, const Bytes& d) {
    if (d.size() != 16) return Status(cmd, kBadValue);
    const std::string field(d.begin(), d.begin() + 12);
    // Little-endian size; the top byte is widened before the 24-bit shift. For example, bytes 00
    // 04 00 00 give 1024.
    const uint32_t size = d[12] | d[13] << 8 | d[14] << 16 | uint32_t(d[15]) << 24;
    FileKind kind;
    // The kind is checked before the size, memory presence, protection, file count and free space,
    // in that order.
    if (field[8] != '.' || !KindFromExtension(field.substr(9, 3), &kind) || !Stores(kind))
        return Status(cmd, kExtended, kExtUnsupportedKind);
    if (size == 0) return Status(cmd, kBadValue);
    Memory& m = Cur();
    if (!m.present) return Status(cmd, kExtended, kExtNoCard);
    if (m.writeProtected) return Status(cmd, kWriteProtected);
    if (m.files.size() >= m.maxFiles) return Status(cmd, kTooManyFiles);
    if (size > m.Free()) return Status(cmd, kMemoryFull);
    // The file is appended, so its number follows the last one: with four files stored it gets 5.
    const uint16_t number = static_cast<uint16_t>(m.files.size() + 1);
    Bytes r{0, 0};
    Put16(r, number);
    // The PC learns the number before any data moves; if this answer fails, no data is received.
    if (!SendMessage(cmd, r)) return;
    Bytes data;
    const Stream s = ReceiveData(size, &data);
    // Four zero bytes are the closing answer for a cancelled stream. The other outcomes replace
    // them with the new file's number or the extended status.
    Bytes closing{0, 0, 0, 0};
    if (s == Stream::Done) {
        StoredFile f;
        f.kind = kind;
        f.name = NextFileName(m, kind);
        f.data = std::move(data);
        f.date = FromSys(Now());
        // The first ZM-1 does not date pictures it is sent.
        f.hasDate = !firstZm1();
        f.thumbnail = MakeThumbnail(spec->model, kind, f.data);
        MeasureFile(&f);
        // Persisted before the file is moved into the list.
        Persist(PersistAdd(m, &f));
        m.files.push_back(std::move(f));
        m.current = number;
        closing = {0, 0};
        Put16(closing, number);
        Note("file received as " + m.files.back().name);
    } else if (s == Stream::Failed) {
        closing[0] = kExtended;
        lastExtended = kExtTransferFailed;
        Note("file transfer failed");
    } else {
        Note("file transfer cancelled by the PC");
    }
    // Only command 0xA5 gets a closing answer; other commands end after the stream.
    if (cmd == 0xA5) {
        // The camera writes the file to its memory before it answers. The PC
        // throws its receive queue away right after the last acknowledgement,
        // so an answer sent at once would be lost and only repeated after the
        // camera's acknowledgement wait.
        platform::SleepMs(kStoreBeforeClosingReplyMs);
        SendMessage(cmd, closing);
    }
}

// Only the ZM-2 and ZM-70 play. If the wait fails, no answer is sent.
void Camera::Impl::Play(const Bytes& d) {
    const uint8_t cmd = 0x70;
    if (!is(kZ2 | kZ70)) return Status(cmd, kUnknownCommand);
    if (d.size() != 2) return Status(cmd, kBadValue);
    Memory& m = Cur();
    // File number 0 plays the current file, as the copy program asks.
    const uint16_t n = Le16(d, 0) != 0 ? Le16(d, 0) : m.current;
    if (!FileAt(m, n)) return Status(cmd, kNoSuchFile);
    m.current = n;
    bool cancelled = false;
    // The ZM-70 only waits; the ZM-2 reports progress under the command's code while it waits.
    const bool ok = spec->model == Model::ZM70 ? WaitWorking(opt.playMs, &cancelled)
                                               : ProgressWork(cmd, opt.playMs, &cancelled);
    if (!ok) return;
    Note(cancelled ? "playback stopped by the PC" : "playback finished");
    Bytes r{0, 0};
    Put16(r, n);
    // The answer names the played file whether playback finished or was stopped.
    Reply(cmd, r);
}

// ZM-70 only; the single request byte's value is not read.
void Camera::Impl::Record(const Bytes& d) {
    const uint8_t cmd = 0x60;
    if (!is(kZ70)) return Status(cmd, kUnknownCommand);
    if (d.size() != 1) return Status(cmd, kBadValue);
    Memory& m = Cur();
    if (!m.present) return Status(cmd, kExtended, kExtNoCard);
    if (m.writeProtected) return Status(cmd, kWriteProtected);
    if (m.files.size() >= m.maxFiles) return Status(cmd, kTooManyFiles);
    // The seed advances on every call that gets this far, even when the free-space check then
    // refuses the picture.
    StoredFile f = RecordedPicture(spec->model, recordSeed++);
    if (f.data.size() > m.Free()) return Status(cmd, kMemoryFull);
    bool cancelled = false;
    if (!WaitWorking(opt.recordMs, &cancelled)) return;
    if (!cancelled) {
        f.name = NextFileName(m, f.kind);
        f.date = FromSys(Now());
        // A thumbnail is made only when the recorded picture came without one.
        if (f.thumbnail.empty()) f.thumbnail = MakeThumbnail(spec->model, f.kind, f.data);
        Persist(PersistAdd(m, &f));
        m.files.push_back(std::move(f));
        // The new file is last, so its number is the file count after the append.
        m.current = static_cast<uint16_t>(m.files.size());
        Note("picture recorded as " + m.files.back().name);
    } else {
        Note("recording stopped by the PC");
    }
    // A stopped recording still answers with kOk; only the note differs.
    Status(cmd, kOk);
}

}  // namespace zq::camsim
