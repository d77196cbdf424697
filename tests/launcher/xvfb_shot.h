#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A look at a real program's first window on a virtual X screen: the
// program runs under xvfb-run and launcher_screenshot saves the screen once
// the window has been reported.
namespace zq::testing {

// xvfb-run's path; empty when it is not installed.
QString XvfbRun();

struct ShotRun {
    bool finished = false;  // within a minute
    int exitCode = -1;
    QByteArray output;  // standard output and error of the whole run
};

// Starts program (a file to execute, no arguments) on a screen of the given
// xvfb geometry ("640x400x24") and saves the screen to out, replacing an
// earlier picture; out's folder is made when missing.
ShotRun ShootUnderXvfb(const QString& xvfbRun, const QString& screen, const QString& program, const QString& out);

// How many pixels of the middle half of shot (every fourth in each
// direction) differ from the colour of its top left corner: a window in the
// middle of an empty screen makes many.
int DifferingInMiddle(const QImage& shot);

}  // namespace zq::testing
