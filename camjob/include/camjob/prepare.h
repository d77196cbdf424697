#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "camjob/model.h"
#include "camjob/send_job.h"
#include "exifkit.h"
#include "k4zconv.h"

// Preparing files on the computer for the camera: what kind of file a path
// holds, which kinds each model takes, and the one data block the camera
// takes for a picture, a picture with its sound, a sound alone or a movie.
//
// Pictures the model does not take as they are (K4Z files, pictures of
// another model of the family, phone and other cameras' pictures, PNG,
// TIFF, BMP) are converted first: decoded, turned upright, scaled to the
// model's size and written as the model's own EXIF JPEG.
//
// Temporary files: a conversion writes into a private folder of its own
// (mode 0700, made in PrepareOptions::temporaryRoot) that is removed with
// everything in it before Prepare returns, on every path. Nothing is ever
// written into the source file's folder, so read-only folders and media
// work; PreparedFile::temporaryPath is therefore always empty.
//
// Threading: no Qt, no terminal, no camera. Prepare may run on any one
// thread at a time (a worker thread in the windows programs); Cancel may be
// called from any thread. The sound question is asked on the thread that
// runs Prepare, which waits for the answer.
namespace zq::camjob {

// ---- File kinds ---------------------------------------------------------
namespace kind {
constexpr uint16_t kK4z = 1;                   // the camera's K4Z picture
constexpr uint16_t kZm1Picture = 2;            // EXIF JPEG of a ZM-1
constexpr uint16_t kZm2Picture = 3;            // EXIF JPEG of a ZM-2
constexpr uint16_t kZm2PictureWithSound = 4;   // KJA/KTA holding a ZM-2 sound (never sent)
constexpr uint16_t kZm2Sound = 5;              // ZM-2 WAV
constexpr uint16_t kZm50Picture = 6;           // ZM-50 EXIF JPEG, or another baseline JPEG fitting 1280 x 960
constexpr uint16_t kZm70Picture = 7;           // EXIF JPEG of a ZM-70
constexpr uint16_t kZm70Sound = 8;             // ZM-70 WAV
constexpr uint16_t kZm70PictureWithSound = 9;  // KJA/KTA holding a ZM-70 sound (never sent)
constexpr uint16_t kZm70Movie = 10;            // ZM-70 AVI
constexpr uint16_t kZm70Other = 11;            // reserved by the identification (never sent)
constexpr uint16_t kOtherPicture = 21;         // any other picture the library reads: converted
constexpr uint16_t kUnusable = 22;             // recognised, in no form a camera takes
constexpr uint16_t kUnknown = 29;              // unknown, damaged, unreadable, or no path
}  // namespace kind

// "K4Z picture", "ZM-1 picture", ..., "unknown or damaged file".
const char* FileKindText(uint16_t fileKind);
// Offered by the file picker: 1, 2, 3, 5, 6, 7, 8, 10 and 21.
bool KindOffered(uint16_t fileKind);
// Sendable for the type code the user chose (checked before a session is
// opened): pictures (1, 2, 3, 6, 7, 21) always; sounds (5, 8) for type codes
// 4 and 8; movies (10) for 8; nothing else.
bool KindSendable(uint16_t fileKind, uint16_t typeCode);

// What the preparation does with a kind for a type code (after opening).
enum class PrepareAction {
    Skip,        // the model does not take it
    K4zConvert,  // K4Z decoded, scaled and written as the model's picture
    Reencode,    // picture decoded, scaled and written as the model's picture
    AsItIs,      // picture sent as it is
    SoundAlone,  // file type 3
    Movie,       // file type 6
};
PrepareAction ChooseAction(uint16_t typeCode, uint16_t fileKind, bool thumbnailFlag);
// "skip", "K4Z conversion", "re-encoding", "as it is", "sound alone", "movie".
const char* PrepareActionText(PrepareAction action);

// Size class (exifkit 55) and target format (exifkit 66) of a type code:
// 2, 3 give 1 / 4; 4 to 6 give 1 / 4; 7 gives 5 / 5; 8 gives 2 / 7.
// False for a code outside 2 to 8.
bool ConversionParameters(uint16_t typeCode, uint16_t* sizeClass, uint16_t* targetFormat);

// Why a kind is skipped for a type code, in words for the user ("the ZM-1
// takes no sound files"); empty when the kind is taken.
std::string SkipReasonText(uint16_t fileKind, uint16_t typeCode);

// ---- The image libraries ------------------------------------------------
// The operations the preparation calls, bound by ordinal from libexifkit.so
// and libk4zconv.so. Tests may put their own functions in any slot.
struct PrepareLibrary {
    uint16_t (*K4zIdentify)(const char* path, uint16_t* kind) = nullptr;  // k4zconv 1
    uint16_t (*K4zDecode)(const char* path, K4zDecodeResult* result, const K4zDecodeOptions* options,
                          void* ownerWindow) = nullptr;  // k4zconv 7
    uint16_t (*Identify)(const char* path, uint16_t* format, uint32_t* extra,
                         uint16_t* variant) = nullptr;                      // exifkit 35
    uint16_t (*SoundFileName)(const char* picturePath, char* name) = nullptr;  // exifkit 44, 260 bytes
    uint16_t (*ReadImage)(const char* path, ExkImageRecord* record, uint16_t* format,
                          const ExkReadOptions* options, uint32_t reserved) = nullptr;  // exifkit 15
    uint16_t (*DecodeImage)(ZqMem image, ZqMem* decoded) = nullptr;                      // exifkit 26
    uint16_t (*ScaleImage)(ZqMem dib, uint16_t sizeClass, ZqMem* scaled) = nullptr;      // exifkit 55
    uint16_t (*WriteImage)(const char* path, uint16_t targetFormat, const ExkImageRecord* record,
                           const ExkWriterOptions* options, uint32_t reserved) = nullptr;  // exifkit 66
    uint16_t (*BuildBlock)(const char* folder, const char* pictureName, const char* soundName, ZqMem* block,
                           uint32_t* size) = nullptr;  // exifkit 42

    bool complete() const;
};

// Loads libexifkit.so and libk4zconv.so from beside the program (or the
// library holding this code) and binds the operations above. Both stay
// loaded for the life of the process. False and a message when a library or
// an operation is missing.
bool LoadPrepareLibrary(PrepareLibrary* lib, std::string* error);

// The kind of the file at path: no path gives kUnknown; then the K4Z
// identification; then the image library's identification and its mapping.
uint16_t ClassifyFile(const PrepareLibrary& lib, const std::string& path);

// The number of files of the batch whose kind is not sendable for the type
// code (KindSendable).
size_t CountUnsendableFiles(const PrepareLibrary& lib, const std::vector<std::string>& batch, uint16_t typeCode);

// ---- The sound question ---------------------------------------------------
// A picture names a sound file that the camera cannot play back (missing, a
// foreign WAV, or a sound of a model this camera does not take).
enum class SoundAnswer {
    Yes,     // send the picture without its sound
    AllYes,  // the same, and do not ask again in this batch
    Next,    // skip this picture
    Cancel,  // stop the batch (also when the question is closed)
};

class SoundQuestion {
public:
    virtual ~SoundQuestion() = default;
    // Called on the thread that runs Prepare, which waits for the answer.
    virtual SoundAnswer AskAboutSound(const std::string& picturePath, const std::string& soundName) = 0;
};

// A question that always gives the same answer (command-line use).
class FixedSoundAnswer : public SoundQuestion {
public:
    explicit FixedSoundAnswer(SoundAnswer answer) : answer_(answer) {}
    SoundAnswer AskAboutSound(const std::string&, const std::string&) override { return answer_; }

private:
    SoundAnswer answer_;
};

// The texts the copy-to-camera program shows.
// The question, filled with the picture's path and the sound's name.
std::string SoundQuestionText(const std::string& picturePath, const std::string& soundName);
// The abort for a ZM-1 picture with a ZM-2 sound without the thumbnail option.
extern const char* const kSoundImposedMessage;
// The abort when the data block cannot be built.
extern const char* const kBlockFailedMessage;

// ---- The preparer -------------------------------------------------------
struct PrepareOptions {
    // "Creating thumbnail for all pictures and copying": ZM-1 pictures are
    // re-encoded for a ZM-2 (type codes 4 to 6) instead of sent as they are.
    bool thumbnailFlag = false;
    // Asked when a picture's sound cannot go with it. Null: the picture goes
    // without its sound, as if AllYes had been answered.
    SoundQuestion* soundQuestion = nullptr;
    // Folder in which the private temporary folders are made; empty: the
    // system's temporary folder ($TMPDIR, else /tmp).
    std::string temporaryRoot;
};

// Why the last Prepare ended the way it did.
enum class PrepareReason {
    None,            // Ready
    NotTaken,        // Skip: the model does not take this kind
    SoundDeclined,   // Skip: the sound question was answered Next
    BadModel,        // Abort: type code outside 2 to 8
    SoundImposed,    // Abort: kSoundImposedMessage
    BlockFailed,     // Abort: kBlockFailedMessage
    Cancelled,       // Abort: the sound question answered Cancel, or Cancel()
};

// What the last Prepare found and did, for the program's log and messages.
struct PrepareReport {
    uint16_t fileKind = 0;
    PrepareAction action = PrepareAction::Skip;
    PrepareReason reason = PrepareReason::None;
    bool converted = false;          // a conversion wrote the picture that was packaged
    uint16_t conversionStatus = 0;   // a failed conversion's library status (the source was packaged)
    std::string soundName;           // the sound the picture names, or empty
    bool soundAttached = false;      // the sound went with the picture (file type 4)
    uint16_t soundKind = 0;          // the kind of that sound file, 0 when not classified
    uint16_t blockStatus = 0;        // exifkit 42's status when building failed
};

class CameraFilePreparer : public FilePreparer {
public:
    // lib must be complete() and outlive the preparer.
    CameraFilePreparer(const PrepareLibrary& lib, PrepareOptions options);
    CameraFilePreparer(const CameraFilePreparer&) = delete;
    CameraFilePreparer& operator=(const CameraFilePreparer&) = delete;

    // Ready: data (padded to whole kilobytes), size, fileType (1 picture, 3
    // sound, 4 picture with sound, 6 movie), sentName = the source path.
    // Skip: message says why in words. Abort: message is the text to show
    // (empty after a cancel). The model is the one the camera reported.
    PreparedFile Prepare(const std::string& path, const Model& model) override;

    // A new batch: forgets the "All yes" answer and a cancel request.
    void NewBatch();
    // Stops the current or next Prepare at its next step (Abort, Cancelled).
    void Cancel() { cancel_.store(true); }

    // Read on the thread that runs Prepare, between calls.
    const PrepareReport& lastReport() const { return report_; }

private:
    PreparedFile Finish(PreparedFile file, PrepareReason reason);

    const PrepareLibrary& lib_;
    PrepareOptions options_;
    bool allYes_ = false;
    std::atomic<bool> cancel_{false};
    PrepareReport report_;
};

}  // namespace zq::camjob
