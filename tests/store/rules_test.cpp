// pixstore's rules that need no camera: the handed-over list and the last
// folder in the settings file, the type filters per camera type, the
// closing message of a run, and the start-up parameters.
#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

#include "copy_result.h"
#include "message_answer.h"
#include "settings/connection_dialog.h"
#include "settings/ini.h"
#include "startup.h"
#include "store_strings.h"
#include "upload_files.h"

namespace zq::store {
namespace {

// The temporary folder is removed with the fixture. Path names dcctrl.dat inside it, which exists
// only after Write.
class SettingsFile : public ::testing::Test {
protected:
    std::string Path() const { return dir_.filePath(QStringLiteral("dcctrl.dat")).toStdString(); }
    // Each Write replaces the whole file.
    void Write(const std::string& text) const { std::ofstream(Path()) << text; }

    QTemporaryDir dir_;
};

TEST_F(SettingsFile, HandedOverFilesAreReadUpToTheFirstGapAndTheSectionIsGone) {
    // File003 is missing, so reading stops after File002. File004 disappears with the section,
    // while DC Section and UpLoadInfo are kept.
    Write("[DC Section]\nDC Type=ZM-2\n[Send File Section]\nFile001=/a/one.jpg\nFile002=/b/two words.jpg\n"
          "File004=/after/the/gap.jpg\n[UpLoadInfo]\nLastDir=/pictures/\n");
    EXPECT_EQ(TakeHandedOverFiles(Path()), (std::vector<std::string>{"/a/one.jpg", "/b/two words.jpg"}));
    EXPECT_EQ(settings::IniReadString(Path(), kSendFileSection, "File004", "gone"), "gone");
    EXPECT_EQ(settings::IniReadString(Path(), "DC Section", "DC Type", ""), "ZM-2");
    EXPECT_EQ(ReadLastFolder(Path()), "/pictures/");
    // A second take finds the section gone and returns nothing.
    EXPECT_TRUE(TakeHandedOverFiles(Path()).empty()) << "a list is sent once only";
}

TEST_F(SettingsFile, AtMostFiveHundredFilesAreHandedOver) {
    std::string text = "[Send File Section]\n";
    // Keys are padded to three digits: 7 gives File007, 42 gives File042, 501 gives File501. Of
    // the 501 entries written, only the first 500 are taken.
    for (int n = 1; n <= 501; ++n) text += "File" + std::string(n < 10 ? "00" : n < 100 ? "0" : "") +
                                           std::to_string(n) + "=/f/" + std::to_string(n) + ".jpg\n";
    Write(text);
    const std::vector<std::string> files = TakeHandedOverFiles(Path());
    ASSERT_EQ(files.size(), 500u);
    EXPECT_EQ(files.back(), "/f/500.jpg");
}

// No Write happens, so the settings file does not exist.
TEST_F(SettingsFile, NoFileGivesAnEmptyList) { EXPECT_TRUE(TakeHandedOverFiles(Path()).empty()); }

TEST_F(SettingsFile, LastFolderMarkedAsAnErrorCountsAsAbsent) {
    // The cases cover an empty file, @ERROR in both cases of letters, and section and key names
    // matched without regard to case.
    const struct {
        const char* file;
        const char* folder;
    } cases[] = {
        {"", ""},
        {"[UpLoadInfo]\nLastDir=@ERROR\n", ""},
        {"[UpLoadInfo]\nLastDir=@error\n", ""},
        {"[uploadinfo]\nlastdir=/home/u/Pictures/\n", "/home/u/Pictures/"},
    };
    for (const auto& c : cases) {
        Write(c.file);
        EXPECT_EQ(ReadLastFolder(Path()), c.folder) << c.file;
    }
    // Writing a folder and reading it back must give the same text.
    ASSERT_TRUE(WriteLastFolder(Path(), "/x/y/"));
    EXPECT_EQ(ReadLastFolder(Path()), "/x/y/");
}

TEST(TypeFilters, TheListFollowsTheCameraType) {
    const struct {
        uint16_t typeCode;
        std::vector<std::string> texts;
    } cases[] = {
        {2, {"K4Z file (*.k4z)", "EXIF file (*.JPG)"}},
        {3, {"K4Z file (*.k4z)", "EXIF file (*.JPG)"}},
        {4, {"K4Z file (*.k4z)", "EXIF file (*.JPG)", "Audio file (*.WAV)"}},
        {6, {"K4Z file (*.k4z)", "EXIF file (*.JPG)", "Audio file (*.WAV)"}},
        {7, {"K4Z file (*.k4z)", "EXIF file (*.JPG)"}},
        {8, {"K4Z file (*.k4z)", "EXIF file (*.JPG)", "Audio file (*.WAV)", "Animation file (*.AVI)"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        // Each string id is looked up with Str and parsed; only the display text is compared, not
        // the patterns.
        for (int id : FilterStringsFor(c.typeCode)) texts.push_back(ParseTypeFilter(Str(id).toStdString()).text);
        EXPECT_EQ(texts, c.texts) << c.typeCode;
    }
}

TEST(TypeFilters, PatternsAreSplitAtSemicolonsAndNoneMeansAll) {
    const struct {
        const char* source;
        const char* text;
        std::vector<std::string> patterns;
    } cases[] = {
        {"EXIF file (*.JPG)|*.jpg", "EXIF file (*.JPG)", {"*.jpg"}},
        {"Pictures|*.jpg;*.jpeg;*.k4z", "Pictures", {"*.jpg", "*.jpeg", "*.k4z"}},
        {"Everything", "Everything", {"*.*"}},
    };
    for (const auto& c : cases) {
        const TypeFilter f = ParseTypeFilter(c.source);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.patterns, c.patterns) << c.source;
    }
}

TEST(RunResult, EachResultHasItsMessage) {
    const struct {
        uint32_t result;
        int message;
    } cases[] = {{0, 0},
                 {0x11, 0},
                 {0xFF61, 0},
                 {0x2F00FF61, 0},
                 {0xFE09, IDS_FAILED_MEMORY_FULL},
                 {0xFF63, IDS_FAILED_MEMORY_FULL},
                 {0x0100FE0F, IDS_FAILED_PROTECTED},
                 {0xFE14, IDS_FAILED_TOO_MANY},
                 {0xFF47, IDS_FAILED_FORMAT},
                 {0xFF64, IDS_FAILED_FORMAT},
                 {0xFF68, IDS_FAILED_CONNECT},
                 {0xFF87, IDS_FAILED_NO_MEMORY},
                 {0xFE07, IDS_FAILED},
                 {0xFFFF, IDS_FAILED}};
    for (const auto& c : cases) EXPECT_EQ(ResultMessage(c.result), c.message) << std::hex << c.result;
    // One message text is also checked word for word.
    EXPECT_EQ(Str(IDS_FAILED_TOO_MANY),
              QStringLiteral("Cannot copy to camera. \n\nMaximum number of files exists in camera memory and new "
                             "file cannot be created."));
}

// Options with the given settings path and a USB lookup that always finds nothing.
StoreOptions NoUsbOptions(const std::string& settingsPath) {
    StoreOptions o;
    o.settingsPath = settingsPath;
    o.findUsbPort = [] { return std::string(); };
    return o;
}

TEST(StartParams, FourArgumentsGiveTheConnectionAndTheThumbnailFlag) {
    const struct {
        QStringList args;
        uint16_t model;
        uint16_t port;
        uint16_t speed;
        bool thumbnails;
    } cases[] = {
        {{"ZM-2", "COM3", "115200", "1"}, 4, 3, 7, true},
        {{"zm-2", "com2", "9600", "0"}, 4, 2, 2, false},
        {{"ZM-70", "COM7", "57600", "12", "more"}, 8, 7, 5, true},
        // The flag counts only for the ZM-2 and later.
        {{"ZM-1", "COM1", "19200", "1"}, 2, 1, 3, false},
    };
    for (const auto& c : cases) {
        StartParams p;
        // The settings path does not exist, so everything comes from the arguments.
        ASSERT_TRUE(ObtainStartParams(c.args, NoUsbOptions("/nonexistent/dcctrl.dat"), &p)) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.connection.ModelCode, c.model);
        EXPECT_EQ(p.connection.PortNumber, c.port);
        EXPECT_EQ(p.connection.SpeedCode, c.speed);
        EXPECT_EQ(p.thumbnails, c.thumbnails) << c.args.join(' ').toStdString();
    }
}

TEST(StartParams, AFailedCheckShowsItsMessageAndEndsTheProgram) {
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"ZM-9", "COM1", "115200", "0"},
         "Camera type specification error.  Select from \nZM-1, ZM-2, ZM-50 and ZM-70."},
        {{"ZM-2", "COM1", "12345", "0"},
         "Transmission speed specification error. Select from \n9600/19200/38400/57600/115200."},
        {{"ZM-2", "USB", "115200", "0"}, "COM port specification error. Select from \nCOM1 to COM4, or USB."},
    };
    for (const auto& c : cases) {
        storetest::MessageAnswer answer;
        StartParams p;
        // Each bad value gives false after exactly one critical message.
        EXPECT_FALSE(ObtainStartParams(c.args, NoUsbOptions("/nonexistent/dcctrl.dat"), &p));
        ASSERT_EQ(answer.seen().size(), 1u);
        EXPECT_EQ(answer.seen()[0].text.toStdString(), c.message);
        EXPECT_EQ(answer.seen()[0].icon, QMessageBox::Critical);
    }
}

// Answers the camera-connection dialog once it is shown; records its caption.
class DialogAnswer {
public:
    // Polls the active modal widget every 10 ms. When it is a visible ConnectionDialog, the helper
    // records the caption and whether a thumbnail box exists, then accepts or rejects it.
    explicit DialogAnswer(bool accept) {
        QObject::connect(&timer_, &QTimer::timeout, [this, accept] {
            auto* d = qobject_cast<settings::ConnectionDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            caption_ = d->windowTitle();
            thumbnailOffered_ = d->thumbnailBox() != nullptr;
            accept ? d->accept() : d->reject();
        });
        timer_.start(10);
    }
    const QString& caption() const { return caption_; }
    bool thumbnailOffered() const { return thumbnailOffered_; }

private:
    QTimer timer_;
    QString caption_;
    bool thumbnailOffered_ = false;
};

TEST_F(SettingsFile, FewerThanFourArgumentsAskForTheConnection) {
    // The settings file says ZM-2, 38400, COM4 and thumbnails on, while the three arguments say
    // otherwise.
    Write("[DC Section]\nDC Type=ZM-2\nSpeed=38400\nPort=COM4\nThumbUpload=1\n");
    {
        DialogAnswer answer(true);
        StartParams p;
        ASSERT_TRUE(ObtainStartParams({"ZM-70", "COM1", "115200"}, NoUsbOptions(Path()), &p));
        EXPECT_EQ(answer.caption(), QStringLiteral("Setting connection to camera"));
        EXPECT_TRUE(answer.thumbnailOffered());
        EXPECT_EQ(p.connection.ModelCode, 4) << "the settings file, not the three arguments";
        EXPECT_EQ(p.connection.PortNumber, 4);
        // Speed code 4 comes from the 38400 stored in the file.
        EXPECT_EQ(p.connection.SpeedCode, 4);
        EXPECT_TRUE(p.thumbnails);
    }
    // With no arguments the dialog is shown again; rejecting it makes ObtainStartParams return
    // false.
    DialogAnswer answer(false);
    StartParams p;
    EXPECT_FALSE(ObtainStartParams({}, NoUsbOptions(Path()), &p)) << "Cancel ends the program";
    EXPECT_FALSE(answer.caption().isEmpty());
}

}  // namespace
}  // namespace zq::store
