#pragma once

#include <QIcon>
#include <QString>

#include <optional>

#include "desktop/export.h"

class QApplication;

// The first steps every windows program of the suite takes in main(), one
// call each. None of them prints: a text meant for the terminal comes back
// to main(), which writes it.
namespace zq::desktop {

class SingleInstance;

// --help (or -h) and --version, looked for before the QApplication exists
// so that they work without a display. Returns what to write on standard
// output before ending with exit code 0: usage for --help, "<program>
// <version>\n" for --version; nothing when neither was given.
ZQ_DESKTOP_API std::optional<QString> InfoRequested(int argc, char** argv, const QString& program,
                                                    const QString& version, const QString& usage);

// Names the application and its version, and reports to a starting program
// of the suite once the first window is shown.
ZQ_DESKTOP_API void SetUpApplication(QApplication& app, const QString& program, const QString& version);

// Claims instance's guard. True when another instance of the program runs
// already. When the guard cannot be used the program goes on without it:
// false, and *warning holds the line for standard error; otherwise
// *warning is left empty.
ZQ_DESKTOP_API bool AnotherInstanceRuns(SingleInstance& instance, const QString& program, QString* warning);

// The running program's file name without folder and extension, as its
// message boxes are captioned; fallback when it cannot be found.
ZQ_DESKTOP_API QString ProgramFileName(const QString& fallback);

// The program icon in its three sizes: <prefix>icon-16.png, icon.png (32)
// and icon-48.png, from the program's resources.
ZQ_DESKTOP_API QIcon ProgramIcon(const QString& prefix);

}  // namespace zq::desktop
