#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include <functional>
#include <string>

#include "camera_requests.h"
#include "picture_table.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace zq::desktop {
class PictureButton;
}

namespace zq::fetch {

class CameraWorker;
class CopyCommand;
class PlaybackWindow;
class PreviewPane;

// Control numbers of the main window; each control carries its number as
// property "controlId" and a matching objectName.
enum MainControl {
    IDC_THUMBNAIL = 1000,
    IDC_PREVIEW,
    IDC_POSITION,
    IDC_FIRST,
    IDC_PREVIOUS,
    IDC_NEXT,
    IDC_LAST,
    IDC_FILE_NUMBER,
    IDC_MEMORY,
    IDC_CARD,
    IDC_SELECT_ALL,
    IDC_SELECT,
    IDC_RELEASE_ALL,
    IDC_SELECT_RANGE,
    IDC_COUNT,
    IDC_COPY,
    IDC_MEMO_TEXT,
    IDC_MEMO,
    IDC_KIND_TEXT,
    IDC_PLAYBACK,
    IDC_END,
};

struct MainOptions {
    std::string settingsPath;  // "dcctrl.dat"
    QString programDir;        // the default destination
    QString homeFolder;        // the destination dialog's fallback
    QString bitmapPrefix = QStringLiteral(":/pixfetch/");
};

// The main window "Copy from camera": one camera file at a time with its
// number, preview, kind and memo; navigation, memory choice, selection and
// the copy command. It keeps the PictureTable. Every camera call goes to
// the camera worker; the window stays responsive meanwhile and takes no
// further command until the answer is in (and none at all while a copy
// runs, when only the progress window takes input).
//
// After every command the window asks the camera for its position again
// (Refresh) and redraws from the answer.
class MainWindow : public QDialog {
    Q_OBJECT
public:
    MainWindow(const MainOptions& options, CameraWorker* worker, int typeCode, uint8_t family,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    QWidget* Control(int id) const;
    PictureTable& table() { return table_; }
    PreviewPane* pane() const { return pane_; }
    int typeCode() const { return typeCode_; }
    uint16_t total() const { return total_; }
    uint16_t current() const { return current_; }
    uint16_t memory() const { return memory_; }
    bool busy() const { return pending_ != 0; }

    // Asks the camera for its position and redraws.
    void Refresh();
    bool IsSelected(int fileNumber) const { return table_.IsSelected(fileNumber); }
    void SetSelected(int fileNumber, bool value) { table_.SetSelected(fileNumber, value); }
    int SelectedCount() const { return table_.SelectedCount(); }
    // A stop box owned by the window; "%s" of the text is replaced by arg
    // when arg is not empty.
    void ShowError(int stringId, const QString& arg = {});

    // After an erase: the table no longer holds the erased files and the
    // count is the camera's new one, so the next refresh keeps the table.
    void ErasedFiles(const CopyAnswer& answer);

    void BringToFront();
    void ShowVersionInformation();

signals:
    // Every answer of the camera worker has been applied; nothing pending.
    void idle();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildControls();
    bool LoadButtonBitmaps();
    void Send(const std::function<void()>& request);
    void Done();
    void ApplyRefresh(const RefreshAnswer& answer);
    void ShowPosition(const RefreshAnswer& answer);
    void ShowNoFile();
    void UpdateMemoryButtons();

    void MoveTo(Move move);
    void ChooseMemory(int memory);
    void ToggleSelect();
    void SelectEverything(bool value);
    void ThumbnailToggled(bool on);
    void StartCopy();
    void ChooseFileNumber();
    void ChooseRange();
    void OpenThumbnails();
    void EditMemo();
    void StartPlayback();
    void ApplyCell(const CellAnswer& answer);
    void PlaybackBegins(uint32_t flags);
    void PlaybackEnded(const PlayAnswer& answer);
    // Opens a dialog window-modally; the window takes no other command
    // until it is done and `finished` has run.
    void OpenDialog(QDialog* dialog, const std::function<void(int result)>& finished);

    MainOptions options_;
    CameraWorker* worker_;
    int typeCode_;
    uint8_t family_;
    QIcon icon_;
    PictureTable table_;
    uint16_t total_ = 0;
    uint16_t current_ = 0;
    uint16_t memory_ = 0;
    bool showThumbnails_ = false;
    int pending_ = 0;
    int focusAfterMemory_ = 0;
    CopyCommand* copy_ = nullptr;
    PlaybackWindow* playWindow_ = nullptr;

    PreviewPane* pane_ = nullptr;
    QCheckBox* thumbnailBox_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* memoText_ = nullptr;
    QLabel* kindText_ = nullptr;
    desktop::PictureButton* first_ = nullptr;
    desktop::PictureButton* previous_ = nullptr;
    desktop::PictureButton* next_ = nullptr;
    desktop::PictureButton* last_ = nullptr;
    desktop::PictureButton* memoryButton_ = nullptr;
    desktop::PictureButton* cardButton_ = nullptr;
    QPushButton* fileNumber_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QPushButton* select_ = nullptr;
    QPushButton* releaseAll_ = nullptr;
    QPushButton* range_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* memo_ = nullptr;
    QPushButton* playback_ = nullptr;
    QPushButton* end_ = nullptr;
};

}  // namespace zq::fetch
