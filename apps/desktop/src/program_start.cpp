/*
 * Starts another program and waits under a busy cursor until that program shows its first window
 * or ends, using a local socket as the signal. The starter listens on a fresh socket path and
 * hands it to the child in kWindowReadyVariable. The child calls ReportReadyWhenWindowShown or
 * ReportReadyNow, which take the variable out of the environment and connect to that socket.
 * StartProgramAndWait returns whether the spawn worked, whether the window came up, and the exit
 * code when the child ended first.
 */
#include "desktop/program_start.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/runtime.h"

namespace zq::desktop {

namespace {

using namespace std::chrono_literals;

// How often the wait looks whether the child has ended before reporting.
constexpr auto kChildPollInterval = 50ms;
// How long the child's report may take to reach a starter that is there.
constexpr int kReportTimeoutMs = 5000;

// Builds the path from this process id and a counter: pid 4120 on its third call gives "<ready
// dir>/4120-2", so calls in one process never share a socket. error must not be null, since it is
// written on failure and an empty path returned.
QString NewReadySocketPath(QString* error) {
    std::string dir;
    std::string err;
    if (!platform::RuntimeSubdir("ready", &dir, &err)) {
        *error = QString::fromStdString(err);
        return {};
    }
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("%1/%2-%3")
        .arg(QString::fromStdString(dir))
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetch_add(1));
}

class ReadyReporter : public QObject {
public:
    ReadyReporter(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

    // Installed on the application, so it sees events for every object. It fires once, on the
    // first Show of a top-level window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !done_) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow()) {
                done_ = true;
                // Report once the show has been processed, so the window is
                // mapped by the time the starter goes on.
                QTimer::singleShot(0, this, [this] {
                    Report(path_);
                    deleteLater();
                });
            }
        }
        // Always false: the filter only watches, and every event still reaches its receiver.
        return false;
    }

    // Returns false only when no connection is made within kReportTimeoutMs; a write that times
    // out still returns true.
    static bool Report(const QString& path) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(kReportTimeoutMs)) return false;
        socket.write("ready\n");
        socket.waitForBytesWritten(kReportTimeoutMs);
        socket.disconnectFromServer();
        return true;
    }

private:
    QString path_;
    bool done_ = false;
};

QString TakeReadyVariable() {
    const QString path = qEnvironmentVariable(kWindowReadyVariable);
    // Removed so that programs this process starts do not inherit the path and report to the same
    // starter.
    qunsetenv(kWindowReadyVariable);
    return path;
}

}  // namespace

StartResult StartProgramAndWait(const QString& program, const QStringList& args) {
    StartResult result;
    QString error;
    const QString socketPath = NewReadySocketPath(&error);
    QLocalServer server;
    bool listening = false;
    if (!socketPath.isEmpty()) {
        // Clears a leftover socket of the same name so that listen can take the path.
        QLocalServer::removeServer(socketPath);
        listening = server.listen(socketPath);
    }

    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    std::vector<std::pair<std::string, std::string>> env;
    // The child gets the path only when someone is listening, so it never reports into nothing.
    if (listening) env.emplace_back(kWindowReadyVariable, socketPath.toStdString());

    QApplication::setOverrideCursor(Qt::WaitCursor);
    int pid = -1;
    std::string spawnError;
    if (!platform::SpawnProgram(program.toStdString(), argv, env, &pid, &spawnError)) {
        // Every return after setOverrideCursor restores it, including this spawn failure.
        QApplication::restoreOverrideCursor();
        result.error = QString::fromStdString(spawnError);
        return result;
    }
    result.started = true;

    // Without a socket to report to, nothing tells when the window is up;
    // the child is then left to run at once.
    if (listening) {
        QEventLoop loop;
        QObject::connect(&server, &QLocalServer::newConnection, &loop, [&] {
            result.windowShown = true;
            loop.quit();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            int code = 0;
            if (platform::ChildEnded(pid, &code)) {
                result.exitCode = code;
                // pid -1 marks the child as ended, so it is not handed to ReleaseChild below.
                pid = -1;
                loop.quit();
            }
        });
        poll.start(kChildPollInterval);
        // A connection already queued counts as shown at once. Otherwise the loop runs, ignoring
        // user input, until a report or the child's end quits it; there is no overall time limit.
        if (!server.hasPendingConnections()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        else result.windowShown = true;
        server.close();
    }
    // Only a child not seen to end is passed to ReleaseChild.
    if (pid > 0) platform::ReleaseChild(pid);
    QApplication::restoreOverrideCursor();
    return result;
}

void ReportReadyWhenWindowShown(QApplication& app) {
    const QString path = TakeReadyVariable();
    if (path.isEmpty()) return;
    // Parented to the application; the reporter deletes itself once it has reported.
    app.installEventFilter(new ReadyReporter(path, &app));
}

bool ReportReadyNow() {
    const QString path = TakeReadyVariable();
    if (path.isEmpty()) return false;
    return ReadyReporter::Report(path);
}

}  // namespace zq::desktop
