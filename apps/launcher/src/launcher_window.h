#pragma once

#include <QDialog>
#include <QIcon>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

#include "settings/connection.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace zq::desktop {
class PictureButton;
}
namespace zq::settings {
class ConnectionLists;
}

namespace zq::launcher {

// Control numbers of the launcher window; tests and the help lines refer to
// the controls by them (each control also carries it as property
// "controlId").
enum ControlId {
    IDC_END = 1,
    IDC_FETCH = 1000,
    IDC_STORE = 1001,
    IDC_TYPES = 1004,
    IDC_SPEED = 1008,
    IDC_PORT = 1009,
    IDC_THUMBNAIL = 1010,
    IDC_HELP1 = 1017,
    IDC_HELP2 = 1018,
};

struct LauncherOptions {
    std::string settingsPath;                  // "dcctrl.dat"
    QString programDir;                        // where pixfetch and pixstore are
    std::function<std::string()> findUsbPort;  // FindUsbSerialPort when empty
    QString bitmapPrefix = QStringLiteral(":/camdesk/");  // <prefix><number>.png
};

// The launcher window "ZM-70 Camera Utility": the connection settings and
// the two buttons that start the copy programs. It reads the settings file
// when it is created and writes it when it closes (or, at the latest, when
// it is destroyed).
class LauncherWindow : public QDialog {
    Q_OBJECT
public:
    enum class Program { Fetch, Store };

    explicit LauncherWindow(const LauncherOptions& options, QWidget* parent = nullptr);
    ~LauncherWindow() override;

    QWidget* Control(int id) const;
    const settings::ConnectionSettings& settings() const;
    bool FileDropEnabled() const;

    // The program to start and its arguments, from the window's current
    // values whether or not they are in the file yet.
    QStringList CommandLine(Program program) const;

    // Starts the program and waits until its window is up; shows the
    // failure message when it cannot be started.
    bool StartProgram(Program program);

    // Hands dropped files to pixstore through "Send File Section".
    void DropFiles(const QStringList& paths);

    void BringToFront();
    void ShowVersionInformation();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildControls();
    void SetUpPictureButtons();
    void TrackMouse(QWidget* widget);
    void ShowHelpAt(const QPoint& windowPos);
    void Save();

    LauncherOptions options_;
    QIcon icon_;
    int thumbnailFromFile_ = 0;
    bool thumbnailUsed_ = false;
    bool saved_ = false;

    QComboBox* types_ = nullptr;
    QComboBox* speeds_ = nullptr;
    QComboBox* ports_ = nullptr;
    QCheckBox* thumbnail_ = nullptr;
    desktop::PictureButton* fetch_ = nullptr;
    desktop::PictureButton* store_ = nullptr;
    QLabel* help1_ = nullptr;
    QLabel* help2_ = nullptr;
    QPushButton* end_ = nullptr;
    settings::ConnectionLists* lists_ = nullptr;

    std::map<const QWidget*, QStringList> help_;
    const QWidget* helpShown_ = nullptr;
};

}  // namespace zq::launcher
