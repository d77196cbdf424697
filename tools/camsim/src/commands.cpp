/*
 * Serve picks a handler by command byte, and each handler checks the request, reads or changes the
 * shared Camera::Impl state (settings items, the chosen memory, its files) and answers once. A
 * data reply starts with two zero bytes before its payload, while a refusal goes through Status.
 * Erase and Format run only after their arming commands, 0x97 and 0x82; both flags are cleared
 * again by Identify and by 0x37, and switching memory clears the erase flag.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "camera_impl.h"
#include "platform/clock.h"

namespace zq::camsim {

// Each row gives the item byte, the models that may read it, the models that may set it, whether
// the first ZM-1 lacks it, an initial value and the allowed values. The table is built once, on
// the first call.
const std::vector<ItemSpec>& PlainItems() {
    static const std::vector<ItemSpec> kItems = {
        {0x01, kZ70, kZ70, false, 0, {0, 1}},
        {0x02, kZ1 | kZ2 | kZ50, kZ2 | kZ50, false, 1, {0, 1}},
        {0x03, kZ70, kZ70, false, 0, {}},
        {0x05, kZ70, kZ70, false, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {0x06, kZ70, kZ70, false, 0, {}},
        {0x14, kAll, kAll, true, 1, {0, 1}},
        {0x15, kAll, kAll, true, 0, {0, 1}},
        {0x16, kZ70, kZ70, false, 0, {0, 1}},
        {0x17, kZ2 | kZ50, kZ2 | kZ50, false, 1, {0, 1}},
        {0x18, kZ70, kZ70, false, 0, {0, 1, 3}},
        {0x1B, kZ70, kZ70, false, 0, {}},
        {0x1C, kZ70, kZ70, false, 0, {0, 1, 2, 3, 6}},
        {0x1D, kZ70, kZ70, false, 0, {}},
    };
    return kItems;
}

// Faults are checked in list order and the first one that matches sends its status and returns
// true. faultUses is indexed in parallel with opt.faults.commands, so it must be at least as long.
// With count 2, the third matching command passes through.
bool Camera::Impl::InjectedFault(uint8_t cmd) {
    for (size_t i = 0; i < opt.faults.commands.size(); ++i) {
        const CommandFault& f = opt.faults.commands[i];
        // A count of 0 means the fault fires every time.
        if (f.command != cmd || (f.count && faultUses[i] >= f.count)) continue;
        ++faultUses[i];
        char buf[64];
        std::snprintf(buf, sizeof buf, "injected status %02X for command %02X", f.status, cmd);
        Note(buf);
        Status(cmd, f.status, f.extended);
        return true;
    }
    return false;
}

void Camera::Impl::Serve(uint8_t cmd, const Bytes& d) {
    switch (cmd) {
    case 0x31: return Identify(cmd);
    case 0x32: return Speed(d);
    case 0x35:
        // Only the first ZM-1 knows 0x35. It tells whether the last date query (0x95, sub-item 3)
        // found an undated file.
        if (!firstZm1()) return Status(cmd, kUnknownCommand);
        return Status(cmd, lastQueryUndated ? kNoDate : kOk);
    // Hands back the extended code kept by the last Status call with kExtended.
    case 0x36: return Reply(cmd, {0, 0, 0, lastExtended});
    case 0x37:
        // The reply goes out at the current speed, and only then does the line drop to 2400.
        Reply(cmd, {0, 0});
        erasePrepared = formatPrepared = false;
        line->SetBaud(2400);
        return;
    case 0x50: return SetItem(d);
    case 0x51: return GetItem(d);
    case 0x60: return Record(d);
    case 0x70: return Play(d);
    case 0x80: return Format();
    case 0x81: return Copy(d);
    case 0x82:
        // Arms Format; 0x97 below arms Erase in the same way.
        formatPrepared = true;
        return Status(cmd, kOk);
    case 0x90:
    case 0x91: return Step(cmd);
    case 0x92: return SetCurrent(d);
    case 0x93: return Erase(d);
    case 0x94: return WriteMemo(d);
    case 0x95: return FileQuery(d);
    case 0x96: {
        // Current file number of the chosen memory, which is 0 when it holds no files.
        Bytes r{0, 0};
        Put16(r, Cur().current);
        return Reply(cmd, r);
    }
    case 0x97:
        erasePrepared = true;
        return Status(cmd, kOk);
    case 0xA0: return SendFile(cmd, d);
    case 0xA4:
        if (spec->model == Model::ZM1) return Status(cmd, kUnknownCommand);
        return SendFile(cmd, d);
    case 0xA1:
    case 0xA5:
        // 0xA5 is accepted only on the ZM-70, and 0xA1 only on the other models.
        if ((cmd == 0xA5) != (spec->model == Model::ZM70)) return Status(cmd, kUnknownCommand);
        return TakeFile(cmd, d);
    case 0xC0: return Drive(d);
    case 0xC1: return Directory(d);
    case 0xC3: return PathFile(d);
    default: return Status(cmd, kUnknownCommand);
    }
}

void Camera::Impl::Identify(uint8_t cmd) {
    // A new session always starts at 2400 baud.
    line->SetBaud(2400);
    // Unlike Speed, the baud changes before the reply, so the identity goes out at 2400. A zero
    // second identity byte marks the first ZM-1 (see firstZm1).
    erasePrepared = formatPrepared = false;
    Reply(cmd, {0, 0, identity[0], identity[1], identity[2], identity[3]});
}

void Camera::Impl::Speed(const Bytes& d) {
    // The index selects a rate; slot 6 is zero and is refused. The ZM-70 also refuses 2400 and
    // 4800. For example, d = {3} asks for 19200.
    static const uint32_t kBaud[] = {2400, 4800, 9600, 19200, 38400, 57600, 0, 115200};
    if (d.size() != 1 || d[0] > 7 || !kBaud[d[0]] || (spec->model == Model::ZM70 && d[0] < 2))
        return Status(0x32, kBadValue);
    // The reply still travels at the old speed; the new one holds from the
    // PC's next frame on.
    if (SendMessage(0x32, {0, 0})) line->SetBaud(kBaud[d[0]]);
}

// Items with their own layout are handled in the switch; the rest fall through to the PlainItems
// table.
void Camera::Impl::SetItem(const Bytes& d) {
    const uint8_t cmd = 0x50;
    if (d.empty()) return Status(cmd, kBadValue);
    const uint8_t item = d[0];
    switch (item) {
    case 0x00: return MemoryItem(true, d);
    // Seven BCD bytes: century, year, month, day, hour, minute, second. The year is the century
    // times 100 plus the year byte.
    case 0x0A: {
        int v[7];
        if (d.size() != 8) return Status(cmd, kBadValue);
        for (int i = 0; i < 7; ++i)
            if (!FromBcd(d[1 + i], &v[i])) return Status(cmd, kBadValue);
        DateTime t{v[0] * 100 + v[1], v[2], v[3], v[4], v[5], v[6]};
        if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) || t.hour > 23 ||
            t.minute > 59 || t.second > 59)
            return Status(cmd, kBadValue);
        // Only an offset from the host clock is kept, so Now() keeps ticking from the set time.
        clockOffset = ToSys(t) - std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        return Status(cmd, kOk);
    }
    case 0x0F:
        // The owner is exactly 20 bytes after the item byte, the same length as the 20-space
        // default.
        if (d.size() != 21) return Status(cmd, kBadValue);
        owner.assign(d.begin() + 1, d.end());
        return Status(cmd, kOk);
    case 0x11: {
        // Setting protection is refused on every ZM-1, while GetItem refuses it only on the first
        // ZM-1. Layout: item, LE16 file number, flag 0 or 1.
        if (spec->model == Model::ZM1) return Status(cmd, kUnknownItem);
        if (d.size() != 4 || d[3] > 1) return Status(cmd, kBadValue);
        StoredFile* f = FileAt(Cur(), Le16(d, 1));
        if (!f) return Status(cmd, kNoSuchFile);
        f->protect = d[3] == 1;
        if (opt.persist) Persist(PersistProtect(*f));
        return Status(cmd, kOk);
    }
    case 0x12:
        if (d.size() != 2 || d[1] > 1) return Status(cmd, kBadValue);
        // The first camera of the family can enter PC state only at 9600
        // baud or slower.
        if (spec->model == Model::ZM1 && d[1] == 1 && line->baud() > 9600) return Status(cmd, kNotNow);
        opState = d[1];
        return Status(cmd, kOk);
    case 0x19: {
        if (!is(kZ50)) return Status(cmd, kUnknownItem);
        // Layout: item, a zero byte, LE16 file number, LE16 print count.
        if (d.size() != 6 || d[1] != 0) return Status(cmd, kBadValue);
        StoredFile* f = FileAt(Cur(), Le16(d, 2));
        if (!f) return Status(cmd, kNoSuchFile);
        f->printCount = Le16(d, 4);
        return Status(cmd, kOk);
    }
    case 0x1E:
        if (!is(kZ70)) return Status(cmd, kUnknownItem);
        if (d.size() != 4) return Status(cmd, kBadValue);
        // The three bytes are stored in the order they arrive.
        std::copy(d.begin() + 1, d.end(), recordParam);
        return Status(cmd, kOk);
    default:
        break;
    }
    for (const auto& it : PlainItems()) {
        if (it.item != item) continue;
        // A model that lacks the item gets kUnknownItem before the length or value is checked.
        if (!is(it.setModels) || (it.notFirstZm1 && firstZm1())) return Status(cmd, kUnknownItem);
        if (d.size() != 2) return Status(cmd, kBadValue);
        if (!it.allowed.empty() && std::find(it.allowed.begin(), it.allowed.end(), d[1]) == it.allowed.end())
            return Status(cmd, kBadValue);
        // items has 256 entries, so any item byte indexes it.
        items[item] = d[1];
        return Status(cmd, kOk);
    }
    Status(cmd, kUnknownItem);
}

void Camera::Impl::GetItem(const Bytes& d) {
    const uint8_t cmd = 0x51;
    if (d.empty()) return Status(cmd, kBadValue);
    const uint8_t item = d[0];
    Bytes r{0, 0};
    switch (item) {
    case 0x00: return MemoryItem(false, d);
    case 0x0A: {
        // Now() is the host clock plus the offset stored by SetItem 0x0A.
        const DateTime t = FromSys(Now());
        r.insert(r.end(), {Bcd(t.year / 100), Bcd(t.year % 100), Bcd(t.month), Bcd(t.day), Bcd(t.hour),
                           Bcd(t.minute), Bcd(t.second)});
        return Reply(cmd, r);
    }
    case 0x0F:
        r.insert(r.end(), owner.begin(), owner.end());
        return Reply(cmd, r);
    case 0x11: {
        if (firstZm1()) return Status(cmd, kUnknownItem);
        if (d.size() != 3) return Status(cmd, kBadValue);
        const StoredFile* f = FileAt(Cur(), Le16(d, 1));
        if (!f) return Status(cmd, kNoSuchFile);
        r.push_back(f->protect ? 1 : 0);
        return Reply(cmd, r);
    }
    case 0x12:
        r.push_back(opState);
        return Reply(cmd, r);
    case 0x19: {
        if (!is(kZ50)) return Status(cmd, kUnknownItem);
        if (d.size() != 4 || d[1] != 0) return Status(cmd, kBadValue);
        const StoredFile* f = FileAt(Cur(), Le16(d, 2));
        if (!f) return Status(cmd, kNoSuchFile);
        Put16(r, f->printCount);
        return Reply(cmd, r);
    }
    case 0x1E:
        if (!is(kZ70)) return Status(cmd, kUnknownItem);
        r.insert(r.end(), recordParam, recordParam + 3);
        return Reply(cmd, r);
    case 0x20: {
        if (!is(kZ2 | kZ70)) return Status(cmd, kUnknownItem);
        // Pictures that still fit, at the size of a typical picture.
        const Memory& m = Cur();
        // A memory with 1 MiB free gives 1048576 / 51200 = 20. This is then capped by the free
        // file slots and by 65535, and an absent memory gives 0.
        uint64_t n = m.present ? m.Free() / (50 * 1024) : 0;
        n = std::min<uint64_t>(n, m.maxFiles > m.files.size() ? m.maxFiles - m.files.size() : 0);
        Put16(r, static_cast<uint32_t>(std::min<uint64_t>(n, 65535)));
        return Reply(cmd, r);
    }
    default:
        break;
    }
    // A plain item is returned as the byte held in items.
    for (const auto& it : PlainItems()) {
        if (it.item != item) continue;
        if (!is(it.getModels) || (it.notFirstZm1 && firstZm1())) return Status(cmd, kUnknownItem);
        r.push_back(items[item]);
        return Reply(cmd, r);
    }
    Status(cmd, kUnknownItem);
}

void Camera::Impl::MemoryItem(bool set, const Bytes& d) {
    const uint8_t cmd = set ? 0x50 : 0x51;
    if (d.size() != 2) return Status(cmd, kBadValue);
    if (set) {
        // Memory 0 is built-in and 1 is the card. Choosing an absent card gives an extended
        // no-card code, which 0x36 can read back.
        if (mem.size() < 2) return Status(cmd, kUnknownItem);
        if (d[1] > 1) return Status(cmd, kBadValue);
        if (!mem[d[1]].present) return Status(cmd, kExtended, kExtNoCard);
        cur = d[1];
        // Clearing the flag makes an Erase armed before the switch fail with kOutOfSequence.
        erasePrepared = false;
        return Status(cmd, kOk);
    }
    const Memory& m = Cur();
    Bytes r{0, 0};
    switch (d[1]) {
    case 0x00:
        r.push_back(static_cast<uint8_t>(cur));
        return Reply(cmd, r);
    case 0x01:
        Put16(r, static_cast<uint32_t>(m.files.size()));
        return Reply(cmd, r);
    case 0x02:
        if (firstZm1()) return Status(cmd, kUnknownItem);
        r.push_back(cur == 0 ? 1 : 2);  // 1 built-in memory, 2 card
        return Reply(cmd, r);
    case 0x03:
    case 0x04:
        // The first ZM-1 counts its memory in kilobytes.
        if (!firstZm1()) return Status(cmd, kUnknownItem);
        // The division truncates, so 1500 bytes report as 1.
        Put32(r, (d[1] == 0x03 ? m.capacity : m.Free()) / 1024);
        return Reply(cmd, r);
    case 0x05:
    case 0x06:
        if (firstZm1()) return Status(cmd, kUnknownItem);
        // Other models count in bytes; Put32 saturates at 0xFFFFFFFF.
        Put32(r, d[1] == 0x05 ? m.capacity : m.Free());
        return Reply(cmd, r);
    default:
        return Status(cmd, kUnknownItem);
    }
}

void Camera::Impl::FileQuery(const Bytes& d) {
    const uint8_t cmd = 0x95;
    // The flag is reset first, so any query that is not a date query on an undated file leaves it
    // false.
    lastQueryUndated = false;
    if (d.size() != 3) return Status(cmd, kBadValue);
    const StoredFile* f = FileAt(Cur(), Le16(d, 1));
    if (!f) return Status(cmd, kNoSuchFile);
    Bytes r{0, 0};
    switch (d[0]) {
    case 0x00: {
        if (firstZm1()) return Status(cmd, kUnknownItem);
        const std::string field = NameField(f->name);
        r.insert(r.end(), field.begin(), field.end());
        return Reply(cmd, r);
    }
    case 0x01:
        if (!firstZm1()) return Status(cmd, kUnknownItem);
        // Rounds up, so 1025 bytes report as 2.
        Put32(r, (f->data.size() + 1023) / 1024);
        return Reply(cmd, r);
    case 0x04:
        if (firstZm1()) return Status(cmd, kUnknownItem);
        Put32(r, f->data.size());
        return Reply(cmd, r);
    case 0x02:
        // An 8-byte tag, then the text. The resize pads with zeros, or cuts, to 266 bytes: 2
        // status bytes, 8 tag bytes and 256 text bytes.
        r.insert(r.end(), f->memoTag, f->memoTag + 8);
        r.insert(r.end(), f->memoText.begin(), f->memoText.end());
        r.resize(266, 0);
        return Reply(cmd, r);
    case 0x03: {
        // The first ZM-1 sends no century: 97 to 99 mean 19xx.
        const DateTime& t = f->date;
        // An undated file answers with seven zero date bytes after the status. The ZM-1 sends 0 in
        // the century byte.
        lastQueryUndated = firstZm1() && !f->hasDate;
        if (!f->hasDate) {
            r.resize(9, 0);
            return Reply(cmd, r);
        }
        r.push_back(spec->model == Model::ZM1 ? 0 : Bcd(t.year / 100));
        r.insert(r.end(), {Bcd(t.year % 100), Bcd(t.month), Bcd(t.day), Bcd(t.hour), Bcd(t.minute), Bcd(t.second)});
        return Reply(cmd, r);
    }
    case 0x05:
        if (!is(kZ2 | kZ70)) return Status(cmd, kUnknownItem);
        // Two LE16 values: pictures, then seconds.
        Put16(r, f->pictures);
        Put16(r, f->seconds);
        return Reply(cmd, r);
    default:
        return Status(cmd, kUnknownItem);
    }
}

void Camera::Impl::Step(uint8_t cmd) {
    Memory& m = Cur();
    if (m.files.empty()) return Status(cmd, kNoSuchFile);
    const uint16_t n = static_cast<uint16_t>(m.files.size());
    // 0x90 steps forward and 0x91 back, wrapping round. With 3 files, forward from 3 gives 1, and
    // back from 1 or from 0 gives 3.
    if (cmd == 0x90) m.current = m.current >= n ? 1 : m.current + 1;
    else m.current = m.current <= 1 ? n : m.current - 1;
    Bytes r{0, 0};
    Put16(r, m.current);
    Reply(cmd, r);
}

void Camera::Impl::SetCurrent(const Bytes& d) {
    if (d.size() != 2) return Status(0x92, kBadValue);
    Memory& m = Cur();
    // Only numbers from 1 to the file count are accepted.
    if (!FileAt(m, Le16(d, 0))) return Status(0x92, kNoSuchFile);
    m.current = Le16(d, 0);
    Status(0x92, kOk);
}

void Camera::Impl::Erase(const Bytes& d) {
    const uint8_t cmd = 0x93;
    // The arming flag is used up even when the erase then fails, so each attempt needs a fresh
    // 0x97.
    if (!erasePrepared) return Status(cmd, kOutOfSequence);
    erasePrepared = false;
    if (d.size() != 2) return Status(cmd, kBadValue);
    Memory& m = Cur();
    // Number 0 erases the current file.
    const uint16_t n = Le16(d, 0) ? Le16(d, 0) : m.current;
    StoredFile* f = FileAt(m, n);
    if (!f) return Status(cmd, kNoSuchFile);
    if (m.writeProtected || f->protect) return Status(cmd, kWriteProtected);
    // Persistence runs before the erase, while f still points at the file.
    if (opt.persist) Persist(PersistRemove(*f));
    m.files.erase(m.files.begin() + (n - 1));
    // The current number stays put and so names the file that moved into the gap, or the new last
    // file. With 5 files, erasing 5 leaves current at 4, and erasing 2 leaves it at 2.
    m.current = m.files.empty() ? 0 : std::min<uint16_t>(n, static_cast<uint16_t>(m.files.size()));
    Bytes r{0, 0};
    Put16(r, m.current);
    Reply(cmd, r);
}

void Camera::Impl::WriteMemo(const Bytes& d) {
    const uint8_t cmd = 0x94;
    // Layout: LE16 file number, 8-byte tag, 256 bytes of text.
    if (d.size() != 266) return Status(cmd, kBadValue);
    StoredFile* f = FileAt(Cur(), Le16(d, 0));
    if (!f) return Status(cmd, kNoSuchFile);
    std::copy(d.begin() + 2, d.begin() + 10, f->memoTag);
    f->memoText.assign(d.begin() + 10, d.end());
    while (!f->memoText.empty() && f->memoText.back() == 0) f->memoText.pop_back();
    Status(cmd, kOk);
}

void Camera::Impl::Format() {
    const uint8_t cmd = 0x80;
    // As with Erase, the arming flag is used up whatever the outcome.
    if (!formatPrepared) return Status(cmd, kOutOfSequence);
    formatPrepared = false;
    Memory& m = Cur();
    if (!m.present) return Status(cmd, kExtended, kExtNoCard);
    if (m.writeProtected) return Status(cmd, kWriteProtected);
    // Every file of the chosen memory is handed to persistence before the list is cleared.
    for (const auto& f : m.files) if (opt.persist) Persist(PersistRemove(f));
    m.files.clear();
    m.current = 0;
    Status(cmd, kOk);
}

void Camera::Impl::Copy(const Bytes& d) {
    const uint8_t cmd = 0x81;
    if (mem.size() < 2) return Status(cmd, kUnknownCommand);
    // Layout: LE16 file number in the source memory, then the direction byte.
    if (d.size() != 3 || d[2] > 1) return Status(cmd, kBadValue);
    // Direction 0 copies from the internal memory to the card, 1 back.
    Memory& from = mem[d[2]];
    Memory& to = mem[1 - d[2]];
    if (!from.present || !to.present) return Status(cmd, kExtended, kExtNoCard);
    const StoredFile* f = FileAt(from, Le16(d, 0));
    if (!f) return Status(cmd, kNoSuchFile);
    if (to.writeProtected) return Status(cmd, kWriteProtected);
    // The checks run in order: presence, source file, write protection, file count, then free
    // space.
    if (to.files.size() >= to.maxFiles) return Status(cmd, kTooManyFiles);
    if (f->data.size() > to.Free()) return Status(cmd, kMemoryFull);
    StoredFile copy = *f;
    // The copy takes a fresh name in the target memory and an empty path.
    copy.name = NextFileName(to, copy.kind);
    copy.path.clear();
    // Copying takes the camera a while; the PC allows for it.
    bool cancelled = false;
    // When WaitWorking returns false, this handler sends no status of its own.
    if (!WaitWorking(300, &cancelled)) return;
    Persist(PersistAdd(to, &copy));
    to.files.push_back(std::move(copy));
    // A target that was empty makes its new file current.
    if (!to.current) to.current = 1;
    Status(cmd, kOk);
}

}  // namespace zq::camsim
