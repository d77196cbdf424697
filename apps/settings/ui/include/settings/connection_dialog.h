#pragma once

#include <QDialog>

#include <string>

#include "settings/connection.h"
#include "settings/export.h"

class QCheckBox;
class QComboBox;

namespace zq::settings {

class ConnectionLists;

// The camera-connection dialog that pixfetch and pixstore show at start-up
// when their command line does not carry the connection: the camera type,
// port and speed lists, and for pixstore the thumbnail check box. It reads
// the settings file when it is created and writes what it shows when it
// closes, whichever way (OK, Cancel, Escape, the close box), and at the
// latest when it is destroyed: a program that reads the file again after
// exec() sees the user's choices. A save that fails is reported in a
// message box with the caption of Options::messageCaption, naming the file.
class ZQ_SETTINGS_API ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    enum class Program { Fetch, Store };

    struct Options {
        std::string settingsPath;      // the settings file
        std::string usbPort;           // FindUsbSerialPort(); "" offers no "USB"
        QString messageCaption;        // caption of the internal-error and not-saved messages
    };

    ConnectionDialog(Program program, const Options& options, QWidget* parent = nullptr);
    ~ConnectionDialog() override;

    const ConnectionSettings& settings() const;

    QComboBox* cameraTypeList() const { return types_; }
    QComboBox* speedList() const { return speeds_; }
    QComboBox* portList() const { return ports_; }
    QCheckBox* thumbnailBox() const { return thumbnail_; }  // null in pixfetch

    void done(int result) override;

private:
    void Save();

    Program program_;
    std::string path_;
    QString caption_;
    bool saved_ = false;
    QComboBox* types_ = nullptr;
    QComboBox* speeds_ = nullptr;
    QComboBox* ports_ = nullptr;
    QCheckBox* thumbnail_ = nullptr;
    ConnectionLists* lists_ = nullptr;
};

}  // namespace zq::settings
