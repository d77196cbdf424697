/*
 * Builds the connection dialog's widgets and hands them to a ConnectionLists binder loaded from
 * the settings file. The binder's settings are written back when the dialog finishes. Saving
 * happens once: in done(), which accept and reject pass through, or in the destructor if done()
 * never ran. saved_ keeps the two from writing twice, and a failed write is reported with a
 * warning naming the file.
 */
#include "settings/connection_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/messages.h"
#include "settings/connection_lists.h"

namespace zq::settings {

namespace {

// Texts of the dialog, shared by both programs but for the caption and the
// internal-error message.
constexpr const char* kFetchCaption = "Camera connection";
constexpr const char* kStoreCaption = "Setting connection to camera";
constexpr const char* kTypesLabel = "&Camera types:";
constexpr const char* kPortLabel = "C&OM port:";
constexpr const char* kSpeedLabel = "&Transmission speed:";
constexpr const char* kThumbnailText = "Creating thumbnail for all pictures and copying";
constexpr const char* kInternalError = "Error occurred in internal memory.";

// Named list with room for at least ten characters, so a short or empty list keeps a usable width.
QComboBox* NewList(const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setMinimumContentsLength(10);
    return combo;
}

}  // namespace

ConnectionDialog::ConnectionDialog(Program program, const Options& options, QWidget* parent)
    : QDialog(parent), program_(program), path_(options.settingsPath), caption_(options.messageCaption) {
    setWindowTitle(QString::fromLatin1(program == Program::Store ? kStoreCaption : kFetchCaption));
    setObjectName(QStringLiteral("connectionDialog"));

    types_ = NewList("cameraTypeList", this);
    ports_ = NewList("portList", this);
    speeds_ = NewList("speedList", this);

    auto* form = new QFormLayout;
    // Each label is its field's buddy, so the label's & mnemonic moves focus to that list.
    auto addRow = [&](const char* text, QWidget* field) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    addRow(kTypesLabel, types_);
    addRow(kPortLabel, ports_);
    addRow(kSpeedLabel, speeds_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    if (program == Program::Store) {
        thumbnail_ = new QCheckBox(QString::fromLatin1(kThumbnailText), this);
        thumbnail_->setObjectName(QStringLiteral("thumbnailBox"));
        layout->addWidget(thumbnail_);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The binder is created last, after every widget exists, because it fills and connects the
    // lists at once; thumbnail_ is null for Fetch. The dialog is its parent.
    lists_ = new ConnectionLists(LoadConnectionSettings(path_), options.usbPort,
                                 {types_, speeds_, ports_, thumbnail_}, QString::fromLatin1(kInternalError),
                                 options.messageCaption, this);
}

ConnectionDialog::~ConnectionDialog() {
    // A dialog destroyed without done() still writes its settings.
    if (!saved_) Save();
}

const ConnectionSettings& ConnectionDialog::settings() const { return lists_->settings(); }

void ConnectionDialog::done(int result) {
    // Saves before QDialog::done, so a caller that reads the file after exec() returns sees the
    // choices.
    Save();
    QDialog::done(result);
}

void ConnectionDialog::Save() {
    // Set first, so the destructor does not retry a failed save or report it a second time.
    saved_ = true;
    if (SaveConnectionSettings(path_, lists_->settings(), program_ == Program::Store)) return;
    // The message is parented on the dialog only while the dialog is shown; called from the
    // destructor, it has no parent.
    desktop::ShowMessage(isVisible() ? this : nullptr, caption_,
                         QString::fromStdString(SettingsNotSavedMessage(path_)), QMessageBox::Warning);
}

}  // namespace zq::settings
