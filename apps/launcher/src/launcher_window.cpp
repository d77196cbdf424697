/*
 * The launcher's main dialog lets the user pick camera type, speed, port and the thumbnail choice,
 * and starts the fetch or store program with those settings. ConnectionLists fills the three combo
 * boxes and the checkbox from the loaded settings and holds the current values, which CommandLine
 * turns into the programs' arguments. Files dropped on the store button are written as a list into
 * the settings file before the store program runs. Mouse moves on the window and its children
 * drive the two help lines. The settings are saved when the dialog finishes, or on destruction if
 * it never did.
 */
#include "launcher_window.h"

#include <algorithm>
#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "about_dialog.h"
#include "desktop/messages.h"
#include "desktop/picture_button.h"
#include "desktop/program_start.h"
#include "settings/connection_lists.h"
#include "settings/ini.h"
#include "launcher_strings.h"

namespace zq::launcher {

namespace {

// Dropped paths are listed in this section under the keys File001, File002 and so on, for the
// store program to read.
constexpr const char* kSendFileSection = "Send File Section";
// Paths as long as this or longer end the list of dropped files. The old
// limit was the 260-character path buffer, but the settings file hands back
// at most 255 characters per value, so pixstore would have read a longer
// path cut short and sent some other file, or none.
constexpr qsizetype kMaxDroppedPath = static_cast<qsizetype>(settings::kIniMaxValue) + 1;

constexpr const char* kFetchProgram = "pixfetch";
constexpr const char* kStoreProgram = "pixstore";

// Control() finds a widget by the id property; the object name gives it a second, readable handle.
void SetControlId(QWidget* w, int id, const char* name) {
    w->setProperty("controlId", id);
    w->setObjectName(QString::fromLatin1(name));
}

}  // namespace

LauncherWindow::LauncherWindow(const LauncherOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
    setWindowTitle(Str(IDS_TITLE));
    setObjectName(QStringLiteral("launcherWindow"));
    // A fixed-size window without maximize: restore, maximize and size have
    // nothing to do.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // Adds the three icon sizes the drawing tool writes (16, 32 and 48 pixels), so the system can
    // pick the best one.
    icon_.addFile(options_.bitmapPrefix + QStringLiteral("128-16.png"));
    icon_.addFile(options_.bitmapPrefix + QStringLiteral("128.png"));
    icon_.addFile(options_.bitmapPrefix + QStringLiteral("128-48.png"));
    setWindowIcon(icon_);

    const settings::ConnectionSettings loaded = settings::LoadConnectionSettings(options_.settingsPath);
    // Kept apart from the checkbox so that the stored value, default 0, goes to the store program
    // until the user clicks the checkbox.
    thumbnailFromFile_ =
        settings::IniReadInt(options_.settingsPath, settings::kDcSection, settings::kKeyThumbUpload, 0);

    BuildControls();
    SetUpPictureButtons();

    // options_.findUsbPort lets the caller replace the search for a USB serial port.
    const std::string usb = options_.findUsbPort ? options_.findUsbPort() : settings::FindUsbSerialPort();
    // ConnectionLists fills the combo boxes and checkbox from the loaded settings and keeps the
    // current choice; it is a child of the window.
    lists_ = new settings::ConnectionLists(loaded, usb, {types_, speeds_, ports_, thumbnail_},
                                           Str(IDS_INTERNAL_ERROR), Str(IDS_TITLE), this);
    // clicked fires only on user action, not on setChecked, so thumbnailUsed_ marks a choice the
    // user made in this session.
    connect(thumbnail_, &QCheckBox::clicked, this, [this] { thumbnailUsed_ = true; });

    // Only these five controls have help; pointing anywhere else clears both lines. Each text is a
    // single line, so help2_ stays empty.
    help_[types_] = QStringList{Str(IDS_HELP_TYPES)};
    help_[speeds_] = QStringList{Str(IDS_HELP_SPEED)};
    help_[ports_] = QStringList{Str(IDS_HELP_PORT)};
    help_[fetch_] = QStringList{Str(IDS_HELP_FETCH)};
    help_[store_] = QStringList{Str(IDS_HELP_STORE)};

    // Tracks the window and every child that exists at this point, including those ConnectionLists
    // set up, so moves over any of them reach eventFilter.
    TrackMouse(this);
    for (QWidget* child : findChildren<QWidget*>()) TrackMouse(child);
}

LauncherWindow::~LauncherWindow() {
    // Runs only if done() never saved, so the settings are written once.
    if (!saved_) Save();
}

void LauncherWindow::BuildControls() {
    fetch_ = new desktop::PictureButton(this);
    fetch_->setText(Str(IDS_BUTTON_FETCH));
    SetControlId(fetch_, IDC_FETCH, "fetchButton");
    store_ = new desktop::PictureButton(this);
    store_->setText(Str(IDS_BUTTON_STORE));
    SetControlId(store_, IDC_STORE, "storeButton");
    // Without their bitmaps the buttons keep this size.
    fetch_->setFixedSize(168, 116);
    store_->setFixedSize(168, 116);

    types_ = new QComboBox(this);
    SetControlId(types_, IDC_TYPES, "cameraTypeList");
    speeds_ = new QComboBox(this);
    SetControlId(speeds_, IDC_SPEED, "speedList");
    ports_ = new QComboBox(this);
    SetControlId(ports_, IDC_PORT, "portList");
    thumbnail_ = new QCheckBox(Str(IDS_THUMBNAIL), this);
    SetControlId(thumbnail_, IDC_THUMBNAIL, "thumbnailBox");
    end_ = new QPushButton(Str(IDS_END), this);
    SetControlId(end_, IDC_END, "endButton");
    end_->setDefault(true);
    help1_ = new QLabel(this);
    SetControlId(help1_, IDC_HELP1, "helpLine1");
    help2_ = new QLabel(this);
    SetControlId(help2_, IDC_HELP2, "helpLine2");

    auto* buttonRow = new QHBoxLayout;
    // The stretches on both sides centre the two buttons in the window.
    buttonRow->addStretch();
    buttonRow->addWidget(fetch_);
    buttonRow->addSpacing(16);
    buttonRow->addWidget(store_);
    buttonRow->addStretch();

    auto* lists = new QGridLayout;
    const std::pair<int, QComboBox*> rows[] = {
        {IDS_LABEL_TYPES, types_}, {IDS_LABEL_SPEED, speeds_}, {IDS_LABEL_PORT, ports_}};
    int row = 0;
    for (const auto& [text, combo] : rows) {
        auto* label = new QLabel(Str(text), this);
        label->setBuddy(combo);
        // All three combos get room for at least 12 characters, so they line up at the same width.
        combo->setMinimumContentsLength(12);
        lists->addWidget(label, row, 0);
        lists->addWidget(combo, row, 1);
        ++row;
    }
    lists->addWidget(thumbnail_, row, 0, 1, 3);
    // The empty third column takes the extra width, so the labels and combos keep their natural
    // size.
    lists->setColumnStretch(2, 1);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    // The help lines keep room for the longest help text, so the window
    // does not change size under the pointer.
    int helpWidth = 0;
    for (int id : {IDS_HELP_TYPES, IDS_HELP_SPEED, IDS_HELP_PORT, IDS_HELP_FETCH, IDS_HELP_STORE})
        helpWidth = std::max(helpWidth, help1_->fontMetrics().horizontalAdvance(Str(id)));
    // The 8 extra pixels leave a margin beyond the longest help text.
    help1_->setMinimumWidth(helpWidth + 8);
    auto* helpLines = new QVBoxLayout;
    helpLines->setSpacing(2);
    helpLines->addWidget(help1_);
    helpLines->addWidget(help2_);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(helpLines, 1);
    bottom->addWidget(end_, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    // The window takes the size of its layout and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(buttonRow);
    layout->addSpacing(8);
    layout->addLayout(lists);
    layout->addSpacing(4);
    layout->addWidget(rule);
    layout->addLayout(bottom);

    // accept() ends in done(), which saves the settings.
    connect(end_, &QPushButton::clicked, this, &QDialog::accept);
    connect(fetch_, &QAbstractButton::clicked, this, [this] { StartProgram(Program::Fetch); });
    connect(store_, &QAbstractButton::clicked, this, [this] { StartProgram(Program::Store); });
    connect(store_, &desktop::PictureButton::filesDropped, this, &LauncherWindow::DropFiles);
}

void LauncherWindow::SetUpPictureButtons() {
    const QString& p = options_.bitmapPrefix;
    auto bmp = [&p](int id) { return p + QString::number(id) + QStringLiteral(".png"); };
    // The file names are those the drawing tool writes, in the order normal, pressed, focused,
    // disabled.
    const bool fetchReady = fetch_->LoadBitmaps(bmp(129), bmp(137), bmp(136), bmp(135));
    // The second button counts as set up only after the first one was.
    const bool storeLoaded = store_->LoadBitmaps(bmp(130), bmp(140), bmp(139), bmp(138));
    // When only the store faces loaded, the store button is set to 168 x 116 again, the size the
    // fetch button kept.
    if (!fetchReady && storeLoaded) store_->setFixedSize(168, 116);
    // File drops are taken only when both buttons got their faces.
    store_->SetFileDropEnabled(fetchReady && storeLoaded);
}

void LauncherWindow::TrackMouse(QWidget* widget) {
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

QWidget* LauncherWindow::Control(int id) const {
    // The window itself matches only a non-zero id; otherwise the first child with that id is
    // returned, or nullptr if none has it.
    if (property("controlId").toInt() == id && id != 0) return const_cast<LauncherWindow*>(this);
    for (QWidget* child : findChildren<QWidget*>())
        if (child->property("controlId").toInt() == id) return child;
    return nullptr;
}

const settings::ConnectionSettings& LauncherWindow::settings() const { return lists_->settings(); }

bool LauncherWindow::FileDropEnabled() const { return store_->FileDropEnabled(); }

// The result is the program path followed by type, port and speed, plus a thumbnail flag only for
// the store program.
QStringList LauncherWindow::CommandLine(Program program) const {
    const settings::ConnectionSettings& s = lists_->settings();
    QStringList cmd;
    cmd << options_.programDir + QLatin1Char('/') +
               QString::fromLatin1(program == Program::Fetch ? kFetchProgram : kStoreProgram)
        << QString::fromStdString(s.DcType) << QString::fromStdString(s.Port) << QString::fromStdString(s.Speed);
    if (program == Program::Store) {
        // If the checkbox was clicked, its current state gives 1 or 0; otherwise the value read at
        // start is passed on unchanged.
        const int thumb = thumbnailUsed_ ? (s.ThumbUpload ? 1 : 0) : thumbnailFromFile_;
        cmd << QString::number(thumb);
    }
    return cmd;
}

bool LauncherWindow::StartProgram(Program program) {
    QStringList args = CommandLine(program);
    // The first element is the program path; the rest become its arguments.
    const QString path = args.takeFirst();
    const desktop::StartResult r = desktop::StartProgramAndWait(path, args);
    // A message is shown only when the program could not be started, and the caller gets false.
    if (!r.started) {
        desktop::ShowMessage(this, Str(IDS_TITLE), Str(program == Program::Fetch ? IDS_FETCH_FAILED : IDS_STORE_FAILED),
                             QMessageBox::Information);
        return false;
    }
    return true;
}

void LauncherWindow::DropFiles(const QStringList& paths) {
    const std::string& file = options_.settingsPath;
    if (!paths.isEmpty()) {
        // Clears any list from an earlier drop, so no entry from a longer old list survives next
        // to the new one.
        settings::IniDeleteSection(file, kSendFileSection);
        int n = 0;
        for (const QString& p : paths) {
            const QByteArray native = QFile::encodeName(p);
            // A line break cannot be stored in the settings file and would
            // break the list; it ends the list like an over-long path.
            if (native.isEmpty() || native.size() >= kMaxDroppedPath || native.contains('\n') || native.contains('\r'))
                break;
            char key[16];
            // With ++n the first key is File001; 16 bytes hold "File" and any int with its sign
            // and terminating zero.
            std::snprintf(key, sizeof key, "File%03d", ++n);
            settings::IniWriteString(file, kSendFileSection, key, native.toStdString());
        }
        StartProgram(Program::Store);
    }
    // A list pixstore did not take must not be used by a later start.
    settings::IniDeleteSection(file, kSendFileSection);
}

void LauncherWindow::BringToFront() {
    // showNormal restores a minimized window before it is raised and activated.
    showNormal();
    raise();
    activateWindow();
}

void LauncherWindow::ShowVersionInformation() {
    AboutDialog about(icon_, this);
    about.exec();
}

void LauncherWindow::done(int result) {
    // Saves every time the dialog finishes, whatever the result, before the base class closes it.
    Save();
    QDialog::done(result);
}

void LauncherWindow::Save() {
    // Set before the attempt, so the destructor does not try again after a failed save.
    saved_ = true;
    if (settings::SaveConnectionSettings(options_.settingsPath, lists_->settings(), true)) return;
    // With no visible window, such as during destruction, the warning has no parent.
    desktop::ShowMessage(isVisible() ? this : nullptr, Str(IDS_TITLE),
                         QString::fromStdString(settings::SettingsNotSavedMessage(options_.settingsPath)),
                         QMessageBox::Warning);
}

bool LauncherWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only the window and its own descendants count; the move is mapped to window coordinates
        // for ShowHelpAt.
        if (widget && (widget == this || isAncestorOf(widget))) {
            const auto* move = static_cast<QMouseEvent*>(event);
            ShowHelpAt(widget->mapTo(this, move->position().toPoint()));
        }
    }
    // The event is always passed on, so tracked widgets still get their mouse moves.
    return QDialog::eventFilter(watched, event);
}

void LauncherWindow::ShowHelpAt(const QPoint& windowPos) {
    const QWidget* control = childAt(windowPos);
    while (control && control->parentWidget() != this) control = control->parentWidget();
    const QWidget* withHelp = help_.count(control) ? control : nullptr;
    // Staying over the same control leaves the lines alone, so they are not cleared and set again
    // on every move.
    if (withHelp && withHelp == helpShown_) return;
    help1_->clear();
    help2_->clear();
    helpShown_ = withHelp;
    if (!withHelp) return;
    const QStringList& lines = help_.at(withHelp);
    if (lines.size() > 0) help1_->setText(lines[0]);
    if (lines.size() > 1) help2_->setText(lines[1]);
}

void LauncherWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The version information lives where the system menu would hold it.
    QMenu menu(this);
    // The menu offers only the version information, which opens the modal about box.
    menu.addAction(Str(IDS_VERSION_MENU), this, &LauncherWindow::ShowVersionInformation);
    menu.exec(event->globalPos());
}

}  // namespace zq::launcher
