#pragma once

#include <QString>
#include <QStringList>

#include "desktop/export.h"

class QApplication;

// Starting one program of the suite from another and waiting until its
// window is up.
//
// The starting side listens on a local socket of its own in the per-user
// runtime folder (<runtime>/ready/) and names it to the child in the
// environment variable ZQ_WINDOW_READY. The child connects to that socket
// once its first window (main window, dialog or message box) has been
// shown; the connection itself is the report. The starting side waits
// without a time limit until the report arrives or the child ends, keeping
// its windows painted but taking no user input meanwhile, and then lets the
// child run on its own.
namespace zq::desktop {

inline constexpr const char* kWindowReadyVariable = "ZQ_WINDOW_READY";

struct StartResult {
    bool started = false;      // the program was found and executed
    bool windowShown = false;  // it reported its window (false: it ended first)
    int exitCode = 0;          // when it ended before showing a window
    QString error;             // why it could not be started
};

// Starts program with args (the starting program's environment and current
// folder) and waits as described above, with the wait cursor shown.
ZQ_DESKTOP_API StartResult StartProgramAndWait(const QString& program, const QStringList& args);

// Child side. Call once, right after the QApplication is created. When the
// program was started by StartProgramAndWait, the starter is told as soon
// as the program's first top-level window has been shown. The variable is
// removed from the environment so that programs this one starts do not
// report to the same starter. Does nothing when the variable is not set.
ZQ_DESKTOP_API void ReportReadyWhenWindowShown(QApplication& app);

// Child side, for a program that shows no window of its own: reports at
// once. Returns false when there was no starter to tell or it did not
// answer.
ZQ_DESKTOP_API bool ReportReadyNow();

}  // namespace zq::desktop
