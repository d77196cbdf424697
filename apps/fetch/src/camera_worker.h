#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "camera_requests.h"
#include "settings/connection.h"

namespace zq::camjob {
class FetchJob;
}

namespace zq::fetch {

// Flags of a playback's begin report: the camera cannot stop, and it
// reports no percentage either.
constexpr uint32_t kPlayNotCancellable = 0x80000000u;
constexpr uint32_t kPlayNoPercentage = 0x40000000u;

// Where the camera interface comes from: the library of the Zmx interface
// to load; empty takes libzmxshare.so beside the program, which reaches the
// camera through the server zmxhost. The image library is libexifkit.so
// beside the program. Tests may replace the free-space figure of the
// destination's volume (false: unknown, counted as none free).
struct CameraOptions {
    std::string zmxLibrary;
    std::function<bool(const std::string& folder, uint64_t* bytes)> freeSpace;
};

// The camera session and every camera call of the program, on a thread of
// its own so that the windows keep painting and answering while the camera
// works. Requests arrive as queued slot calls, one at a time in the order
// sent; each answers with its signal. Cancel() may be called from any
// thread and stops a running copy at its next progress report.
//
// The session is closed by Close(), or at the latest when the worker is
// destroyed.
class CameraWorker : public QObject {
    Q_OBJECT
public:
    explicit CameraWorker(const CameraOptions& options);
    ~CameraWorker() override;

    void Cancel();
    // Makes generation the thumbnail view's current one; any other request
    // of cells stops before its next cell. Callable from any thread.
    void SetCellGeneration(int generation) { cellGeneration_.store(generation); }
    // Stops a running playback at its next progress report. Any thread.
    void CancelPlayback() { playCancelled_.store(true); }

public slots:
    void Open(const zq::settings::ConnectionParams& params);
    void Refresh(const zq::fetch::RefreshRequest& request);
    // total: the count the window shows (the first file is min(total, 1)).
    void MoveTo(zq::fetch::Move move, uint16_t total);
    void SelectMemory(int memory);
    void Copy(const zq::fetch::CopyRequest& request);
    // Answers each cell with cellDone as it is finished.
    void FetchCells(const zq::fetch::CellRequest& request);
    void SetCurrentFile(uint16_t fileNumber);
    // Writes the memo of the file; on failure reads the camera's memo back
    // (empty when that fails too). Text in the local 8-bit encoding.
    void SetMemo(uint16_t fileNumber, const QString& text);
    // Plays on the camera what it plays for file number 0, with progress.
    void Play();
    void Close();

signals:
    void opened(const zq::fetch::OpenAnswer& answer);
    void refreshed(const zq::fetch::RefreshAnswer& answer);
    void moved(bool ok);
    void memorySelected(bool ok);
    // One file of a copy: begins (its place in the copy), progress in
    // percent, ends.
    void fileBegins(int sequence, int count);
    void fileProgress(int percent);
    void fileEnds();
    void fileStored(int fileNumber);
    // The camera announced a file of 1 GiB or more; the copy is cancelled.
    void fileRefused();
    void copied(const zq::fetch::CopyAnswer& answer);
    void cellDone(const zq::fetch::CellAnswer& answer);
    void currentFileSet(bool ok);
    // ok false: memo is the camera's memo read back.
    void memoSet(bool ok, const QString& memo);
    // Playback: begins (with the camera's flags: kPlayNotCancellable,
    // kPlayNoPercentage), progress (a percentage or elapsed seconds, as the
    // camera reports), ends; played comes last, also without a beginning.
    void playBegins(uint32_t flags);
    void playProgress(uint32_t value);
    void playEnds();
    void played(const zq::fetch::PlayAnswer& answer);
    void closed();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::mutex jobLock_;
    camjob::FetchJob* job_ = nullptr;  // the running copy, for Cancel
    std::atomic<int> cellGeneration_{0};
    std::atomic<bool> playCancelled_{false};
};

// Registers the request and answer types for queued connections.
void RegisterCameraTypes();

}  // namespace zq::fetch
