/*
 * The main camera window is a fixed-size dialog whose buttons send requests to a CameraWorker
 * through queued calls, while the worker's signals update a PictureTable and the visible controls.
 * Each Send, opened dialog and copy raises pending_, and the matching answer or close calls Done,
 * which emits idle once nothing is outstanding; user handlers return early while busy(). Refresh
 * is the central round trip: it packs the memory, position and known kinds and thumbnails.
 * ApplyRefresh writes the answer back and picks either the position view or the empty view.
 */
#include "main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "about_dialog.h"
#include "camera_worker.h"
#include "copy_command.h"
#include "desktop/messages.h"
#include "desktop/picture_button.h"
#include "camjob/model.h"
#include "camjob/results.h"
#include "fetch_strings.h"
#include "file_number_dialog.h"
#include "memo_dialog.h"
#include "number_entry.h"
#include "playback_window.h"
#include "preview_pane.h"
#include "range_dialog.h"
#include "thumbnail_dialog.h"

namespace zq::fetch {

namespace {

using namespace std::chrono_literals;
// Previous and next repeat while they are held down: the first repeat comes after 2 s, then one
// every 0.5 s.
constexpr auto kRepeatDelay = 2000ms;
constexpr auto kRepeatInterval = 500ms;

// Control() finds widgets by the controlId property set here, and tests find them by object name.
void SetControlId(QWidget* w, int id, const char* name) {
    w->setProperty("controlId", id);
    w->setObjectName(QString::fromLatin1(name));
}

// A type code with no model counts as a single-memory camera.
bool HasTwoMemories(int typeCode) {
    const auto model = camjob::Model::FromTypeCode(static_cast<uint16_t>(typeCode));
    return model && model->hasTwoMemories();
}

// Playback is offered for sounds and pictures with sound on the cameras
// that play them, and for movies on the ZM-70 only.
bool PlaybackOffered(int typeCode, int kind) {
    if (kind >= 3 && kind <= 5) return typeCode == 4 || typeCode == 8;
    if (kind == 6) return typeCode == 8;
    // Kinds 1 and 2, and any kind not handled above, are never playable.
    return false;
}

}  // namespace

MainWindow::MainWindow(const MainOptions& options, CameraWorker* worker, int typeCode, uint8_t family,
                       QWidget* parent)
    : QDialog(parent), options_(options), worker_(worker), typeCode_(typeCode), family_(family) {
    setWindowTitle(Str(IDS_TITLE));
    setObjectName(QStringLiteral("mainWindow"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    icon_.addFile(options_.bitmapPrefix + QStringLiteral("icon-16.png"));
    icon_.addFile(options_.bitmapPrefix + QStringLiteral("icon.png"));
    icon_.addFile(options_.bitmapPrefix + QStringLiteral("icon-48.png"));
    setWindowIcon(icon_);

    BuildControls();
    connect(worker_, &CameraWorker::refreshed, this, &MainWindow::ApplyRefresh);
    // On success, Refresh raises pending_ before Done lowers it, so idle also waits for the
    // refresh answer.
    connect(worker_, &CameraWorker::moved, this, [this](bool ok) {
        if (ok) {
            Refresh();
        } else {
            ShowError(IDS_MOVE_FAILED);
        }
        Done();
    });
    connect(worker_, &CameraWorker::memorySelected, this, [this](bool ok) {
        // The wait cursor set in ChooseMemory is restored whether or not the switch worked.
        QApplication::restoreOverrideCursor();
        if (ok) {
            // File number 0 acts on every file, as in SelectEverything; here it drops all
            // selections before the other memory's files are read.
            SetSelected(0, false);
            Refresh();
            // Focus goes to the other memory's button, because UpdateMemoryButtons disables the
            // button of the memory now in use.
            if (QWidget* w = Control(focusAfterMemory_)) w->setFocus();
        } else {
            ShowError(IDS_MEMORY_FAILED);
        }
        Done();
    });

    connect(worker_, &CameraWorker::cellDone, this, &MainWindow::ApplyCell);
    connect(worker_, &CameraWorker::currentFileSet, this, [this](bool ok) {
        if (ok) Refresh();
        Done();
    });
    connect(worker_, &CameraWorker::memoSet, this, [this](bool ok, const QString& memo) {
        // The label takes the memo from the answer even when setting it failed.
        memoText_->setText(memo);
        if (!ok) ShowError(IDS_MEMO_FAILED);
        Done();
    });
    connect(worker_, &CameraWorker::playBegins, this, &MainWindow::PlaybackBegins);
    connect(worker_, &CameraWorker::playProgress, this, [this](uint32_t value) {
        if (playWindow_) playWindow_->SetProgress(value);
    });
    // The window may be removed both here and in PlaybackEnded; nulling the pointer after
    // deleteLater makes the second removal do nothing.
    connect(worker_, &CameraWorker::playEnds, this, [this] {
        if (playWindow_) playWindow_->deleteLater();
        playWindow_ = nullptr;
    });
    connect(worker_, &CameraWorker::played, this, &MainWindow::PlaybackEnded);

    // A missing bitmap leaves the window without its first refresh, as a
    // damaged installation always has.
    if (!LoadButtonBitmaps()) return;
    // Thumbnails are offered only from type code 4 upwards.
    thumbnailBox_->setEnabled(typeCode_ >= 4);
    thumbnailBox_->setChecked(showThumbnails_);
    // This first request raises pending_, so the window stays busy until the first answer arrives.
    Refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
    thumbnailBox_ = new QCheckBox(Str(IDS_THUMBNAIL_BOX), this);
    SetControlId(thumbnailBox_, IDC_THUMBNAIL, "thumbnailBox");
    pane_ = new PreviewPane(options_.bitmapPrefix, this);
    SetControlId(pane_, IDC_PREVIEW, "previewPane");
    pane_->SetTypeCode(typeCode_);
    pane_->setFixedSize(120, 90);
    position_ = new QLabel(Str(IDS_POSITION_TEMPLATE), this);
    SetControlId(position_, IDC_POSITION, "positionText");
    position_->setAlignment(Qt::AlignCenter);

    auto picture = [this](int id, const char* name, int text) {
        auto* b = new desktop::PictureButton(this);
        SetControlId(b, id, name);
        b->setText(Str(text));
        b->setFocusPolicy(Qt::StrongFocus);
        return b;
    };
    first_ = picture(IDC_FIRST, "firstButton", IDS_FIRST);
    previous_ = picture(IDC_PREVIOUS, "previousButton", IDS_PREVIOUS);
    next_ = picture(IDC_NEXT, "nextButton", IDS_NEXT);
    last_ = picture(IDC_LAST, "lastButton", IDS_LAST);
    memoryButton_ = picture(IDC_MEMORY, "memoryButton", IDS_MEMORY);
    cardButton_ = picture(IDC_CARD, "cardButton", IDS_CARD);
    for (auto* b : {previous_, next_}) {
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(static_cast<int>(kRepeatDelay.count()));
        b->setAutoRepeatInterval(static_cast<int>(kRepeatInterval.count()));
    }

    auto push = [this](int id, const char* name, int text) {
        auto* b = new QPushButton(Str(text), this);
        SetControlId(b, id, name);
        // With auto-default off, Enter reaches End, the only default button.
        b->setAutoDefault(false);
        return b;
    };
    fileNumber_ = push(IDC_FILE_NUMBER, "fileNumberButton", IDS_FILE_NUMBER);
    selectAll_ = push(IDC_SELECT_ALL, "selectAllButton", IDS_SELECT_ALL);
    select_ = push(IDC_SELECT, "selectButton", IDS_SELECT);
    releaseAll_ = push(IDC_RELEASE_ALL, "releaseAllButton", IDS_RELEASE_ALL);
    range_ = push(IDC_SELECT_RANGE, "rangeButton", IDS_SELECT_RANGE);
    copyButton_ = push(IDC_COPY, "copyButton", IDS_COPY);
    memo_ = push(IDC_MEMO, "memoButton", IDS_MEMO_ENTRY);
    playback_ = push(IDC_PLAYBACK, "playbackButton", IDS_PLAYBACK);
    end_ = push(IDC_END, "endButton", IDS_END);
    end_->setDefault(true);
    count_ = new QLabel(QStringLiteral("0"), this);
    SetControlId(count_, IDC_COUNT, "selectedCount");
    memoText_ = new QLabel(this);
    SetControlId(memoText_, IDC_MEMO_TEXT, "memoText");
    memoText_->setFixedWidth(220);
    memoText_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    kindText_ = new QLabel(this);
    SetControlId(kindText_, IDC_KIND_TEXT, "kindText");
    kindText_->setMinimumWidth(160);

    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(2);
    navigation->addStretch();
    for (auto* b : {first_, previous_}) navigation->addWidget(b);
    navigation->addWidget(position_);
    for (auto* b : {next_, last_}) navigation->addWidget(b);
    navigation->addStretch();
    position_->setMinimumWidth(64);

    auto* left = new QVBoxLayout;
    left->addWidget(thumbnailBox_);
    left->addWidget(pane_, 0, Qt::AlignHCenter);
    left->addLayout(navigation);
    left->addWidget(fileNumber_);
    auto* memories = new QHBoxLayout;
    memories->addStretch();
    memories->addWidget(memoryButton_);
    memories->addWidget(cardButton_);
    memories->addStretch();
    left->addLayout(memories);
    left->addStretch();

    auto* selection = new QGridLayout;
    selection->addWidget(selectAll_, 0, 0);
    selection->addWidget(select_, 0, 1);
    selection->addWidget(releaseAll_, 1, 0);
    selection->addWidget(range_, 1, 1);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(Str(IDS_SELECTED_LABEL), this));
    countRow->addWidget(count_);
    countRow->addStretch();
    selection->addLayout(countRow, 2, 0, 1, 2);
    selection->addWidget(copyButton_, 3, 0, 1, 2);

    auto* memoGroup = new QGroupBox(Str(IDS_MEMO_GROUP), this);
    auto* memoLayout = new QVBoxLayout(memoGroup);
    memoLayout->addWidget(memoText_);
    memoLayout->addWidget(memo_, 0, Qt::AlignRight);
    auto* kindGroup = new QGroupBox(Str(IDS_KIND_GROUP), this);
    auto* kindLayout = new QHBoxLayout(kindGroup);
    kindLayout->addWidget(kindText_);
    kindLayout->addStretch();
    kindLayout->addWidget(playback_);

    auto* right = new QVBoxLayout;
    right->addLayout(selection);
    right->addWidget(memoGroup);
    right->addWidget(kindGroup);
    right->addStretch();
    right->addWidget(end_, 0, Qt::AlignRight);

    auto* top = new QHBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    top->addLayout(left);
    top->addSpacing(12);
    top->addLayout(right);

    connect(first_, &QAbstractButton::clicked, this, [this] { MoveTo(Move::First); });
    connect(last_, &QAbstractButton::clicked, this, [this] { MoveTo(Move::Last); });
    connect(previous_, &QAbstractButton::clicked, this, [this] { MoveTo(Move::Previous); });
    connect(next_, &QAbstractButton::clicked, this, [this] { MoveTo(Move::Next); });
    connect(memoryButton_, &QAbstractButton::clicked, this, [this] { ChooseMemory(0); });
    connect(cardButton_, &QAbstractButton::clicked, this, [this] { ChooseMemory(1); });
    connect(select_, &QPushButton::clicked, this, &MainWindow::ToggleSelect);
    connect(selectAll_, &QPushButton::clicked, this, [this] { SelectEverything(true); });
    connect(releaseAll_, &QPushButton::clicked, this, [this] { SelectEverything(false); });
    connect(thumbnailBox_, &QCheckBox::clicked, this, &MainWindow::ThumbnailToggled);
    connect(copyButton_, &QPushButton::clicked, this, &MainWindow::StartCopy);
    connect(fileNumber_, &QPushButton::clicked, this, &MainWindow::ChooseFileNumber);
    // From type code 4, where ShowPosition renames this button "View and select", the button opens
    // the thumbnail grid; below that it asks for a numeric range.
    connect(range_, &QPushButton::clicked, this, [this] {
        if (typeCode_ >= 4)
            OpenThumbnails();
        else
            ChooseRange();
    });
    connect(memo_, &QPushButton::clicked, this, &MainWindow::EditMemo);
    connect(playback_, &QPushButton::clicked, this, &MainWindow::StartPlayback);
    connect(end_, &QPushButton::clicked, this, &QDialog::accept);
    // The count label follows every change to the table's selection, including changes made in the
    // thumbnail dialog.
    connect(&table_, &PictureTable::selectionChanged, this,
            [this](int n) { count_->setText(QString::number(n)); });
}

bool MainWindow::LoadButtonBitmaps() {
    const QString& p = options_.bitmapPrefix;
    // Each button reads four files named prefix + name + suffix, for example "first-normal.png",
    // "first-pushed.png", "first-focused.png" and "first-disabled.png".
    auto load = [&](desktop::PictureButton* b, const QString& name, const QString& disabled) {
        return b->LoadBitmaps(p + name + QStringLiteral("-normal.png"), p + name + QStringLiteral("-pushed.png"),
                              p + name + QStringLiteral("-focused.png"), p + name + disabled);
    };
    const QString disabled = QStringLiteral("-disabled.png");
    // On the two-memory cameras a disabled memory button is the memory in use.
    const QString memoryDisabled = HasTwoMemories(typeCode_) ? QStringLiteral("-current.png") : disabled;
    // The && chain stops at the first button whose files fail to load, and the later buttons are
    // then left without bitmaps.
    return load(first_, QStringLiteral("first"), disabled) && load(last_, QStringLiteral("last"), disabled) &&
           load(previous_, QStringLiteral("previous"), disabled) && load(next_, QStringLiteral("next"), disabled) &&
           load(memoryButton_, QStringLiteral("memory"), memoryDisabled) &&
           load(cardButton_, QStringLiteral("card"), memoryDisabled);
}

// This is a linear search over all child widgets: the first match wins, and the result is nullptr
// when no widget carries the id.
QWidget* MainWindow::Control(int id) const {
    for (QWidget* w : findChildren<QWidget*>())
        if (w->property("controlId").toInt() == id) return w;
    return nullptr;
}

void MainWindow::ShowError(int stringId, const QString& arg) {
    QString text = Str(stringId);
    // Every "%s" is replaced; with an empty argument the placeholder stays in the text.
    if (!arg.isEmpty()) text.replace(QLatin1String("%s"), arg);
    desktop::ShowMessage(this, Str(IDS_CAPTION), text, QMessageBox::Critical);
}

// The request runs later on the worker's side. pending_ rises now and falls in the Done of the
// matching answer handler.
void MainWindow::Send(const std::function<void()>& request) {
    ++pending_;
    QMetaObject::invokeMethod(worker_, request, Qt::QueuedConnection);
}

void MainWindow::Done() {
    // pending_ never drops below zero, so an extra Done only emits idle again.
    if (pending_ > 0) --pending_;
    if (pending_ == 0) emit idle();
}

void MainWindow::Refresh() {
    RefreshRequest r;
    r.memory = memory_;
    r.total = total_;
    r.current = current_;
    r.typeCode = typeCode_;
    r.showThumbnails = showThumbnails_;
    // known holds, at index n - 1 for file n, the table's kind and whether it already holds a
    // thumbnail.
    r.known.resize(table_.size());
    for (int n = 1; n <= table_.size(); ++n)
        r.known[n - 1] = {table_.Entry(n).kind, !table_.Entry(n).thumbnail.isNull()};
    // The lambda captures the request by value, so later changes to the table do not alter it.
    Send([w = worker_, r] { w->Refresh(r); });
}

void MainWindow::ApplyRefresh(const RefreshAnswer& a) {
    // Both failures show the same connect message, and both may appear for a single answer.
    if (a.memoryFailed) ShowError(IDS_CANNOT_CONNECT);
    if (a.totalFailed) ShowError(IDS_CANNOT_CONNECT);
    if (a.rebuild) {
        // Rebuilding loses the selections, so the user is warned first whenever any file is
        // selected.
        if (table_.SelectedCount() != 0) ShowError(IDS_CARD_CHANGED);
        table_.Rebuild(a.entries);
        current_ = 0;
    }
    // File details are applied only when the answer loaded them and the file number is in the
    // table.
    if (a.loaded && table_.Contains(a.current)) {
        table_.SetKind(a.current, a.kind);
        if (!a.thumbnail.isNull()) table_.SetThumbnail(a.current, a.thumbnail);
        const PictureEntry& e = table_.Entry(a.current);
        pane_->Show(e.thumbnail, e.kind);
    }
    total_ = a.total;
    current_ = a.current;
    memory_ = a.memory;
    // The position view needs a non-empty memory and a current file; otherwise ShowNoFile disables
    // most controls.
    if (a.total > 0 && a.current > 0)
        ShowPosition(a);
    else
        ShowNoFile();
    pane_->update();
    Done();
}

void MainWindow::UpdateMemoryButtons() {
    if (HasTwoMemories(typeCode_)) {
        // Each button is enabled only while its memory is not in use, so exactly one of the pair
        // is enabled.
        memoryButton_->setEnabled(memory_ != 0);
        cardButton_->setEnabled(memory_ != 1);
    } else {
        memoryButton_->setEnabled(false);
        cardButton_->setEnabled(false);
    }
}

void MainWindow::ShowPosition(const RefreshAnswer& a) {
    position_->setText(QStringLiteral("%1/%2").arg(a.current).arg(a.total));
    select_->setText(Str(table_.IsSelected(a.current) ? IDS_RELEASE : IDS_SELECT));
    count_->setText(QString::number(table_.SelectedCount()));
    UpdateMemoryButtons();
    // Type codes 2 to 8 also enable First and Last and show the memo; outside that range these
    // keep their previous state.
    if (typeCode_ >= 2 && typeCode_ <= 8) {
        first_->setEnabled(true);
        last_->setEnabled(true);
        memoText_->setText(a.memoRead ? a.memo : QString());
        if (typeCode_ >= 4) range_->setText(Str(IDS_VIEW_AND_SELECT));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{count_, select_, position_, fileNumber_, range_, memo_, memoText_,
                                                      copyButton_, selectAll_, releaseAll_, pane_, next_, previous_})
        w->setEnabled(true);
    // Below type code 4 every file reads as a JPEG file; otherwise the table's kind is used, with
    // JPEG for a file missing from the table.
    const int kind = typeCode_ < 4 ? 1 : table_.Contains(a.current) ? table_.Entry(a.current).kind : 1;
    kindText_->setText(KindText(kind));
    playback_->setEnabled(PlaybackOffered(typeCode_, kind));
    thumbnailBox_->setEnabled(typeCode_ >= 4);
}

void MainWindow::ShowNoFile() {
    // The stored values are shown as they are, for example "0/0" for an empty memory.
    position_->setText(QStringLiteral("%1/%2").arg(current_).arg(total_));
    select_->setText(Str(IDS_SELECT));
    count_->setText(QStringLiteral("0"));
    memoText_->clear();
    // On single-memory cameras the memory buttons keep their state.
    if (HasTwoMemories(typeCode_)) UpdateMemoryButtons();
    for (QWidget* w : std::initializer_list<QWidget*>{count_, select_, position_, fileNumber_, range_, memo_,
                                                      memoText_, copyButton_, selectAll_, releaseAll_, pane_, first_,
                                                      previous_, next_, last_, playback_, thumbnailBox_})
        w->setEnabled(false);
    kindText_->clear();
    pane_->Show({}, 1);
    end_->setFocus();
}

void MainWindow::MoveTo(Move move) {
    if (busy()) return;
    // The worker receives the total as it stands when the request is sent.
    Send([w = worker_, move, t = total_] { w->MoveTo(move, t); });
}

void MainWindow::ChooseMemory(int memory) {
    // Choosing the memory already in use, or any memory on a single-memory camera, does nothing.
    if (busy() || !HasTwoMemories(typeCode_) || memory_ == memory) return;
    focusAfterMemory_ = memory == 0 ? IDC_CARD : IDC_MEMORY;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Send([w = worker_, memory] { w->SelectMemory(memory); });
}

void MainWindow::ToggleSelect() {
    // A current_ of 0 means no file is shown, and selecting needs a file.
    if (busy() || current_ == 0) return;
    SetSelected(current_, !IsSelected(current_));
    Refresh();
}

void MainWindow::SelectEverything(bool value) {
    if (busy() || current_ == 0) return;
    SetSelected(0, value);
    Refresh();
}

void MainWindow::ThumbnailToggled(bool on) {
    if (busy()) {
        // While busy, the click is undone so that the box keeps matching showThumbnails_.
        thumbnailBox_->setChecked(showThumbnails_);
        return;
    }
    showThumbnails_ = on;
    pane_->SetShowThumbnails(on);
    // The refresh request then goes out with current 0.
    current_ = 0;
    Refresh();
    pane_->repaint();
}

void MainWindow::StartCopy() {
    if (busy()) return;
    if (SelectedCount() == 0) {
        ShowError(IDS_SELECT_PICTURES);
        return;
    }
    CopyCommand::Options o;
    o.settingsPath = options_.settingsPath;
    o.programDir = options_.programDir;
    o.homeFolder = options_.homeFolder;
    o.bitmapPrefix = options_.bitmapPrefix;
    o.typeCode = typeCode_;
    copy_ = new CopyCommand(o, this, worker_);
    // pending_ is raised by hand because the copy does not go through Send; the finished handler
    // lowers it and schedules deletion of the command.
    ++pending_;
    connect(copy_, &CopyCommand::finished, this, [this] {
        copy_->deleteLater();
        copy_ = nullptr;
        Done();
    });
    copy_->Run();
}

void MainWindow::OpenDialog(QDialog* dialog, const std::function<void(int result)>& finished) {
    ++pending_;
    // The dialog is deleted once it closes, and its finished callback is where its values are
    // read.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, finished](int result) {
        finished(result);
        Done();
    });
    // open() returns at once, so the result arrives only through finished.
    dialog->open();
}

void MainWindow::ChooseFileNumber() {
    if (busy()) return;
    auto* dialog = new FileNumberDialog(current_, total_, this);
    OpenDialog(dialog, [this, dialog](int result) {
        if (result != QDialog::Accepted) return;
        // The chosen number is clamped to total_ and then cast to a 16-bit file number.
        const auto n = static_cast<uint16_t>(std::min<int>(dialog->value(), total_));
        Send([w = worker_, n] { w->SetCurrentFile(n); });
    });
}

void MainWindow::ChooseRange() {
    if (busy() || current_ == 0 || total_ == 0) return;
    auto* dialog = new RangeDialog(current_, total_, this);
    OpenDialog(dialog, [this, dialog](int result) {
        // Every number from from() to to() inclusive is selected, and a from above to selects
        // nothing. Refresh runs even after Cancel.
        if (result == QDialog::Accepted)
            for (int n = dialog->from()->value(); n <= dialog->to()->value(); ++n) SetSelected(n, true);
        Refresh();
    });
}

void MainWindow::OpenThumbnails() {
    if (busy()) return;
    auto* dialog = new ThumbnailDialog(&table_, typeCode_, showThumbnails_, options_.bitmapPrefix, this);
    connect(dialog, &ThumbnailDialog::cellsWanted, this, [this](const CellRequest& r) {
        // Cell fetches bypass Send and do not count toward pending_. The generation is set
        // directly from this thread, before the queued fetch runs.
        worker_->SetCellGeneration(r.generation);
        QMetaObject::invokeMethod(worker_, [w = worker_, r] { w->FetchCells(r); }, Qt::QueuedConnection);
    });
    // Cell answers reach both ApplyCell and the dialog; this connection ends when the dialog is
    // destroyed.
    connect(worker_, &CameraWorker::cellDone, dialog, &ThumbnailDialog::CellAnswered);
    OpenDialog(dialog, [this](int) {
        // Whatever the grid still waits for is not fetched any more.
        worker_->SetCellGeneration(-1);
        Refresh();
    });
}

void MainWindow::ApplyCell(const CellAnswer& a) {
    // Skipped answers and files no longer in the table are ignored, and a kind of 0 brings no
    // kind.
    if (a.skipped || !table_.Contains(a.fileNumber)) return;
    if (a.kind != 0 && table_.Entry(a.fileNumber).kind != a.kind) table_.SetKind(a.fileNumber, a.kind);
    if (!a.thumbnail.isNull()) table_.SetThumbnail(a.fileNumber, a.thumbnail);
}

void MainWindow::EditMemo() {
    if (busy() || current_ == 0) return;
    auto* dialog = new MemoDialog(memoText_->text(), this);
    OpenDialog(dialog, [this, dialog](int result) {
        if (result != QDialog::Accepted) return;
        // The file number and the text are captured when OK closes the dialog.
        Send([w = worker_, n = current_, text = dialog->text()] { w->SetMemo(n, text); });
    });
}

void MainWindow::StartPlayback() {
    // Only type codes 4 and 8 play, which matches PlaybackOffered.
    if (busy() || (typeCode_ != 4 && typeCode_ != 8)) return;
    Send([w = worker_] { w->Play(); });
}

void MainWindow::PlaybackBegins(uint32_t flags) {
    if (playWindow_) playWindow_->deleteLater();
    playWindow_ = nullptr;
    // A playback that can neither be stopped nor followed gets no window;
    // one that cannot be stopped gets its window without Cancel.
    if ((flags & (kPlayNotCancellable | kPlayNoPercentage)) == (kPlayNotCancellable | kPlayNoPercentage)) return;
    playWindow_ = new PlaybackWindow(
        typeCode_ == 8 ? PlaybackWindow::Shows::ElapsedTime : PlaybackWindow::Shows::Percentage, this);
    connect(playWindow_, &PlaybackWindow::cancelRequested, this, [w = worker_] { w->CancelPlayback(); });
    if (flags & kPlayNotCancellable) playWindow_->SetCancellable(false);
    playWindow_->show();
}

void MainWindow::PlaybackEnded(const PlayAnswer& a) {
    if (playWindow_) playWindow_->deleteLater();
    playWindow_ = nullptr;
    const uint16_t code = camjob::Code(a.result);
    // A cancelled playback counts as success; any other non-OK code shows the playback error.
    if (code != camjob::result::kOk && code != camjob::result::kCancelled) ShowError(IDS_PLAYBACK_FAILED);
    Done();
}

void MainWindow::ErasedFiles(const CopyAnswer& answer) {
    pane_->Show({}, 1);
    // Files are removed by the numbers the answer lists, before RenumberAll runs once. current_ is
    // reset only if something was erased.
    for (uint16_t n : answer.erased) {
        table_.Remove(n);
        current_ = 0;
    }
    table_.RenumberAll();
    // When the answer did not read the total, total_ keeps the old count.
    if (answer.totalRead) total_ = answer.total;
}

void MainWindow::BringToFront() {
    // showNormal restores a minimised window before it is raised.
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::ShowVersionInformation() {
    // The dialog runs modally with exec and does not count toward pending_.
    AboutDialog about(icon_, this);
    about.exec();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // An empty version text means no context menu at all.
    if (Str(IDS_VERSION_MENU).isEmpty()) return;
    QMenu menu(this);
    menu.addAction(Str(IDS_VERSION_MENU), this, &MainWindow::ShowVersionInformation);
    menu.exec(event->globalPos());
}

}  // namespace zq::fetch
