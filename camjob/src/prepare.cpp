/*
 * Decides what happens to each file sent to a ZM camera. ClassifyFile asks the K4Z library and
 * then the image library what a file is and reduces the answer to a kind code. ChooseAction maps a
 * type code and that kind to a preparation action, and ConversionParameters gives the size class
 * and writer format a conversion uses. The other functions turn kinds, actions and skip decisions
 * into text. LoadPrepareLibrary resolves the entry points, which ClassifyFile calls directly.
 */
#include "camjob/prepare.h"

#include "side_library.h"

namespace zq::camjob {

namespace {

// Identification answers of the image library (ordinal 35).
constexpr uint16_t kIdentified = EXK_OK;
constexpr uint16_t kPlainJpeg = EXK_PLAIN_JPEG;
constexpr uint16_t kUnusableForm = EXK_UNUSABLE;

// Format 5 and 256 mean a ZM-50 picture whatever the variant, and an unlisted format such as 9 is
// a picture to convert, while a listed format with an unlisted variant, such as format 4 variant
// 5, is unknown.
uint16_t KindOfFormat(uint16_t format, uint16_t variant) {
    switch (format) {
    case 3: return variant == 1 ? kind::kZm1Picture : kind::kUnknown;
    case 4:
        switch (variant) {
        case 1: return kind::kZm2Picture;
        case 2: return kind::kZm2PictureWithSound;
        case 3: return kind::kZm2Sound;
        default: return kind::kUnknown;
        }
    case 5:
    case 256: return kind::kZm50Picture;
    case 7:
        switch (variant) {
        case 1: return kind::kZm70Picture;
        case 2: return kind::kZm70PictureWithSound;
        case 3: return kind::kZm70Sound;
        case 6: return kind::kZm70Movie;
        case 8: return kind::kZm70Other;
        default: return kind::kUnknown;
        }
    default: return kind::kOtherPicture;
    }
}

// A type code outside 2 to 8 yields the generic word "camera".
const char* ModelName(uint16_t typeCode) {
    auto model = Model::FromTypeCode(typeCode);
    return model ? model->name() : "camera";
}

// Only type codes 4 and 8 take sound files, so ZM-2 codes 5 and 6 do not.
bool TakesSounds(uint16_t typeCode) {
    return typeCode == 4 || typeCode == 8;
}

}  // namespace

const char* FileKindText(uint16_t fileKind) {
    switch (fileKind) {
    case kind::kK4z: return "K4Z picture";
    case kind::kZm1Picture: return "ZM-1 picture";
    case kind::kZm2Picture: return "ZM-2 picture";
    case kind::kZm2PictureWithSound: return "ZM-2 picture with sound";
    case kind::kZm2Sound: return "ZM-2 sound";
    case kind::kZm50Picture: return "ZM-50 or other JPEG picture";
    case kind::kZm70Picture: return "ZM-70 picture";
    case kind::kZm70Sound: return "ZM-70 sound";
    case kind::kZm70PictureWithSound: return "ZM-70 picture with sound";
    case kind::kZm70Movie: return "ZM-70 movie";
    case kind::kZm70Other: return "ZM-70 file of another kind";
    case kind::kOtherPicture: return "picture to convert";
    case kind::kUnusable: return "file in a form no camera takes";
    default: return "unknown or damaged file";
    }
}

// True for the nine listed kinds; combined picture-and-sound files, other ZM-70 files, unusable
// and unknown files give false.
bool KindOffered(uint16_t fileKind) {
    switch (fileKind) {
    case kind::kK4z:
    case kind::kZm1Picture:
    case kind::kZm2Picture:
    case kind::kZm2Sound:
    case kind::kZm50Picture:
    case kind::kZm70Picture:
    case kind::kZm70Sound:
    case kind::kZm70Movie:
    case kind::kOtherPicture: return true;
    default: return false;
    }
}

// Whether a model can receive a kind at all: picture kinds for any type code, sounds only for 4
// and 8, movies only for 8. The type code range is not checked here, unlike in ChooseAction.
bool KindSendable(uint16_t fileKind, uint16_t typeCode) {
    switch (fileKind) {
    case kind::kK4z:
    case kind::kZm1Picture:
    case kind::kZm2Picture:
    case kind::kZm50Picture:
    case kind::kZm70Picture:
    case kind::kOtherPicture: return true;
    case kind::kZm2Sound:
    case kind::kZm70Sound: return TakesSounds(typeCode);
    case kind::kZm70Movie: return typeCode == 8;
    default: return false;
    }
}

// The range check comes first, then K4Z files and pictures to convert get the same action for
// every model before the per-model table. Example: a ZM-1 picture for type 5 goes as it is, or is
// re-encoded when thumbnailFlag is set; a ZM-2 sound for type 7 is skipped.
PrepareAction ChooseAction(uint16_t typeCode, uint16_t fileKind, bool thumbnailFlag) {
    if (typeCode < 2 || typeCode > 8) return PrepareAction::Skip;
    if (fileKind == kind::kK4z) return PrepareAction::K4zConvert;
    if (fileKind == kind::kOtherPicture) return PrepareAction::Reencode;
    switch (typeCode) {
    case 2:
    case 3:
        switch (fileKind) {
        case kind::kZm1Picture: return PrepareAction::AsItIs;
        case kind::kZm2Picture:
        case kind::kZm50Picture:
        case kind::kZm70Picture: return PrepareAction::Reencode;
        default: return PrepareAction::Skip;
        }
    case 4:
    case 5:
    case 6:
        switch (fileKind) {
        // Prepare refuses to attach a sound to a ZM-1 picture on these types unless this flag made
        // it a re-encode.
        case kind::kZm1Picture: return thumbnailFlag ? PrepareAction::Reencode : PrepareAction::AsItIs;
        case kind::kZm2Picture: return PrepareAction::AsItIs;
        case kind::kZm50Picture:
        case kind::kZm70Picture: return PrepareAction::Reencode;
        case kind::kZm2Sound: return PrepareAction::SoundAlone;
        default: return PrepareAction::Skip;
        }
    case 7:
        switch (fileKind) {
        case kind::kZm1Picture:
        case kind::kZm2Picture: return PrepareAction::Reencode;
        case kind::kZm50Picture:
        case kind::kZm70Picture: return PrepareAction::AsItIs;
        default: return PrepareAction::Skip;
        }
    default:
        switch (fileKind) {
        case kind::kZm1Picture:
        case kind::kZm2Picture: return PrepareAction::Reencode;
        case kind::kZm50Picture:
        case kind::kZm70Picture: return PrepareAction::AsItIs;
        case kind::kZm2Sound:
        case kind::kZm70Sound: return PrepareAction::SoundAlone;
        case kind::kZm70Movie: return PrepareAction::Movie;
        default: return PrepareAction::Skip;
        }
    }
}

const char* PrepareActionText(PrepareAction action) {
    switch (action) {
    case PrepareAction::Skip: return "skip";
    case PrepareAction::K4zConvert: return "K4Z conversion";
    case PrepareAction::Reencode: return "re-encoding";
    case PrepareAction::AsItIs: return "as it is";
    case PrepareAction::SoundAlone: return "sound alone";
    case PrepareAction::Movie: return "movie";
    }
    return "skip";
}

// A type code outside 2 to 8 returns false and leaves both outputs untouched; either pointer may
// be null to skip that output. Example: type 7 gives size class 5 and target 5, type 8 size class
// 2 and target 7.
bool ConversionParameters(uint16_t typeCode, uint16_t* sizeClass, uint16_t* targetFormat) {
    uint16_t size = 0, target = 0;
    switch (typeCode) {
    case 2:
    case 3:
        // The ZM-1's own target is 3; the writer is given at least 4, so the
        // picture carries the ZM-2's small thumbnail, which the ZM-1 ignores.
        size = 1;
        target = 4;
        break;
    case 4:
    case 5:
    case 6:
        size = 1;
        target = 4;
        break;
    case 7:
        size = 5;
        target = 5;
        break;
    case 8:
        size = 2;
        target = 7;
        break;
    default: return false;
    }
    if (sizeClass) *sizeClass = size;
    if (targetFormat) *targetFormat = target;
    return true;
}

// Empty whenever ChooseAction would not skip, so it can be called for any file; thumbnailFlag is
// passed as false because it only picks between two non-skip actions.
std::string SkipReasonText(uint16_t fileKind, uint16_t typeCode) {
    if (ChooseAction(typeCode, fileKind, false) != PrepareAction::Skip) return {};
    const std::string model = ModelName(typeCode);
    switch (fileKind) {
    case kind::kZm2Sound:
        return "the " + model + " takes no sound files";
    case kind::kZm70Sound:
        // Only type 4 reaches the first text: type 8 plays ZM-70 sounds, so they are not skipped
        // there.
        return TakesSounds(typeCode) ? "the " + model + " plays only ZM-2 sounds (8000 Hz, 8-bit mono)"
                                     : "the " + model + " takes no sound files";
    case kind::kZm70Movie: return "the " + model + " takes no movies; only the ZM-70 does";
    case kind::kZm2PictureWithSound:
    case kind::kZm70PictureWithSound:
        return "a picture with its sound in one file is not sent back; send the picture and its sound file "
               "instead";
    case kind::kUnusable:
        return "a picture, sound or movie in a form no camera takes (too large to decode, a sound of another "
               "rate or format, a movie of another codec or size, or a file above 64 MiB)";
    case kind::kZm70Other: return "a ZM-70 file of a kind no camera takes back";
    default: return "not a picture, sound or movie the camera knows: unknown, damaged or unreadable";
    }
}

// True only when all nine entry points were resolved.
bool PrepareLibrary::complete() const {
    return K4zIdentify && K4zDecode && Identify && SoundFileName && ReadImage && DecodeImage && ScaleImage &&
           WriteImage && BuildBlock;
}

bool LoadPrepareLibrary(PrepareLibrary* lib, std::string* error) {
    detail::SideLibrary exifkit;
    detail::SideLibrary k4zconv;
    // The K4Z library is not attempted when the image library fails to load.
    if (!detail::LoadSideLibrary("libexifkit.so", "image library", "ExkProcAddress", &exifkit, error) ||
        !detail::LoadSideLibrary("libk4zconv.so", "K4Z library", "K4zProcAddress", &k4zconv, error)) {
        return false;
    }
    PrepareLibrary l;
    l.Identify = reinterpret_cast<decltype(l.Identify)>(exifkit.table(35));
    l.SoundFileName = reinterpret_cast<decltype(l.SoundFileName)>(exifkit.table(44));
    l.ReadImage = reinterpret_cast<decltype(l.ReadImage)>(exifkit.table(15));
    l.DecodeImage = reinterpret_cast<decltype(l.DecodeImage)>(exifkit.table(26));
    l.ScaleImage = reinterpret_cast<decltype(l.ScaleImage)>(exifkit.table(55));
    l.WriteImage = reinterpret_cast<decltype(l.WriteImage)>(exifkit.table(66));
    l.BuildBlock = reinterpret_cast<decltype(l.BuildBlock)>(exifkit.table(42));
    l.K4zIdentify = reinterpret_cast<decltype(l.K4zIdentify)>(k4zconv.table(1));
    l.K4zDecode = reinterpret_cast<decltype(l.K4zDecode)>(k4zconv.table(7));
    if (!l.complete()) {
        if (error) *error = "libexifkit.so or libk4zconv.so lacks an operation the preparation needs";
        return false;
    }
    *lib = l;
    return true;
}

// The K4Z library is asked first; a nonzero status or a k4z value other than 1 falls through to
// the image library. An empty path is unknown without calling either library.
uint16_t ClassifyFile(const PrepareLibrary& lib, const std::string& path) {
    if (path.empty()) return kind::kUnknown;
    uint16_t k4z = 0;
    if (lib.K4zIdentify(path.c_str(), &k4z) == 0 && k4z == 1) return kind::kK4z;
    uint16_t format = 0, variant = 0;
    uint32_t extra = 0;
    const uint16_t status = lib.Identify(path.c_str(), &format, &extra, &variant);
    if (status == kIdentified) return KindOfFormat(format, variant);
    if (status == kPlainJpeg) {
        // Only these four extra values make a plain JPEG a ZM-50 picture; any other, e.g. 0x400,
        // makes it a picture to convert.
        const bool baseline = extra == 0 || extra == 0x100 || extra == 0x200 || extra == 0x300;
        return baseline ? kind::kZm50Picture : kind::kOtherPicture;
    }
    if (status == kUnusableForm) return kind::kUnusable;
    return kind::kUnknown;
}

// Classifies every file again, with at most two library probes each, and counts the ones
// KindSendable refuses for this type code.
size_t CountUnsendableFiles(const PrepareLibrary& lib, const std::vector<std::string>& batch, uint16_t typeCode) {
    size_t count = 0;
    for (const std::string& path : batch)
        if (!KindSendable(ClassifyFile(lib, path), typeCode)) ++count;
    return count;
}

std::string SoundQuestionText(const std::string& picturePath, const std::string& soundName) {
    return picturePath + "\n\nCannot copy. Audio file (" + soundName +
           ") specified by image file cannot be played back. \n\nCopy only image files?";
}

// Used by Prepare when a ZM-1 picture sent as is would carry a playable sound on types 4 to 6.
const char* const kSoundImposedMessage =
    "Audio ZM-2 is imposed on picture ZM-1. \n\nCheck on \"Creating thumbnail for all pictures and copying\" "
    "prompt and try again.";

const char* const kBlockFailedMessage =
    "Data to be copied cannot be created.\n\nPossible incorrect audio file data format or mismatched image and "
    "audio combination.";

}  // namespace zq::camjob
