/*
 * Reads and writes the Exif APP1 block of JPEG files through libexif. Reading goes from
 * FindExifSegment, which locates the payload, to NewExifData, which gives a silent loader that
 * keeps the block as stored, and then copies the few tags the rest of the library needs into
 * ExifFacts. BuildExifApp1 assembles a fresh block for a family from an ExifSpec with the Set
 * helpers and serialises it through SaveExif. RewriteJpegExif reloads an existing block, can strip
 * its thumbnail or set the related sound name, and splices the result back in place of the old
 * segment. kFamilyModels serves both directions, so a family number and its model string map each
 * way.
 */
#include <cstdlib>
#include <new>

#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-log.h>
#include <libexif/exif-utils.h>

#include "codecs.h"

namespace zq::imaging {
namespace {

// Each row pairs a family number, written as a one-digit string, with its Exif Model string. Only
// the first character of the number is read, so every family must stay a single digit.
const char* const kFamilyModels[][2] = {{"3", "ZM-1"}, {"4", "ZM-2"}, {"5", "ZM-50"}, {"7", "ZM-70"}};

// Finds the APP1 "Exif\0\0" payload of a JPEG, walking the marker segments
// up to the first scan.
bool FindExifSegment(const uint8_t* data, size_t size, size_t& offset, size_t& length) {
    // A JPEG must open with SOI (FF D8); without it there is no Exif to find.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    size_t pos = 2;
    // Each segment is FF, a marker byte and a big-endian length that counts its own two bytes.
    // Example: FF E1 00 10 at pos 2 gives segment 16, a payload from 6 for 14 bytes, and the next
    // marker at 2 + 2 + 16 = 20.
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF) return false;
        uint8_t marker = data[pos + 1];
        // An extra FF is fill before a marker: skip one byte and look again.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // Start of scan or end of image ends the header area, so the search stops there.
        if (marker == 0xDA || marker == 0xD9) return false;
        size_t segment = (static_cast<size_t>(data[pos + 2]) << 8) | data[pos + 3];
        // A length below 2 cannot cover its own field, and one past the buffer means truncation;
        // both end the search rather than read out of range.
        if (segment < 2 || pos + 2 + segment > size) return false;
        // segment >= 8 keeps the six identifier bytes inside the segment (2 length bytes plus 6)
        // before memcmp reads them.
        if (marker == 0xE1 && segment >= 8 && std::memcmp(data + pos + 4, "Exif\0\0", 6) == 0) {
            // offset points at the identifier just after the length field, and length leaves out
            // the two length bytes, so together they span exactly the payload that
            // exif_data_load_data takes.
            offset = pos + 4;
            length = segment - 2;
            return true;
        }
        pos += 2 + segment;
    }
    return false;
}

// Returns an ASCII tag's text, cut at the first NUL within the entry's size and stripped of
// trailing spaces. A missing entry, one with no data, or one of another format gives an empty
// string.
std::string AsciiEntry(ExifData* ed, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_content_get_entry(ed->ifd[ifd], tag);
    if (!e || !e->data || e->format != EXIF_FORMAT_ASCII) return {};
    const char* text = reinterpret_cast<const char*>(e->data);
    std::string s(text, strnlen(text, e->size));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Log callback that discards every message; NewExifData installs it.
void Silent(ExifLog*, ExifLogCode, const char*, const char*, va_list, void*) {}

// Every ExifData in this file is made here, so all loads and builds share the silent log and the
// unchanged-block option. The caller releases it with exif_data_unref.
ExifData* NewExifData() {
    ExifData* ed = exif_data_new();
    if (!ed) return nullptr;
    // A library must not print: libexif's complaints about a damaged block
    // go nowhere.
    if (ExifLog* log = exif_log_new()) {
        exif_log_set_func(log, Silent, nullptr);
        exif_data_log(ed, log);
        // exif_data_log keeps its own reference, so this one can be dropped at once.
        exif_log_unref(log);
    }
    // Keep the block as it is: no entries added or dropped behind our back.
    exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    return ed;
}

// A new entry of the tag in the directory; null when the directory already
// has one (libexif then refuses to add it) or memory runs out.
ExifEntry* NewEntry(ExifData* ed, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = exif_entry_new();
    if (!e) return nullptr;
    e->tag = tag;
    exif_content_add_entry(ed->ifd[ifd], e);
    // exif_content_add_entry takes its own reference and sets parent on success. After our
    // reference goes, an added entry lives on, owned by the directory, while a refused one is
    // freed and only its pointer value is compared.
    bool added = e->parent != nullptr;
    exif_entry_unref(e);
    return added ? e : nullptr;
}

// Unlike SetAscii this fails when the tag already exists. exif_entry_initialize gives the entry
// libexif's default format, size and value, which the resolution, resolution-unit and Exif-version
// tags in BuildExifApp1 rely on.
ExifEntry* AddEntry(ExifData* ed, ExifIfd ifd, ExifTag tag) {
    ExifEntry* e = NewEntry(ed, ifd, tag);
    if (e) exif_entry_initialize(e, tag);
    return e;
}

// Reuses an existing entry or makes one, then stores the text with its terminating NUL: "ab" gives
// size and components 3. The old buffer is freed only after the new one is ready, so a failed
// malloc leaves the entry as it was.
bool SetAscii(ExifData* ed, ExifIfd ifd, ExifTag tag, const std::string& text) {
    ExifEntry* e = exif_content_get_entry(ed->ifd[ifd], tag);
    if (!e) e = NewEntry(ed, ifd, tag);
    if (!e) return false;
    void* data = std::malloc(text.size() + 1);
    if (!data) return false;
    std::memcpy(data, text.c_str(), text.size() + 1);
    std::free(e->data);
    e->data = static_cast<unsigned char*>(data);
    e->size = static_cast<unsigned>(text.size() + 1);
    e->components = text.size() + 1;
    e->format = EXIF_FORMAT_ASCII;
    return true;
}

// Depends on exif_entry_initialize giving the tag a SHORT buffer; a tag whose default is another
// format, or one already present, makes this return false.
bool SetShort(ExifData* ed, ExifIfd ifd, ExifTag tag, uint16_t value) {
    ExifEntry* e = AddEntry(ed, ifd, tag);
    if (!e || !e->data || e->format != EXIF_FORMAT_SHORT) return false;
    // Written in the block's byte order, so the value reads back the same after save.
    exif_set_short(e->data, exif_data_get_byte_order(ed), value);
    return true;
}

// Builds a one-component LONG entry by hand instead of from libexif's defaults, and only for a tag
// not yet in the directory.
bool SetLong(ExifData* ed, ExifIfd ifd, ExifTag tag, uint32_t value) {
    ExifEntry* e = NewEntry(ed, ifd, tag);
    if (!e) return false;
    e->data = static_cast<unsigned char*>(std::malloc(4));
    if (!e->data) return false;
    e->size = 4;
    e->components = 1;
    e->format = EXIF_FORMAT_LONG;
    exif_set_long(e->data, exif_data_get_byte_order(ed), value);
    return true;
}

// Serialises the block; libexif's output buffer is malloc-owned and freed here after copying. The
// APP1 length field is 16 bits and counts itself, so at most 65535 - 2 = 65533 payload bytes fit.
bool SaveExif(ExifData* ed, Bytes& app1) {
    unsigned char* buffer = nullptr;
    unsigned int length = 0;
    exif_data_save_data(ed, &buffer, &length);
    if (!buffer) return false;
    bool ok = true;
    try {
        app1.assign(buffer, buffer + length);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    std::free(buffer);
    return ok && app1.size() <= 65533;
}

}  // namespace

// Returns false only when there is no Exif segment or no ExifData. Once a segment is found it
// returns true with present set, even if libexif loads nothing, and missing tags leave empty
// strings.
bool ExifFromJpeg(const uint8_t* data, size_t size, ExifFacts& facts) {
    facts = ExifFacts{};
    size_t offset = 0, length = 0;
    if (!FindExifSegment(data, size, offset, length)) return false;
    ExifData* ed = NewExifData();
    if (!ed) return false;
    exif_data_load_data(ed, data + offset, static_cast<unsigned>(length));
    facts.present = true;
    facts.make = AsciiEntry(ed, EXIF_IFD_0, EXIF_TAG_MAKE);
    facts.model = AsciiEntry(ed, EXIF_IFD_0, EXIF_TAG_MODEL);
    facts.description = AsciiEntry(ed, EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION);
    facts.relatedSound = AsciiEntry(ed, EXIF_IFD_EXIF, EXIF_TAG_RELATED_SOUND_FILE);
    ExifEntry* orientation = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (orientation && orientation->data && orientation->format == EXIF_FORMAT_SHORT && orientation->size >= 2) {
        ExifShort value = exif_get_short(orientation->data, exif_data_get_byte_order(ed));
        // Orientation is kept only within 1..8; other values leave the ExifFacts default.
        if (value >= 1 && value <= 8) facts.orientation = value;
    }
    // After loading, ed->data holds the IFD1 thumbnail. It is copied only when it begins with SOI,
    // so a thumbnail of another kind is ignored, and a failed copy just leaves none.
    if (ed->data && ed->size >= 4 && ed->data[0] == 0xFF && ed->data[1] == 0xD8) {
        try {
            facts.thumbnail.assign(ed->data, ed->data + ed->size);
        } catch (const std::bad_alloc&) {
            facts.thumbnail.clear();
        }
    }
    exif_data_unref(ed);
    return true;
}

// Returns 0 unless the make matches and the model is in the table. Example: the model in row {"5",
// ...} gives '5' - '0' = 5.
uint16_t FamilyFromExif(const ExifFacts& facts) {
    if (!facts.present || facts.make != "ZQ") return 0;
    for (const auto& entry : kFamilyModels)
        if (facts.model == entry[1]) return static_cast<uint16_t>(entry[0][0] - '0');
    return 0;
}

// Returns EXK_BAD_ARGUMENT for a family not in kFamilyModels. Every other failure, including a
// block too large for APP1, comes back as EXK_NO_MEMORY.
uint16_t BuildExifApp1(const ExifSpec& spec, Bytes& app1) {
    app1.clear();
    const char* model = nullptr;
    for (const auto& entry : kFamilyModels)
        if (spec.family == entry[0][0] - '0') model = entry[1];
    if (!model) return EXK_BAD_ARGUMENT;
    ExifData* ed = NewExifData();
    if (!ed) return EXK_NO_MEMORY;
    // Little-endian order is fixed for every block built here.
    exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
    std::string date = spec.dateTime.empty() ? "2000:01:01 00:00:00" : spec.dateTime;
    // The && chain stops at the first failure. Any of SetShort, AddEntry or SetLong fails if its
    // tag already exists in the new block.
    bool ok = SetAscii(ed, EXIF_IFD_0, EXIF_TAG_MAKE, "ZQ") && SetAscii(ed, EXIF_IFD_0, EXIF_TAG_MODEL, model) &&
              SetAscii(ed, EXIF_IFD_0, EXIF_TAG_SOFTWARE, "ZM firmware") &&
              SetAscii(ed, EXIF_IFD_0, EXIF_TAG_DATE_TIME, date) && AddEntry(ed, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION) &&
              AddEntry(ed, EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION) && AddEntry(ed, EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT) &&
              SetShort(ed, EXIF_IFD_0, EXIF_TAG_YCBCR_POSITIONING, 1) &&
              AddEntry(ed, EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION) &&
              SetAscii(ed, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, date) &&
              SetShort(ed, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE, 1) &&
              SetLong(ed, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, spec.width) &&
              SetLong(ed, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, spec.height);
    if (ok && !spec.description.empty())
        ok = SetAscii(ed, EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, spec.description.substr(0, 20));
    if (ok && !spec.relatedSound.empty())
        ok = SetAscii(ed, EXIF_IFD_EXIF, EXIF_TAG_RELATED_SOUND_FILE, spec.relatedSound.substr(0, 12));
    if (ok && !spec.thumbnail.empty()) {
        // Compression 6 is the Exif value for a JPEG thumbnail; libexif writes ed->data as the
        // IFD1 thumbnail on save.
        ok = SetShort(ed, EXIF_IFD_1, EXIF_TAG_COMPRESSION, 6);
        ed->data = static_cast<unsigned char*>(std::malloc(spec.thumbnail.size()));
        if (ed->data) {
            std::memcpy(ed->data, spec.thumbnail.data(), spec.thumbnail.size());
            ed->size = static_cast<unsigned>(spec.thumbnail.size());
        } else {
            ok = false;
        }
    }
    if (ok) ok = SaveExif(ed, app1);
    exif_data_unref(ed);
    return ok ? EXK_OK : EXK_NO_MEMORY;
}

// A JPEG without an Exif segment is copied unchanged with EXK_OK. Otherwise the block is reloaded,
// changed and saved again, and any failure from there on reports EXK_NO_MEMORY.
uint16_t RewriteJpegExif(const uint8_t* data, size_t size, bool dropThumbnail, const std::string* relatedSound,
                         Bytes& out) {
    out.clear();
    size_t offset = 0, length = 0;
    try {
        if (!FindExifSegment(data, size, offset, length)) {
            out.assign(data, data + size);
            return EXK_OK;
        }
    } catch (const std::bad_alloc&) {
        return EXK_NO_MEMORY;
    }
    ExifData* ed = NewExifData();
    if (!ed) return EXK_NO_MEMORY;
    exif_data_load_data(ed, data + offset, static_cast<unsigned>(length));
    bool ok = true;
    if (dropThumbnail) {
        // Dropping the thumbnail frees its bytes and then empties IFD1; removing the last entry
        // each time works however the entry array closes up.
        std::free(ed->data);
        ed->data = nullptr;
        ed->size = 0;
        ExifContent* ifd1 = ed->ifd[EXIF_IFD_1];
        while (ifd1->count > 0) exif_content_remove_entry(ifd1, ifd1->entries[ifd1->count - 1]);
    }
    if (relatedSound) ok = SetAscii(ed, EXIF_IFD_EXIF, EXIF_TAG_RELATED_SOUND_FILE, relatedSound->substr(0, 12));
    Bytes app1;
    if (ok) ok = SaveExif(ed, app1);
    exif_data_unref(ed);
    if (!ok) return EXK_NO_MEMORY;
    try {
        // SOI, the new APP1 in place of the old one, everything else as it was.
        size_t segmentStart = offset - 4, segmentEnd = offset + length;
        // Old size, minus the old segment, plus the new payload and its 4 marker and length bytes.
        out.reserve(size - (segmentEnd - segmentStart) + app1.size() + 4);
        out.assign(data, data + segmentStart);
        out.push_back(0xFF);
        out.push_back(0xE1);
        // Big-endian length of payload plus its own two bytes; SaveExif already capped the payload
        // at 65533, so it fits.
        out.push_back(static_cast<uint8_t>((app1.size() + 2) >> 8));
        out.push_back(static_cast<uint8_t>(app1.size() + 2));
        out.insert(out.end(), app1.begin(), app1.end());
        out.insert(out.end(), data + segmentEnd, data + size);
    } catch (const std::bad_alloc&) {
        out.clear();
        return EXK_NO_MEMORY;
    }
    return EXK_OK;
}

}  // namespace zq::imaging
