#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <memory>

#include "main_window.h"
#include "startup.h"

// What the screenshot tools of this folder share: a pixfetch session on
// the display they are given, and saving a window as the screen shows it.
namespace fetchshot {

inline bool Save(QWidget* w, const QString& path) {
    QTest::qWait(300);  // the first paint, and the window manager's if any
    const QRect r = w->frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    if (shot.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// The session keeps its settings in a file of the temporary folder, so
// that the user's own settings are neither read nor changed.
class Session {
public:
    explicit Session(const QString& settingsName) {
        options_.settingsPath = QDir::temp().filePath(settingsName).toStdString();
        options_.programDir = QDir::tempPath();
        options_.homeFolder = QDir::homePath();
        options_.findUsbPort = [] { return std::string(); };
    }

    const zq::fetch::FetchOptions& options() const { return options_; }

    // Starts the session with the camera model on comPort; its main window
    // once shown, or null when the connection was refused or the program
    // ended first.
    zq::fetch::MainWindow* Open(const QString& model, const QString& comPort) {
        zq::settings::ConnectionParams params;
        if (!zq::fetch::ObtainConnectionParams({model, comPort, QStringLiteral("115200")}, options_, &params))
            return nullptr;
        session_ = std::make_unique<zq::fetch::FetchSession>(options_);
        QObject::connect(session_.get(), &zq::fetch::FetchSession::mainWindowShown,
                         [this](zq::fetch::MainWindow* w) { window_ = w; });
        QObject::connect(session_.get(), &zq::fetch::FetchSession::finished, [this] { ended_ = true; });
        session_->Start(params);
        if (!QTest::qWaitFor([&] { return window_ || ended_; }, 60000) || !window_) {
            std::fprintf(stderr, "the main window did not open\n");
            return nullptr;
        }
        return window_;
    }

    // Closes the main window and waits for the program to end.
    void Close() {
        window_->close();
        if (!QTest::qWaitFor([&] { return ended_; }, 30000)) std::fprintf(stderr, "the program did not end\n");
    }

private:
    zq::fetch::FetchOptions options_;
    std::unique_ptr<zq::fetch::FetchSession> session_;
    zq::fetch::MainWindow* window_ = nullptr;
    bool ended_ = false;
};

}  // namespace fetchshot
