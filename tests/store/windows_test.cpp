// pixstore's windows on the offscreen platform: the file picker with real
// files classified by the image libraries, the progress window, the memory
// choice and the sound question.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "about_dialog.h"
#include "audio_question.h"
#include "camjob/prepare.h"
#include "desktop/folder_list.h"
#include "file_list.h"
#include "file_picker.h"
#include "memory_dialog.h"
#include "message_answer.h"
#include "progress_window.h"
#include "samples.h"
#include "store_strings.h"
#include "upload_files.h"

namespace zq::store {
namespace {

namespace sample = imaging::test;

// Returns one library shared by every caller; the static lambda loads it on the first call only. A
// load failure is therefore reported once with its error text, and again on each later call by the
// outer check, while the same object is still returned.
const camjob::PrepareLibrary& Library() {
    static camjob::PrepareLibrary lib;
    static const bool loaded = [] {
        std::string error;
        const bool ok = camjob::LoadPrepareLibrary(&lib, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }();
    EXPECT_TRUE(loaded);
    return lib;
}

// The file list is filled from the picker's lister thread.
bool Listed(const FilePicker& picker) {
    // Runs the Qt event loop until the picker stops listing, for at most 20000 ms. It returns
    // false on timeout, so callers assert on it before reading a list that could still be half
    // filled.
    return QTest::qWaitFor([&] { return !picker.listing(); }, 20000);
}

// Picks an entry of a drop-down list the way a person does, which is what
// the picker reacts to.
void Pick(QComboBox* box, int index) {
    // setCurrentIndex alone does not emit activated, which Qt sends only for user interaction, so
    // the signal is emitted by hand with the same index after the box has moved.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Texts are collected in row order, so the comparisons below also check the order in which the
// list shows the names.
QStringList Names(const FileList* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
}

// Each test gets a fresh tree, home/pictures as the usual start folder and an empty card folder,
// plus a separate temporary folder for the settings file. The file that records the last folder
// therefore never shows up among the listed pictures.
class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.filePath(QStringLiteral("home"));
        pictures_ = dir_.filePath(QStringLiteral("home/pictures"));
        ASSERT_TRUE(QDir().mkpath(pictures_));
        ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("card"))));
    }

    // Writes the sample bytes to folder/name, so each test sets up exactly the files it lists.
    void Put(const QString& folder, const char* name, const sample::Bytes& bytes) {
        sample::WriteFile((folder + QLatin1Char('/') + QLatin1String(name)).toStdString(), bytes);
    }

    // Builds picker options for one type code. The filters are the strings FilterStringsFor
    // returns, each parsed in turn. listable asks the real image libraries to classify each path,
    // so extension alone does not decide. volumes always returns three drives: the temporary root
    // as fixed disk at index 0, card at 1, and at 2 a reader folder that is never created.
    FilePicker::Options Options(uint16_t typeCode, const QString& start) {
        FilePicker::Options o;
        o.settingsPath = settings_.filePath(QStringLiteral("dcctrl.dat")).toStdString();
        o.startFolder = start;
        o.homeFolder = home_;
        for (int id : FilterStringsFor(typeCode)) o.filters.push_back(ParseTypeFilter(Str(id).toStdString()));
        const camjob::PrepareLibrary* lib = &Library();
        o.listable = [lib](const QString& path) {
            return camjob::KindOffered(camjob::ClassifyFile(*lib, path.toStdString()));
        };
        const QString root = dir_.path();
        const QString card = dir_.filePath(QStringLiteral("card"));
        const QString reader = dir_.filePath(QStringLiteral("empty-reader"));
        o.volumes = [root, card, reader] {
            return std::vector<desktop::Volume>{{root, QStringLiteral("disk"), desktop::VolumeKind::Fixed},
                                                {card, QStringLiteral("card"), desktop::VolumeKind::Removable},
                                                {reader, QStringLiteral("reader"), desktop::VolumeKind::Removable}};
        };
        return o;
    }

    // QTemporaryDir removes its folder when the fixture is destroyed, so files never carry over
    // between tests.
    QTemporaryDir dir_;
    QTemporaryDir settings_;
    QString home_;
    QString pictures_;
};

TEST_F(Picker, OnlyFilesTheProgramCanSendAreListed) {
    Put(pictures_, "a.jpg", sample::FamilyJpeg(7, 160, 120));
    Put(pictures_, "b.jpg", sample::Bytes(3000, 0x5A));
    Put(pictures_, "C.JPG", sample::PlainJpeg(64, 48));
    Put(pictures_, "d.k4z", sample::K4z(64, 48, "k4z picture", 0));
    Put(pictures_, "e.wav", sample::FamilySound(4));
    FilePicker picker(Options(8, pictures_));
    ASSERT_TRUE(Listed(picker));
    EXPECT_EQ(picker.currentFolder(), pictures_);
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Copy to camera"));
    ASSERT_EQ(picker.typeList()->count(), 4);
    EXPECT_EQ(picker.typeList()->currentText(), QStringLiteral("K4Z file (*.k4z)"));
    EXPECT_EQ(Names(picker.fileList()), QStringList{QStringLiteral("d.k4z")});
    // Changing the filter starts a new listing on the lister thread, hence the second wait.
    Pick(picker.typeList(), 1);
    ASSERT_TRUE(Listed(picker));
    EXPECT_EQ(Names(picker.fileList()), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("C.JPG")}));
}

// broken.wav is 2048 bytes of one value and must be refused. music.wav may or may not be offered,
// so the loop only checks that every listed name classifies as offered.
TEST_F(Picker, TheAudioFilterListsOnlySoundsTheProgramSends) {
    Put(pictures_, "zm2.wav", sample::FamilySound(4));
    Put(pictures_, "zm70.wav", sample::FamilySound(7));
    Put(pictures_, "music.wav", sample::Wav(2, 44100, 16, 4410));
    Put(pictures_, "broken.wav", sample::Bytes(2048, 1));
    FilePicker picker(Options(4, pictures_));
    ASSERT_TRUE(Listed(picker));
    ASSERT_EQ(picker.typeList()->count(), 3);
    Pick(picker.typeList(), 2);
    ASSERT_TRUE(Listed(picker));
    const QStringList names = Names(picker.fileList());
    EXPECT_TRUE(names.contains(QStringLiteral("zm2.wav"))) << names.join(' ').toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("broken.wav")));
    for (const QString& n : names)
        EXPECT_TRUE(camjob::KindOffered(camjob::ClassifyFile(Library(), (pictures_ + '/' + n).toStdString())));
}

// The start folder does not exist, so the picker falls back to the home folder and to volume 0,
// the fixed disk that holds it.
TEST_F(Picker, AMissingLastFolderStartsInTheHomeFolder) {
    FilePicker picker(Options(8, dir_.filePath(QStringLiteral("removed/drive"))));
    ASSERT_TRUE(Listed(picker));
    EXPECT_EQ(picker.currentFolder(), home_);
    EXPECT_EQ(picker.volumeList()->currentIndex(), 0);
    EXPECT_EQ(picker.folderList()->folder(), home_);
}

// The letter search ignores case and moves forward from the current row. From apple, B goes to
// Banana, a second B to berry, and a third B stays on berry. The key also changes the selection to
// that one name.
TEST_F(Picker, TypingALetterMovesToTheNextNameStartingWithIt) {
    for (const char* name : {"apple.jpg", "Banana.jpg", "berry.jpg", "cherry.jpg"})
        Put(pictures_, name, sample::FamilyJpeg(7, 64, 48));
    FilePicker picker(Options(7, pictures_));
    ASSERT_TRUE(Listed(picker));
    Pick(picker.typeList(), 1);
    ASSERT_TRUE(Listed(picker));
    FileList* list = picker.fileList();
    ASSERT_EQ(list->count(), 4);
    // Row 0 is the starting point, so the first B press moves forward to Banana.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_B);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Banana.jpg"));
    QTest::keyClick(list, Qt::Key_B);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("berry.jpg"));
    EXPECT_EQ(list->SelectedNames(), QStringList{QStringLiteral("berry.jpg")});
    QTest::keyClick(list, Qt::Key_B);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("berry.jpg")) << "the search does not wrap round";
}

// Nothing is selected, so start must not emit startRequested. Exactly one critical box, with the
// program's caption, must appear in answer.seen().
TEST_F(Picker, StartCopyingWithoutASelectionAsksForOne) {
    Put(pictures_, "a.jpg", sample::FamilyJpeg(7, 64, 48));
    FilePicker picker(Options(7, pictures_));
    ASSERT_TRUE(Listed(picker));
    QSignalSpy started(&picker, &FilePicker::startRequested);
    storetest::MessageAnswer answer;
    picker.startButton()->click();
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, QStringLiteral("Select image."));
    EXPECT_EQ(answer.seen()[0].caption, QStringLiteral("Copy to camera"));
    EXPECT_EQ(answer.seen()[0].icon, QMessageBox::Critical);
}

TEST_F(Picker, StartCopyingHandsOverTheSelectionInListOrderAndKeepsTheFolder) {
    for (const char* name : {"c.jpg", "a.jpg", "b.jpg"}) Put(pictures_, name, sample::FamilyJpeg(7, 64, 48));
    FilePicker picker(Options(7, pictures_));
    ASSERT_TRUE(Listed(picker));
    Pick(picker.typeList(), 1);
    ASSERT_TRUE(Listed(picker));
    FileList* list = picker.fileList();
    // The list is sorted by name, so row 2 is c.jpg and row 0 is a.jpg.
    list->item(2)->setSelected(true);
    list->item(0)->setSelected(true);
    QSignalSpy started(&picker, &FilePicker::startRequested);
    picker.show();
    picker.startButton()->click();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].toStringList(),
              (QStringList{pictures_ + QStringLiteral("/a.jpg"), pictures_ + QStringLiteral("/c.jpg")}));
    EXPECT_EQ(ReadLastFolder(Options(7, {}).settingsPath), (pictures_ + QLatin1Char('/')).toStdString());
    EXPECT_TRUE(picker.isVisible()) << "the window stays open for the next batch";
}

// pictures itself holds no images, so the list starts empty. Emitting folderChosen stands for a
// click in the tree and must switch the current folder and list holiday.
TEST_F(Picker, AFolderChosenInTheTreeListsItsFiles) {
    const QString holiday = pictures_ + QStringLiteral("/holiday");
    ASSERT_TRUE(QDir().mkpath(holiday));
    Put(holiday, "beach.jpg", sample::FamilyJpeg(7, 64, 48));
    FilePicker picker(Options(7, pictures_));
    ASSERT_TRUE(Listed(picker));
    Pick(picker.typeList(), 1);
    ASSERT_TRUE(Listed(picker));
    EXPECT_EQ(picker.fileList()->count(), 0);
    emit picker.folderList()->folderChosen(holiday);
    ASSERT_TRUE(Listed(picker));
    EXPECT_EQ(picker.currentFolder(), holiday);
    EXPECT_EQ(Names(picker.fileList()), QStringList{QStringLiteral("beach.jpg")});
}

// Volume 2 points at a folder that does not exist. One "not ready" box is shown, and volume 0, the
// pictures folder and its one file are restored. Volume 1, the existing but empty card folder, is
// then accepted and lists nothing.
TEST_F(Picker, ADriveThatIsNotReadyKeepsThePreviousDriveAndFolder) {
    Put(pictures_, "a.jpg", sample::FamilyJpeg(7, 64, 48));
    FilePicker picker(Options(7, pictures_));
    ASSERT_TRUE(Listed(picker));
    Pick(picker.typeList(), 1);
    ASSERT_TRUE(Listed(picker));
    storetest::MessageAnswer answer;
    Pick(picker.volumeList(), 2);
    ASSERT_TRUE(Listed(picker));
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, QStringLiteral("Drive not ready for."));
    EXPECT_EQ(answer.seen()[0].caption, QStringLiteral("File selection"));
    EXPECT_EQ(picker.volumeList()->currentIndex(), 0);
    EXPECT_EQ(picker.currentFolder(), pictures_);
    EXPECT_EQ(picker.fileList()->count(), 1);

    Pick(picker.volumeList(), 1);
    ASSERT_TRUE(Listed(picker));
    EXPECT_EQ(picker.currentFolder(), dir_.filePath(QStringLiteral("card")));
    EXPECT_EQ(picker.fileList()->count(), 0);
}

// While running, start and the list are disabled and reject (Escape or the close box) leaves the
// window open. Once SetRunning(false) has been called, the end button closes it.
TEST_F(Picker, WhileARunIsGoingTheWindowStaysOpenAndTakesNoInput) {
    FilePicker picker(Options(7, pictures_));
    ASSERT_TRUE(Listed(picker));
    picker.show();
    picker.SetRunning(true);
    EXPECT_FALSE(picker.startButton()->isEnabled());
    EXPECT_FALSE(picker.fileList()->isEnabled());
    picker.reject();
    EXPECT_TRUE(picker.isVisible());
    picker.SetRunning(false);
    picker.endButton()->click();
    EXPECT_FALSE(picker.isVisible());
}

// SetPercent rounds down to a multiple of five (49 gives 45), ignores a lower value, and caps at
// 100 (250 gives 100). A full bar fills from x = 1 to x = width - 2, leaving one pixel each side,
// and SetFile resets it to 0.
TEST(ProgressWindow, TheBarGrowsInStepsOfFiveAndStartsAgainForEachFile) {
    ProgressWindow w;
    w.SetFile(3, 5);
    EXPECT_EQ(w.countText()->text(), QStringLiteral("3 / 5"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Copying to camera"));
    w.SetPercent(49);
    EXPECT_EQ(w.bar()->percent(), 45);
    w.SetPercent(30);
    EXPECT_EQ(w.bar()->percent(), 45) << "the bar never moves back within a file";
    w.SetPercent(250);
    EXPECT_EQ(w.bar()->percent(), 100);
    const QRect full = w.bar()->FilledRect();
    EXPECT_EQ(full.left(), 1);
    EXPECT_EQ(full.right(), 1 + w.bar()->width() - 2);
    w.SetFile(4, 5);
    EXPECT_EQ(w.bar()->percent(), 0);
}

// Both the click and reject ask to cancel, yet cancelRequested fires once and the button is
// disabled afterwards.
TEST(ProgressWindow, CancelIsReportedOnce) {
    ProgressWindow w;
    QSignalSpy cancel(&w, &ProgressWindow::cancelRequested);
    w.show();
    w.cancelButton()->click();
    w.reject();
    EXPECT_EQ(cancel.size(), 1);
    EXPECT_FALSE(w.cancelButton()->isEnabled());
    EXPECT_TRUE(w.isVisible()) << "the window closes when the camera side has stopped";
}

// The constructor argument selects the checked button and choice() reads it back. Checking CARD
// yields 1, so 0 goes with MEMORY.
TEST(MemoryDialog, TheCurrentMemoryIsChecked) {
    for (int memory : {0, 1}) {
        MemoryDialog d(memory);
        EXPECT_EQ(d.choice(), memory);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Select copy destination memory"));
        EXPECT_EQ(d.memoryButton()->text(), QStringLiteral("MEMORY"));
        EXPECT_EQ(d.cardButton()->text(), QStringLiteral("CARD"));
    }
    MemoryDialog d(0);
    d.cardButton()->setChecked(true);
    EXPECT_EQ(d.choice(), 1);
}

// A clicked button stores its answer and hides the dialog, so each answer gets a fresh dialog.
// Closing without a button gives Cancel, and the question text begins with the picture path and a
// blank line.
TEST(AudioQuestion, EachButtonGivesItsAnswer) {
    using camjob::SoundAnswer;
    for (SoundAnswer a : {SoundAnswer::Yes, SoundAnswer::AllYes, SoundAnswer::Next, SoundAnswer::Cancel}) {
        AudioQuestion q(QIcon(), QStringLiteral("/p/pic.jpg"), QStringLiteral("PIC.WAV"));
        q.show();
        q.Button(a)->click();
        EXPECT_EQ(q.answer(), a);
        EXPECT_FALSE(q.isVisible());
    }
    AudioQuestion q(QIcon(), QStringLiteral("/p/pic.jpg"), QStringLiteral("PIC.WAV"));
    EXPECT_EQ(q.windowTitle(), QStringLiteral("Confirm audio"));
    EXPECT_EQ(q.Button(SoundAnswer::AllYes)->text(), QStringLiteral("&All yes"));
    EXPECT_TRUE(q.findChild<QLabel*>(QStringLiteral("questionText"))->text().startsWith(QStringLiteral("/p/pic.jpg\n\n")));
    q.show();
    q.close();
    EXPECT_EQ(q.answer(), SoundAnswer::Cancel) << "closing the question cancels";
}


// The expected title keeps its trailing space. The version label is "Ver." followed by
// ProgramVersion(), which must not be empty.
TEST(AboutDialog, ShowsTheVersionCompiledIn) {
    AboutDialog about(QIcon(QStringLiteral(":/pixstore/icon.png")));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("Copy to camera version information "));
    auto* version = about.findChild<QLabel*>(QStringLiteral("versionText"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Ver.") + ProgramVersion());
    EXPECT_FALSE(ProgramVersion().isEmpty());
    EXPECT_EQ(Str(IDS_VERSION_MENU), QStringLiteral("&Version information of Copy to camera(pixstore)..."));
}

}  // namespace
}  // namespace zq::store
