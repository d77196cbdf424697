/*
 * Saves the thumbnails of the selected camera files as PNG pictures in an output folder. For each
 * file number it receives the thumbnail and turns it into a DIB with the image library, then into
 * PNG. The PNG is stored under the camera's file name with .png in place of the extension.
 * MemBlock objects hold the received and converted blocks. A sound file is skipped and a refused
 * thumbnail counted as a failure, while a link failure or kNotAvailable ends the run.
 */
#include <filesystem>
#include <string>

#include "camjob/bitmap.h"
#include "platform/owned.h"
#include "camjob/files.h"
#include "camjob/results.h"
#include "context.h"

namespace zq::zmxcli {
namespace fs = std::filesystem;
using camjob::DibToPng;
using camjob::SafeFileName;
using camjob::StoreBytes;

namespace {

// A sound file has no picture and so no thumbnail; the camera answers "no
// such file" for it, which is no failure of the run.
bool IsSound(Ctx& c, uint16_t n) {
    // Two bytes beyond the name size and zero-filled, so the name is terminated; a failing name
    // query counts as not a sound.
    char name[kZmxFileNameSize + 2] = {};
    return Code(c.api.ZmxGetFileName(c.h(), n, name)) == 0 && camjob::FileTypeFromName(name) == 3;
}

}  // namespace

int CmdThumbs(Ctx& c) {
    Selection sel;
    std::string error;
    if (!ParseSelection(c.p.args, &sel, &error)) return Usage(c, error);
    // Without -o the thumbnails go into the current folder.
    const std::string dir = c.p.get("output", ".");
    if (!PrepareOutputFolder(c, dir)) return kExitUsage;
    std::vector<uint16_t> numbers;
    uint16_t total = 0;
    if (int code = OpenAndSelect(c, sel, "thumbs", &numbers, &total)) return code;
    size_t failures = 0;
    for (uint16_t n : numbers) {
        // Ctrl-C is checked before each file and again after a failed transfer.
        if (c.cancelled()) break;
        char name[kZmxFileNameSize + 2] = {};
        ZmxReceiveRecord rec{};
        rec.FileNumber = n;
        rec.Name = name;
        Transfer t;
        t.ctx = &c;
        ZmxProgress progress = MakeProgress(&t);
        const uint32_t r = c.api.ZmxReceiveThumbnailData(c.h(), &rec, kZmxProgressCallback, &progress);
        // rec.Data goes into thumbnail before the result is checked; thumbnail.reset() below lets
        // it go once the conversion is done.
        platform::MemBlock thumbnail(rec.Data);
        if (Code(r) != 0) {
            if (c.cancelled()) break;
            // kNotAvailable ends the whole run with a camera failure instead of counting one file.
            if (Code(r) == camjob::result::kNotAvailable)
                return Finish(c, CameraFailure(c, "thumbnails", r));
            // Only after another failure is the file's name asked for, to tell a sound, which is
            // skipped without counting as a failure.
            if (IsSound(c, n)) {
                c.out() << "skipped " << n << " (a sound has no thumbnail)\n";
                continue;
            }
            c.err() << "zmx: thumbnail of file " << n << ": " << Words(r) << "\n";
            // When GoesOn says the run cannot continue after this result it ends with the camera
            // exit code; otherwise the file is counted and the next one tried.
            if (!GoesOn(c, r)) return Finish(c, kExitCamera);
            ++failures;
            continue;
        }
        platform::MemBlock dib;
        // Converted with the session's first identity byte; success needs answer 0 and a non-empty
        // dib.
        const uint16_t conv = c.images.ThumbnailToDib(c.session->identity()[0], thumbnail.get(), dib.receive());
        // The received data is released before the PNG is made.
        thumbnail.reset();
        std::string png;
        bool ok = conv == 0 && dib;
        if (ok) {
            const platform::MemLock bits(dib.get());
            ok = DibToPng(bits.data(), bits.size(), &png);
        }
        if (!ok) {
            c.err() << "zmx: thumbnail of file " << n << " cannot be converted (answer " << conv << ")\n";
            ++failures;
            continue;
        }
        std::string base = SafeFileName(name, n, rec.FileType);
        const size_t dot = base.rfind('.');
        // Drops the extension before .png is added; a dot at position 0 is kept, so ".x" becomes
        // ".x.png".
        if (dot != std::string::npos && dot > 0) base.resize(dot);
        std::string stored;
        // stored receives the name StoreBytes actually used, which is what the output line shows.
        if (!StoreBytes(dir, base + ".png", png.data(), png.size(), &stored, &error)) {
            c.err() << "zmx: " << error << "\n";
            ++failures;
            continue;
        }
        c.out() << "thumbnail " << n << " -> " << (fs::path(dir) / stored).string() << "\n";
    }
    // Any failed thumbnail gives kExitSomeFiles; skipped sounds do not count.
    return Finish(c, failures ? kExitSomeFiles : kExitOk);
}

}  // namespace zq::zmxcli
