/*
 * Keeps the combo boxes and check box in step with a ConnectionForm. Fill copies the form's lists
 * and indices into the widgets with their signals blocked. After that, every user change goes
 * through Choose or the thumbnail handler to the form, and the enabled states are refreshed from
 * it. The port choices come from SystemPortNames when the binder is built.
 */
#include "settings/connection_lists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>

#include "desktop/messages.h"

namespace zq::settings {

namespace {

// Blocking signals keeps clear() and the refill from reaching Choose as if the user had picked an
// entry.
void FillCombo(QComboBox* combo, const std::vector<std::string>& texts, int index) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto& t : texts) combo->addItem(QString::fromStdString(t));
    combo->setCurrentIndex(index);
}

}  // namespace

ConnectionLists::ConnectionLists(const ConnectionSettings& settings, const std::string& usbPort,
                                 const Widgets& widgets, QString errorText, QString errorCaption, QWidget* owner)
    : QObject(owner),
      form_(settings, usbPort, SystemPortNames()),
      w_(widgets),
      errorText_(std::move(errorText)),
      errorCaption_(std::move(errorCaption)),
      owner_(owner) {
    // Filled before the connections are made, so the initial selections are not sent back to the
    // form.
    Fill();
    connect(w_.cameraTypes, &QComboBox::currentIndexChanged, this,
            [this](int i) { Choose(&ConnectionForm::SelectCameraType, i); });
    connect(w_.speeds, &QComboBox::currentIndexChanged, this,
            [this](int i) { Choose(&ConnectionForm::SelectSpeed, i); });
    connect(w_.ports, &QComboBox::currentIndexChanged, this,
            [this](int i) { Choose(&ConnectionForm::SelectPort, i); });
    if (w_.thumbnail) {
        connect(w_.thumbnail, &QCheckBox::clicked, this, [this] {
            form_.ToggleThumbnail();
            // The box is reset from the form with signals blocked, so it shows the form's state
            // rather than the raw click.
            const QSignalBlocker block(w_.thumbnail);
            w_.thumbnail->setChecked(form_.thumbnailChecked());
        });
    }
}

void ConnectionLists::Fill() {
    FillCombo(w_.cameraTypes, form_.cameraTypes(), form_.cameraTypeIndex());
    FillCombo(w_.speeds, form_.speeds(), form_.speedIndex());
    FillCombo(w_.ports, form_.ports(), form_.portIndex());
    ApplyEnables();
    if (w_.thumbnail) {
        const QSignalBlocker block(w_.thumbnail);
        w_.thumbnail->setChecked(form_.thumbnailChecked());
    }
}

void ConnectionLists::ApplyEnables() {
    w_.speeds->setEnabled(form_.speedEnabled());
    if (w_.thumbnail) w_.thumbnail->setEnabled(form_.thumbnailEnabled());
}

// select is one of the form's Select methods. When it returns false, the critical message is shown
// and the enable refresh is skipped.
void ConnectionLists::Choose(bool (ConnectionForm::*select)(int), int index) {
    if (!(form_.*select)(index)) {
        desktop::ShowMessage(owner_, errorCaption_, errorText_, QMessageBox::Critical);
        return;
    }
    ApplyEnables();
}

}  // namespace zq::settings
