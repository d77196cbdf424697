/*
 * Turns one file path into a packaged data block for a given camera model. Prepare classifies the
 * file, chooses an action, and when needed converts it into a private temporary folder, either by
 * decoding K4Z or by re-encoding a picture, both of which scale the image and write a new JPEG. It
 * then looks up a sound file the picture names, may ask about an unplayable one through the
 * options' question handler, and hands folder, picture and sound to BuildBlock. Finish sets the
 * outcome Ready, Skip or Abort, and report_ describes the last Prepare call. NewBatch is called
 * before each batch, and the cancel flag is checked between steps.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "camjob/prepare.h"
#include "platform/owned.h"

namespace zq::camjob {
namespace fs = std::filesystem;

namespace {

// Buffer size for SoundFileName; the last byte is forced to zero afterwards so the name is always
// terminated.
constexpr size_t kNameBufferSize = 260;
// A conversion given up because Cancel() was called; never a library status.
constexpr uint16_t kStopped = 0xFFFF;
constexpr const char* kTemporaryPrefix = "_TP";

std::string RandomText(size_t length) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string s;
    for (size_t i = 0; i < length; ++i) s += kChars[rd() % (sizeof kChars - 1)];
    return s;
}

// A folder only this user can enter, made for one file's preparation and
// removed with everything in it when the preparation ends, whichever way.
class PrivateFolder {
public:
    explicit PrivateFolder(std::string root) : root_(std::move(root)) {}
    ~PrivateFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Made on first use; empty when it cannot be made.
    const std::string& path() {
        // Made at most once: later calls return the cached path, or after a failure always the
        // empty string.
        if (!path_.empty() || failed_) return path_;
        std::error_code ec;
        // An empty root means the system temporary folder, with /tmp used when that cannot be
        // determined.
        fs::path root = root_.empty() ? fs::temp_directory_path(ec) : fs::path(root_);
        if (ec) root = "/tmp";
        // Up to 16 random names are tried, but only a name clash leads to another attempt; any
        // other error stops at once.
        for (int attempt = 0; attempt < 16; ++attempt) {
            fs::path candidate = root / ("zq-prepare-" + RandomText(10));
            ec.clear();
            // create_directory fails on an existing name, so the folder is
            // always a new one of ours.
            if (fs::create_directory(candidate, ec)) {
                // Permissions are replaced with owner-only access; if that fails the new folder is
                // removed rather than kept with other permissions.
                fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
                if (ec) {
                    fs::remove(candidate, ec);
                    break;
                }
                path_ = candidate.string();
                return path_;
            }
            if (ec != std::errc::file_exists) break;
        }
        failed_ = true;
        return path_;
    }

    // A new name in the folder for a temporary picture; empty without folder.
    std::string NewPictureName() {
        if (path().empty()) return {};
        // Loops until the folder holds no file of that name.
        for (;;) {
            std::string name = kTemporaryPrefix + RandomText(6) + ".JPG";
            std::error_code ec;
            if (!fs::exists(fs::path(path_) / name, ec)) return name;
        }
    }

private:
    std::string root_;
    std::string path_;
    bool failed_ = false;
};

// Case-insensitive, so photo.wav and PHOTO.Wav both match; names shorter than four characters
// never do.
bool EndsWithWav(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tail == ".WAV";
}

// Status starts as EXK_IO_ERROR, so returning before the writer runs, e.g. when no private folder
// could be made, reports that.
struct Converted {
    uint16_t status = EXK_IO_ERROR;
    std::string name;  // in the private folder, when status is 0
};

// Writes the scaled picture of `record` into a new file of the private
// folder as the target format's picture.
Converted WritePicture(const PrepareLibrary& lib, PrivateFolder& folder, uint16_t targetFormat,
                       const ExkImageRecord& record) {
    Converted out;
    const std::string name = folder.NewPictureName();
    if (name.empty()) return out;
    // Files above 1000 KB are written again at a quality 10 lower.
    const ExkWriterOptions writer{0, 1000, 10, 0};
    // std::max raises any target below 4 to 4; the targets ConversionParameters gives (4, 5, 7)
    // pass unchanged.
    out.status = lib.WriteImage((fs::path(folder.path()) / name).c_str(), std::max<uint16_t>(targetFormat, 4),
                                &record, &writer, 0);
    if (out.status == 0) out.name = name;
    return out;
}

// A cancel is heard between the steps of a conversion: each takes tens of
// milliseconds on a large picture.
bool Stopped(const std::atomic<bool>& cancel, Converted* out) {
    if (!cancel.load()) return false;
    out->status = kStopped;
    return true;
}

// One step that makes a new image block: its status, or "out of memory" when
// it answered success without a block. False when the step failed.
bool Made(uint16_t status, const platform::MemBlock& made, Converted* out) {
    out->status = status;
    if (status == 0 && made) return true;
    if (out->status == 0) out->status = EXK_NO_MEMORY;
    return false;
}

// Decodes a K4Z file, drops its preview, scales the image to sizeClass and writes it with the K4Z
// text. A null image with status 0 counts as damaged. Each step's input is freed once its output
// exists.
Converted ConvertK4z(const PrepareLibrary& lib, const std::string& path, PrivateFolder& folder, uint16_t sizeClass,
                     uint16_t targetFormat, const std::atomic<bool>& cancel) {
    K4zDecodeResult decoded{};
    const K4zDecodeOptions options{0, 0, 8, 8, {0, 0, 0, 0}};
    Converted out;
    out.status = lib.K4zDecode(path.c_str(), &decoded, &options, nullptr);
    // Both buffers are owned at once, so they are freed on every return path.
    platform::MemBlock image(decoded.image);
    platform::MemBlock preview(decoded.preview);
    preview.reset();
    if (!image) {
        if (out.status == 0) out.status = EXK_DAMAGED;
        return out;
    }
    if (Stopped(cancel, &out)) return out;
    platform::MemBlock scaled;
    const uint16_t scaling = lib.ScaleImage(image.get(), sizeClass, scaled.receive());
    image.reset();
    if (!Made(scaling, scaled, &out) || Stopped(cancel, &out)) return out;
    ExkImageRecord record{};
    record.image = scaled.get();
    std::memcpy(record.text, decoded.text, sizeof record.text);
    record.hasText = 1;
    return WritePicture(lib, folder, targetFormat, record);
}

// Reads the source, decodes and scales its main image, then writes it with the thumbnail if one
// was kept. Inputs are freed step by step and cancel is checked between steps, as in ConvertK4z.
Converted Reencode(const PrepareLibrary& lib, const std::string& path, PrivateFolder& folder, uint16_t sizeClass,
                   uint16_t targetFormat, const std::atomic<bool>& cancel) {
    ExkImageRecord record{};
    uint16_t format = 0;
    const ExkReadOptions options{8, 8, 0};
    Converted out;
    out.status = lib.ReadImage(path.c_str(), &record, &format, &options, 0);
    platform::MemBlock image(record.image);
    platform::MemBlock thumbnail(record.thumbnail);
    // The record's pointers are cleared now that the MemBlocks own them; only the scaled image and
    // kept thumbnail go back in.
    record.image = record.thumbnail = nullptr;
    if (format >= 10) format = 5;
    // Another maker's thumbnail may be cropped or lie on its side, and a
    // ZM-1 has none; a small-thumbnail target gets a new one anyway.
    if (format == 2 || format == 3 || (out.status == 0 && targetFormat < 5 && format > 4)) thumbnail.reset();
    if (!image) {
        if (out.status == 0) out.status = EXK_DAMAGED;
        return out;
    }
    if (Stopped(cancel, &out)) return out;
    platform::MemBlock decoded;
    const uint16_t decoding = lib.DecodeImage(image.get(), decoded.receive());
    image.reset();
    if (!Made(decoding, decoded, &out) || Stopped(cancel, &out)) return out;
    platform::MemBlock scaled;
    const uint16_t scaling = lib.ScaleImage(decoded.get(), sizeClass, scaled.receive());
    decoded.reset();
    if (!Made(scaling, scaled, &out) || Stopped(cancel, &out)) return out;
    record.image = scaled.get();
    record.thumbnail = thumbnail.get();
    return WritePicture(lib, folder, targetFormat, record);
}

bool PicturesLookForSound(uint16_t typeCode) {
    return (typeCode >= 4 && typeCode <= 6) || typeCode == 8;
}

// A ZM-2 sound is playable for every model that looks for sounds; a ZM-70 sound only for type 8.
bool ModelPlaysSound(uint16_t typeCode, uint16_t soundKind) {
    if (soundKind == kind::kZm2Sound) return true;
    return typeCode == 8 && soundKind == kind::kZm70Sound;
}

}  // namespace

CameraFilePreparer::CameraFilePreparer(const PrepareLibrary& lib, PrepareOptions options)
    : lib_(lib), options_(std::move(options)) {}

// Clears the yes-to-all answer and any cancel left from the previous batch.
void CameraFilePreparer::NewBatch() {
    allYes_ = false;
    cancel_.store(false);
}

// Anything but Ready drops the data, so a skipped or aborted file never carries a block. NotTaken
// and SoundDeclined skip only this file; every other reason aborts.
PreparedFile CameraFilePreparer::Finish(PreparedFile file, PrepareReason reason) {
    report_.reason = reason;
    switch (reason) {
    case PrepareReason::None: file.outcome = PreparedFile::Outcome::Ready; break;
    case PrepareReason::NotTaken:
    case PrepareReason::SoundDeclined: file.outcome = PreparedFile::Outcome::Skip; break;
    default: file.outcome = PreparedFile::Outcome::Abort; break;
    }
    if (file.outcome != PreparedFile::Outcome::Ready) {
        file.data.reset();
        file.size = 0;
        file.fileType = 0;
    }
    return file;
}

// Resets the report, then classifies, converts, looks up the sound and packages in that order,
// checking cancel before and after conversion and after the sound question.
PreparedFile CameraFilePreparer::Prepare(const std::string& path, const Model& model) {
    report_ = PrepareReport{};
    PreparedFile file;
    file.sentName = path;
    const uint16_t typeCode = model.typeCode();
    if (cancel_.load()) return Finish(std::move(file), PrepareReason::Cancelled);

    uint16_t sizeClass = 0, targetFormat = 0;
    // A type code outside 2 to 8 aborts before the file is touched.
    if (!ConversionParameters(typeCode, &sizeClass, &targetFormat)) {
        file.message = "camera type code " + std::to_string(typeCode) + " is not one of the ZM family";
        return Finish(std::move(file), PrepareReason::BadModel);
    }
    report_.fileKind = ClassifyFile(lib_, path);
    report_.action = ChooseAction(typeCode, report_.fileKind, options_.thumbnailFlag);
    if (report_.action == PrepareAction::Skip) {
        file.message = SkipReasonText(report_.fileKind, typeCode);
        return Finish(std::move(file), PrepareReason::NotTaken);
    }

    const fs::path source(path);
    const std::string sourceFolder = source.has_parent_path() ? source.parent_path().string() : ".";
    const std::string sourceName = source.filename().string();
    // No folder is made unless a conversion asks for a picture name; it is removed when Prepare
    // returns.
    PrivateFolder temporary(options_.temporaryRoot);

    // The picture that is packaged: the source, or the converted copy when
    // the conversion worked (a failed one packages the source instead).
    std::string packFolder = sourceFolder;
    std::string pictureName = sourceName;
    if (report_.action == PrepareAction::K4zConvert || report_.action == PrepareAction::Reencode) {
        if (cancel_.load()) return Finish(std::move(file), PrepareReason::Cancelled);
        const Converted converted = report_.action == PrepareAction::K4zConvert
                                        ? ConvertK4z(lib_, path, temporary, sizeClass, targetFormat, cancel_)
                                        : Reencode(lib_, path, temporary, sizeClass, targetFormat, cancel_);
        // A failed conversion is recorded in the report, and the original file is packaged from
        // its own folder.
        if (converted.status == 0) {
            report_.converted = true;
            packFolder = temporary.path();
            pictureName = converted.name;
        } else {
            report_.conversionStatus = converted.status;
        }
        if (cancel_.load()) return Finish(std::move(file), PrepareReason::Cancelled);
    }

    const char* picture = pictureName.c_str();
    const char* sound = nullptr;
    std::string soundName;
    switch (report_.action) {
    case PrepareAction::SoundAlone:
        file.fileType = EXK_TYPE_SOUND;
        picture = nullptr;
        sound = sourceName.c_str();
        break;
    case PrepareAction::Movie: file.fileType = EXK_TYPE_MOVIE; break;
    default: file.fileType = EXK_TYPE_JPEG; break;
    }

    const bool isPicture = file.fileType == EXK_TYPE_JPEG;
    // Only JPEG files on types 4 to 6 and 8 are asked for a companion sound, never a source ending
    // in .WAV; an empty name or one starting with a space counts as none.
    if (isPicture && PicturesLookForSound(typeCode) && !EndsWithWav(sourceName)) {
        char name[kNameBufferSize] = {};
        if (lib_.SoundFileName(path.c_str(), name) == 0 && name[0] != '\0' && name[0] != ' ') {
            name[kNameBufferSize - 1] = '\0';
            report_.soundName = name;
        }
    }
    if (!report_.soundName.empty()) {
        const std::string soundPath = (fs::path(sourceFolder) / report_.soundName).string();
        report_.soundKind = ClassifyFile(lib_, soundPath);
        if (ModelPlaysSound(typeCode, report_.soundKind)) {
            // On types 4 to 6 a ZM-1 picture not re-encoded cannot take a sound, so the file
            // aborts; with thumbnailFlag set the sound is attached.
            if (typeCode <= 6 && report_.fileKind == kind::kZm1Picture && !options_.thumbnailFlag) {
                file.message = kSoundImposedMessage;
                return Finish(std::move(file), PrepareReason::SoundImposed);
            }
            report_.soundAttached = true;
        } else if (!allYes_ && options_.soundQuestion) {
            switch (options_.soundQuestion->AskAboutSound(path, report_.soundName)) {
            case SoundAnswer::Yes: break;
            case SoundAnswer::AllYes: allYes_ = true; break;
            case SoundAnswer::Next:
                file.message = "its sound file " + report_.soundName + " cannot be played back by the " +
                               model.name();
                return Finish(std::move(file), PrepareReason::SoundDeclined);
            case SoundAnswer::Cancel: return Finish(std::move(file), PrepareReason::Cancelled);
            }
            if (cancel_.load()) return Finish(std::move(file), PrepareReason::Cancelled);
        }
    }
    if (report_.soundAttached) {
        soundName = report_.soundName;
        // A converted picture lives in the private folder, so the sound is copied beside it; a
        // copy error is ignored here.
        if (packFolder != sourceFolder) {
            // The packaging call takes both files from one folder.
            std::error_code ec;
            fs::copy_file(fs::path(sourceFolder) / soundName, fs::path(packFolder) / soundName, ec);
        }
        sound = soundName.c_str();
        file.fileType = EXK_TYPE_JPEG_SOUND;
    }

    platform::MemBlock block;
    uint32_t size = 0;
    report_.blockStatus = lib_.BuildBlock(packFolder.c_str(), picture, sound, block.receive(), &size);
    if (report_.blockStatus != 0 || !block || size == 0) {
        // A success status with no block or zero size is recorded as EXK_NO_MEMORY, so blockStatus
        // is nonzero for each BlockFailed.
        if (report_.blockStatus == 0) report_.blockStatus = EXK_NO_MEMORY;
        file.message = kBlockFailedMessage;
        return Finish(std::move(file), PrepareReason::BlockFailed);
    }
    report_.blockStatus = 0;
    file.data = std::move(block);
    file.size = size;
    return Finish(std::move(file), PrepareReason::None);
}

}  // namespace zq::camjob
