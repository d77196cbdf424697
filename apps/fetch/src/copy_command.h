#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <string>

#include "camera_requests.h"
#include "progress_window.h"

namespace zq::fetch {

class CameraWorker;
class MainWindow;
class ProgressWindow;

// The main window's copy command, from the destination dialog to the
// final refresh. The copying itself runs on the camera worker; this object
// shows the progress window for each file, applies the outcome to the
// main window's table and reports it. Lives for one command.
class CopyCommand : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::string settingsPath;
        QString programDir;
        QString homeFolder;
        QString bitmapPrefix;
        int typeCode = 8;
    };

    CopyCommand(const Options& options, MainWindow* window, CameraWorker* worker);
    ~CopyCommand() override;

    // Starts the command; finished() follows once it has ended whichever
    // way (the destination dialog cancelled, a refused folder, the copy's
    // end).
    void Run();

    ProgressWindow* progressWindow() const { return progress_; }

signals:
    void finished();

private:
    void FileBegins(int sequence, int count);
    void FileEnds();
    void Copied(const CopyAnswer& answer);
    void Finish();

    Options options_;
    MainWindow* window_;
    CameraWorker* worker_;
    QString folder_;
    QPointer<ProgressWindow> progress_;
};

}  // namespace zq::fetch
