#pragma once

#include <QObject>
#include <QString>

#include <string>

#include "settings/connection.h"
#include "settings/export.h"

class QCheckBox;
class QComboBox;
class QWidget;

namespace zq::settings {

// Binds the camera type, speed and port drop-down lists (and the thumbnail
// check box where the window has one) to a ConnectionForm: fills them and
// selects the current values, enables the speed list and the check box as
// the form says, and hands every choice of the user to the form. A list
// that reports no current selection gets the stop message errorText with
// the caption errorCaption, and the setting stays as it was.
//
// The widgets stay owned by their window; the binder is a child of owner.
class ZQ_SETTINGS_API ConnectionLists : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        QComboBox* cameraTypes = nullptr;
        QComboBox* speeds = nullptr;
        QComboBox* ports = nullptr;
        QCheckBox* thumbnail = nullptr;  // may be null
    };

    // usbPort is what FindUsbSerialPort returned ("" leaves out "USB").
    ConnectionLists(const ConnectionSettings& settings, const std::string& usbPort, const Widgets& widgets,
                    QString errorText, QString errorCaption, QWidget* owner);

    const ConnectionSettings& settings() const { return form_.settings(); }
    const ConnectionForm& form() const { return form_; }

private:
    void Fill();
    void ApplyEnables();
    void Choose(bool (ConnectionForm::*select)(int), int index);

    ConnectionForm form_;
    Widgets w_;
    QString errorText_;
    QString errorCaption_;
    QWidget* owner_;
};

}  // namespace zq::settings
