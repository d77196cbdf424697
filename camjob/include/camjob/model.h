#pragma once

#include <cstdint>
#include <optional>

// The camera model in its two numberings, converted in this one place:
// the type code of the settings and the programs (2 and 3 ZM-1, 4 to 6
// ZM-2, 7 ZM-50, 8 ZM-70) and the model family the camera reports in its
// identity byte 0 (3 ZM-1, 4 ZM-2, 5 ZM-50, 7 ZM-70), with what each type
// code switches in the copy programs.
namespace zq::camjob {

enum class Family : uint8_t { Zm1 = 3, Zm2 = 4, Zm50 = 5, Zm70 = 7 };

class Model {
public:
    // The model for a type code 2 to 8; nothing for any other code.
    static std::optional<Model> FromTypeCode(uint16_t typeCode);
    // The type code refined from the identity the camera filled in at open
    // (byte 0 family, byte 1 sub-model): family 3 with sub-model 1 gives 3,
    // otherwise 2; family 4 with 1 gives 5, with 2 gives 6, otherwise 4;
    // family 5 gives 7; any other family 8.
    static Model FromIdentity(const uint8_t identity[4]);

    uint16_t typeCode() const { return typeCode_; }
    // The family sent to the camera at open: 2, 3 give 3; 4 to 6 give 4;
    // 7 gives 5; 8 gives 7.
    Family family() const;
    uint8_t familyByte() const { return static_cast<uint8_t>(family()); }
    // "ZM-1", "ZM-2", "ZM-50", "ZM-70".
    const char* name() const;

    // The camera names its files and sends thumbnails (type code 4 and up);
    // below that every file counts as a JPEG picture.
    bool namesFiles() const { return typeCode_ >= 4; }
    // Internal memory and card (7, 8); such a camera may be opened with an
    // empty memory.
    bool hasTwoMemories() const { return typeCode_ == 7 || typeCode_ == 8; }
    // Plays files back (4, 8).
    bool plays() const { return typeCode_ == 4 || typeCode_ == 8; }
    // The preplay mode is switched off while copying either way (4 to 7).
    bool preplayOffWhileCopying() const { return typeCode_ >= 4 && typeCode_ <= 7; }
    // The preplay mode is switched off while thumbnails are fetched (7).
    bool preplayOffForThumbnails() const { return typeCode_ == 7; }
    // The first ZM-1 variant needs a pause before each size query and each
    // transfer while copying (3).
    bool pausesWhileCopying() const { return typeCode_ == 3; }

    // The full years the camera's clock can be set to: ZM-1 1997 to 2049,
    // ZM-2 1998 to 2096, ZM-50 1999 to 2098, ZM-70 2000 to 2099.
    int firstClockYear() const;
    int lastClockYear() const;

    bool operator==(const Model&) const = default;

private:
    explicit Model(uint16_t typeCode) : typeCode_(typeCode) {}
    uint16_t typeCode_;
};

}  // namespace zq::camjob
