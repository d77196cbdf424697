/*
 * Loads the image library libexifkit.so and resolves the storing, thumbnail and packaging
 * operations the camera job calls, and turns a storing answer code into text for messages. Four
 * operations are taken from the library's ordinal table and one by its exported name.
 */
#include "camjob/images.h"

#include "platform/library.h"
#include "side_library.h"

namespace zq::camjob {

bool LoadImageLibrary(ImageLibrary* lib, std::string* error) {
    detail::SideLibrary exifkit;
    if (!detail::LoadSideLibrary("libexifkit.so", "image library", "ExkProcAddress", &exifkit, error)) return false;
    // The table is filled in a local copy, so *lib is written only after all five pointers
    // resolved; on failure the caller's table is left as it was.
    ImageLibrary l;
    l.StoreInFolder = reinterpret_cast<decltype(l.StoreInFolder)>(exifkit.table(41));
    l.StoreAsPath = reinterpret_cast<decltype(l.StoreAsPath)>(exifkit.table(34));
    l.ThumbnailToDib = reinterpret_cast<decltype(l.ThumbnailToDib)>(exifkit.table(50));
    l.BuildCameraBlock = reinterpret_cast<decltype(l.BuildCameraBlock)>(exifkit.table(42));
    // Looked up by exported name rather than by table ordinal.
    l.PadForCamera = reinterpret_cast<decltype(l.PadForCamera)>(platform::LibrarySymbol(exifkit.handle, "ExkPadForCamera"));
    if (!l.StoreInFolder || !l.StoreAsPath || !l.ThumbnailToDib || !l.BuildCameraBlock || !l.PadForCamera) {
        *error = "libexifkit.so lacks the storing, thumbnail or packaging operations";
        return false;
    }
    *lib = l;
    return true;
}

std::string StoreAnswerText(uint16_t answer) {
    switch (answer) {
    case store::kStored: return "stored";
    case store::kNoSpace: return "out of memory or no space left on the disk";
    case store::kNothingToStore: return "nothing to store";
    case store::kNotStoredByLibrary: return "not a picture the image library stores itself";
    case store::kNamesExhausted: return "no free file name left in the folder";
    case store::kNotWritable: return "the folder cannot be written (permission, read-only or name too long)";
    case store::kNotExif: return "not an EXIF file";
    case store::kNameRefused: return "the camera's file name was refused";
    case store::kNoFolder: return "the folder does not exist";
    // Unlisted answers keep their number, e.g. 77 gives "storing failed with answer 77".
    default: return "storing failed with answer " + std::to_string(answer);
    }
}

}  // namespace zq::camjob
