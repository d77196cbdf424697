#pragma once

#include <cstdint>
#include <vector>

#include "camsim/camsim.h"
#include "store.h"

namespace zq::camsim {

// The built-in set of sample files for a model: a handful of files of every
// kind the model stores, with real picture and sound content, for the
// internal memory (memory 0) or the card (memory 1).
std::vector<StoredFile> SampleFiles(Model model, int memory);

// A new picture, as the camera takes it when the PC asks it to record.
StoredFile RecordedPicture(Model model, uint32_t seed);

// The camera's thumbnail data of a file (docs/formats.md); empty when the
// model sends no thumbnails, the file has none (sound) or its picture
// cannot be read.
std::vector<uint8_t> MakeThumbnail(Model model, FileKind kind, const std::vector<uint8_t>& data);

}  // namespace zq::camsim
