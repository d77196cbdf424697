// pixstore's copy run against camsim through the real camera server: the
// pre-check, opening, the memory choice, sending with cancel, the sound
// question and the closing messages.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>

#include "camjob/binding.h"
#include "camjob/prepare.h"
#include "copy_run.h"
#include "harness.h"
#include "message_answer.h"
#include "platform/serial.h"
#include "samples.h"
#include "startup.h"
#include "store_strings.h"

namespace fs = std::filesystem;

namespace zq::store {
namespace {

namespace sample = imaging::test;
using camjob::SoundAnswer;

// Run waits at most this long, two minutes, for the program's finished signal before its wait
// check fails.
constexpr int kCameraWaitMs = 120000;

// Each test gets its own scratch folders for the camera's files, the source files, the settings
// and the temporary uploads. TearDown removes the program, camsim and any camera servers
// afterwards.
class StoreE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests are skipped rather than failed when camsim, the host server or the shared library
        // has not been built.
        for (const char* program : {"camsim", "zmxhost", "libzmxshare.so"})
            if (!fs::exists(harness::Bin(program))) GTEST_SKIP() << program << " is not built";
        std::string error;
        // The preparation library must be loaded before options_ can point at it; a load failure
        // stops the test with the returned error text.
        ASSERT_TRUE(camjob::LoadPrepareLibrary(&library_, &error)) << error;
        cameraDir_ = rt_.Scratch("camera");
        source_ = rt_.Scratch("source");
        options_.settingsPath = rt_.Scratch("settings") + "/dcctrl.dat";
        options_.homeFolder = QString::fromStdString(source_);
        options_.library = &library_;
        // No pause is configured for uploads, which keeps each run short.
        options_.upload.pauseMs = 0;
        // Uploads put their temporary files under this scratch folder, which TearDown requires to
        // be empty again.
        options_.upload.temporaryRoot = rt_.Scratch("tmp");
        // The USB port lookup always yields an empty string, so the tests do not depend on what is
        // plugged into the machine.
        options_.findUsbPort = [] { return std::string(); };
    }

    void TearDown() override {
        // Order of shutdown: the program goes first, then camsim, then any camera servers still
        // running in the runtime folder.
        program_.reset();
        camsim_.Stop();
        harness::StopServers(rt_.dir());
        // The check runs only when a temporary root was set. The error_code overload keeps a
        // missing folder from throwing; is_empty then returns false and the expectation fails.
        if (!options_.upload.temporaryRoot.empty()) {
            std::error_code ec;
            EXPECT_TRUE(fs::is_empty(options_.upload.temporaryRoot, ec)) << "a temporary file was left behind";
        }
    }

    bool StartCamera(const std::string& model, const std::vector<std::string>& extra = {}) {
        // Only the ZM-70 and ZM-50 get internal and card subfolders. The memory tests read them
        // separately through CameraFiles("/internal") and CameraFiles("/card").
        if (model == "ZM-70" || model == "ZM-50") {
            fs::create_directories(cameraDir_ + "/internal");
            fs::create_directories(cameraDir_ + "/card");
        }
        // The files folder and --persist are passed for every model; extra arguments such as
        // tracing or baud pacing are appended after them.
        std::vector<std::string> args = {"--model", model, "--files", cameraDir_, "--persist"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        const bool ok = camsim_.Start(args, &error);
        // A start failure is recorded as a test failure with camsim's error and is also returned,
        // so callers can ASSERT on it and stop.
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    // Builds the parameters from the same four arguments the command line gives. These are the
    // type name, camsim's COM name, speed 115200 and the thumbnail flag as "1" or "0".
    StartParams Params(const std::string& typeName, bool thumbnails = false) {
        StartParams p;
        EXPECT_TRUE(ObtainStartParams({QString::fromStdString(typeName), QString::fromStdString(camsim_.com()),
                                       QStringLiteral("115200"), thumbnails ? QStringLiteral("1") : QStringLiteral("0")},
                                      options_, &p));
        return p;
    }

    // Writes the sample bytes into the source folder and returns the full path, ready to go into a
    // batch.
    std::string Put(const std::string& name, const sample::Bytes& bytes) {
        const std::string path = source_ + "/" + name;
        sample::WriteFile(path, bytes);
        return path;
    }

    // Runs one batch as a handed-over list (no picker) until the program
    // ends; the run's result.
    uint32_t Run(const StartParams& params, const std::vector<std::string>& paths,
                 const std::function<void(CopyRun*)>& watch = {}) {
        // Each call builds a new program; assigning to program_ destroys the one from any earlier
        // call.
        program_ = std::make_unique<CopyToCamera>(options_);
        bool ended = false;
        // 0xDEAD stays if runFinished never fires, so a missing result cannot be taken for the
        // success value 0.
        uint32_t result = 0xDEAD;
        QObject::connect(program_.get(), &CopyToCamera::runFinished, [&](uint32_t r) { result = r; });
        QObject::connect(program_.get(), &CopyToCamera::finished, [&] { ended = true; });
        // The poll timer runs every 5 ms only when a watcher is given. It calls the watcher only
        // while the program has a current run, which lets tests answer dialogs as they appear.
        QTimer poll;
        if (watch) {
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (CopyRun* run = program_->run()) watch(run);
            });
            poll.start(5);
        }
        program_->Start(params, paths);
        // qWaitFor runs the event loop while it waits, and that is what lets the poll timer and
        // any MessageAnswer timer fire.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, kCameraWaitMs));
        return result;
    }

    // Files the camera holds (below its folder), by name.
    std::vector<std::string> CameraFiles(const std::string& below = {}) const {
        std::vector<std::string> names;
        std::error_code ec;
        // With an error code, a missing folder yields an empty list instead of throwing. Sorting
        // makes the result independent of directory order.
        for (const auto& e : fs::recursive_directory_iterator(cameraDir_ + below, ec))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Case-insensitive suffix match: "one.jpg" counts for ".JPG". A name no longer than the
    // extension, such as ".JPG" itself, never counts.
    static size_t CountWithExtension(const std::vector<std::string>& names, const std::string& ext) {
        return static_cast<size_t>(std::count_if(names.begin(), names.end(), [&](const std::string& n) {
            return n.size() > ext.size() && strcasecmp(n.c_str() + n.size() - ext.size(), ext.c_str()) == 0;
        }));
    }

    harness::Runtime rt_{"store"};
    harness::Camsim camsim_;
    camjob::PrepareLibrary library_;
    std::string cameraDir_;
    std::string source_;
    StoreOptions options_;
    std::unique_ptr<CopyToCamera> program_;
};

// No camsim runs and the parameters are filled in by hand. The pre-check alone must refuse all
// three sounds before any connection is made.
TEST_F(StoreE2E, FilesNoneOfWhichTheCameraTakesAreRefusedWithoutConnecting) {
    StartParams p;
    p.connection.ModelCode = 2;  // ZM-1: no sounds
    p.connection.PortNumber = 200;
    p.connection.SpeedCode = 7;
    const std::vector<std::string> batch = {Put("a.wav", sample::FamilySound(4)), Put("b.wav", sample::FamilySound(4)),
                                            Put("c.wav", sample::FamilySound(7))};
    storetest::MessageAnswer answer;
    // A refused batch still ends with result 0; the only sign of the refusal is the single
    // critical message.
    EXPECT_EQ(Run(p, batch), 0u);
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, QStringLiteral("Write enabled files do not exist. Cannot copy to camera."));
    EXPECT_EQ(answer.seen()[0].caption, QStringLiteral("Copy to camera"));
    EXPECT_EQ(answer.seen()[0].icon, QMessageBox::Critical);
    // An empty list of server processes shows that the refusal came before any camera server was
    // started.
    EXPECT_TRUE(harness::ServerPids(rt_.dir()).empty()) << "the camera server was started";
}

TEST_F(StoreE2E, SkippingTheFilesTheModelDoesNotTakeSendsTheOthersWithoutAnEndMessage) {
    ASSERT_TRUE(StartCamera("ZM-1"));
    const std::vector<std::string> batch = {Put("one.jpg", sample::FamilyJpeg(3, 320, 240)),
                                            Put("sound.wav", sample::FamilySound(4)),
                                            Put("two.jpg", sample::FamilyJpeg(3, 320, 240))};
    // Answering Ok accepts the skip. The question counts the one refused sound and offers Ok and
    // Cancel, and no further message follows.
    storetest::MessageAnswer answer(QMessageBox::Ok);
    EXPECT_EQ(Run(Params("ZM-1"), batch), 0u);
    ASSERT_EQ(answer.seen().size(), 1u) << answer.texts().join(" | ").toStdString();
    EXPECT_EQ(answer.seen()[0].text,
              QStringLiteral("1 files out of specified ones are copy-protected. \n\n Cannot copy to camera. \n\n Skip "
                             "these files?"));
    EXPECT_EQ(answer.seen()[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Only the two pictures reach the camera, counted by their .JPG ending; the sound is skipped.
    EXPECT_EQ(CountWithExtension(CameraFiles(), ".JPG"), 2u);
}

TEST_F(StoreE2E, CancelInTheSkipQuestionSendsNothing) {
    ASSERT_TRUE(StartCamera("ZM-1"));
    const std::vector<std::string> batch = {Put("one.jpg", sample::FamilyJpeg(3, 320, 240)),
                                            Put("sound.wav", sample::FamilySound(4))};
    // Cancel in the skip question ends the run before connecting: no files arrive and no server is
    // started.
    storetest::MessageAnswer answer(QMessageBox::Cancel);
    EXPECT_EQ(Run(Params("ZM-1"), batch), 0u);
    EXPECT_EQ(answer.seen().size(), 1u);
    EXPECT_TRUE(CameraFiles().empty());
    EXPECT_TRUE(harness::ServerPids(rt_.dir()).empty()) << "the camera server was started";
}

TEST_F(StoreE2E, AFileFoundUnsendableOnlyWhilePreparingIsCountedInTheEndMessage) {
    ASSERT_TRUE(StartCamera("ZM-2"));
    // The ZM-2 type takes sounds, so the pre-check passes a ZM-70 sound; only
    // the preparation finds that a ZM-2 cannot play it.
    const std::vector<std::string> batch = {Put("picture.jpg", sample::FamilyJpeg(4, 320, 240)),
                                            Put("zm70.wav", sample::FamilySound(7))};
    storetest::MessageAnswer answer;
    EXPECT_EQ(Run(Params("ZM-2"), batch), 0u);
    EXPECT_EQ(answer.texts(), QStringList{QStringLiteral("There are 1 files that cannot be copied to camera.")});
    // Only the picture reaches the camera; the sound is counted in the end message instead of the
    // skip question.
    EXPECT_EQ(CameraFiles().size(), 1u);
}

TEST_F(StoreE2E, TheModelTheCameraReportsGovernsThePreparation) {
    ASSERT_TRUE(StartCamera("ZM-2"));
    // A ZM-2 picture with its sound beside it: a ZM-1 takes the picture
    // alone, a ZM-2 the picture with its sound.
    Put("SND00001.WAV", sample::FamilySound(4));
    const std::string picture = Put("picture.jpg", sample::FamilyJpeg(4, 320, 240, nullptr, "SND00001.WAV"));
    storetest::MessageAnswer answer;
    // The parameters name a ZM-1 while camsim reports a ZM-2. The single .KJA file expected below
    // shows that the camera's report was followed.
    EXPECT_EQ(Run(Params("ZM-1"), {picture}), 0u);
    EXPECT_TRUE(answer.seen().empty()) << answer.texts().join(" | ").toStdString();
    const std::vector<std::string> files = CameraFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(CountWithExtension(files, ".KJA"), 1u) << files[0];
}

TEST_F(StoreE2E, APortTheProgramAlreadyHoldsIsReportedAsInUse) {
    ASSERT_TRUE(StartCamera("ZM-2"));
    // The command module itself in this process, holding the camera's port.
    const std::string zmxcmd = harness::Bin("libzmxcmd.so");
    camjob::ZmxLibrary held;
    std::string error;
    ASSERT_TRUE(held.Load(zmxcmd, &error)) << error;
    const StartParams p = Params("ZM-2");
    ZmxSession session = nullptr;
    uint16_t port = p.connection.PortNumber;
    uint16_t speed = p.connection.SpeedCode;
    uint8_t identity[4] = {4, 0, 0, 0};
    uint16_t memory = 0, state = 0;
    // The port counts as opened only if bits 8 to 15 of the returned code are zero.
    ASSERT_EQ(ZmxCode(held.api().ZmxOpenCommPort(&session, &port, &speed, identity, &memory, &state)) & 0xFF00, 0u);

    // The run is pointed at the same module file that already holds the port in this process.
    options_.upload.zmxLibrary = zmxcmd;
    storetest::MessageAnswer answer;
    // The port stays open until Run returns and is closed only afterwards. The run must end with
    // 0xFF4C, show the port-in-use message and send nothing.
    EXPECT_EQ(ZmxCode(Run(p, {Put("a.jpg", sample::FamilyJpeg(4, 320, 240))})), 0xFF4C);
    held.api().ZmxCloseCommPort(session);
    EXPECT_EQ(answer.texts(),
              QStringList{QStringLiteral("COM port already used. \n\nQuit other programs occupying the COM port.")});
    EXPECT_TRUE(CameraFiles().empty());
}

TEST_F(StoreE2E, APortHeldByAnotherProgramIsReportedAsInUse) {
    ASSERT_TRUE(StartCamera("ZM-2"));
    platform::PortHandle held = platform::kNoPort;
    // Opens camsim's device through the platform serial layer as another holder of the port; it is
    // closed only after Run returns.
    ASSERT_EQ(platform::OpenPortPath(camsim_.device(), &held), platform::PortResult::Ok);
    storetest::MessageAnswer answer;
    const uint32_t r = Run(Params("ZM-2"), {Put("a.jpg", sample::FamilyJpeg(4, 320, 240))});
    platform::ClosePort(held);
    EXPECT_EQ(ZmxCode(r), 0xFF4C);
    EXPECT_EQ(answer.texts(),
              QStringList{QStringLiteral("COM port already used. \n\nQuit other programs occupying the COM port.")});
    EXPECT_TRUE(CameraFiles().empty());
}

// Answers the memory dialog with the given memory (0 MEMORY, 1 CARD).
std::function<void(CopyRun*)> ChooseMemory(int memory, int* asked) {
    return [memory, asked](CopyRun* run) {
        MemoryDialog* d = run->memoryDialog();
        // The watcher is polled every 5 ms and does nothing until the dialog exists and is
        // visible. It counts each answer, so tests can check that the dialog was shown once.
        if (!d || !d->isVisible()) return;
        ++*asked;
        (memory == 0 ? d->memoryButton() : d->cardButton())->setChecked(true);
        // accept() hides the dialog, so later polls neither count nor answer it again.
        d->accept();
    };
}

TEST_F(StoreE2E, TheMemoryAlreadyCurrentIsKeptWithoutAMemoryCommand) {
    const std::string trace = rt_.Scratch("trace") + "/camsim.log";
    // The trace file records camsim's frames, so the test can search it afterwards for a memory
    // command.
    ASSERT_TRUE(StartCamera("ZM-70", {"--trace-file", trace}));
    int asked = 0;
    storetest::MessageAnswer answer;
    EXPECT_EQ(Run(Params("ZM-70"), {Put("a.jpg", sample::FamilyJpeg(7, 320, 240))}, ChooseMemory(0, &asked)), 0u);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(answer.seen().empty()) << answer.texts().join(" | ").toStdString();
    EXPECT_EQ(CameraFiles("/internal").size(), 1u);
    const std::string log = harness::ReadFile(trace);
    ASSERT_FALSE(log.empty());
    // Choosing the memory already in use must not produce a PC->CAM cmd 50 frame whose data starts
    // with 00.
    EXPECT_FALSE(std::regex_search(log, std::regex("PC->CAM frame \\w+ cmd 50 [^\\n]*: 00 "))) << "a memory was set";
}

TEST_F(StoreE2E, TheCardChosenReceivesTheFiles) {
    ASSERT_TRUE(StartCamera("ZM-70"));
    int asked = 0;
    // Choosing the card sends the file to /card and leaves /internal empty.
    EXPECT_EQ(Run(Params("ZM-70"), {Put("a.jpg", sample::FamilyJpeg(7, 320, 240))}, ChooseMemory(1, &asked)), 0u);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(CameraFiles("/internal").empty());
    EXPECT_EQ(CameraFiles("/card").size(), 1u);
}

TEST_F(StoreE2E, CancellingTheMemoryChoiceEndsTheRunSilently) {
    ASSERT_TRUE(StartCamera("ZM-70"));
    storetest::MessageAnswer answer;
    const uint32_t r = Run(Params("ZM-70"), {Put("a.jpg", sample::FamilyJpeg(7, 320, 240))}, [](CopyRun* run) {
        if (MemoryDialog* d = run->memoryDialog(); d && d->isVisible()) d->reject();
    });
    // Rejecting the memory dialog ends the run with 0xFF61, shows no message and sends nothing.
    EXPECT_EQ(ZmxCode(r), 0xFF61);
    EXPECT_TRUE(answer.seen().empty());
    EXPECT_TRUE(CameraFiles().empty());
}

TEST_F(StoreE2E, CancelDuringTheThirdOfFiveFilesStopsTheRunWithoutAMessage) {
    const std::string trace = rt_.Scratch("trace") + "/camsim.log";
    // Baud pacing and 640x480 pictures keep each transfer long enough for the 5 ms watcher to act
    // while the third file is in progress.
    ASSERT_TRUE(StartCamera("ZM-2", {"--baud-pacing", "--trace-file", trace}));
    std::vector<std::string> batch;
    for (int i = 1; i <= 5; ++i) batch.push_back(Put("p" + std::to_string(i) + ".jpg", sample::FamilyJpeg(4, 640, 480)));
    storetest::MessageAnswer answer;
    bool clicked = false;
    QImage shot;
    const uint32_t r = Run(Params("ZM-2"), batch, [&](CopyRun* run) {
        ProgressWindow* w = run->progressWindow();
        // Clicks only once, and only while the count reads "3 / 5" and the bar is at 10 percent or
        // more, so the cancel lands partway through the third file.
        if (clicked || !w || !w->isVisible() || w->countText()->text() != QStringLiteral("3 / 5") ||
            w->bar()->percent() < 10)
            return;
        // The window is grabbed just before the click; the image is saved at the end of the test.
        shot = w->grab().toImage();
        clicked = true;
        w->cancelButton()->click();
    });
    EXPECT_TRUE(clicked);
    EXPECT_EQ(ZmxCode(r), 0xFF61);
    EXPECT_TRUE(answer.seen().empty()) << answer.texts().join(" | ").toStdString();
    // The two files finished before the cancel stay on the camera.
    EXPECT_EQ(CameraFiles().size(), 2u);
    // Preplay off for the run and on again after the cancel.
    const std::string log = harness::ReadFile(trace);
    EXPECT_TRUE(std::regex_search(log, std::regex("PC->CAM frame \\w+ cmd 50 [^\\n]*: 17 00")));
    // rfind takes the last occurrence of each text, so the final "17 01" frame must come after the
    // last cmd A1 frame in the log.
    const size_t on = log.rfind(": 17 01");
    EXPECT_NE(on, std::string::npos);
    EXPECT_GT(on, log.rfind("cmd A1")) << "preplay was not switched on after the last file";
    // The image is saved only when the click happened, into the build's test output folder.
    if (!shot.isNull()) {
        QDir().mkpath(QStringLiteral(ZQ_TEST_OUTPUT_DIR));
        shot.save(QStringLiteral(ZQ_TEST_OUTPUT_DIR "/progress-window.png"));
    }
}

TEST_F(StoreE2E, AFolderThatCannotBeReachedIsNamedAndEndsTheRun) {
    ASSERT_TRUE(StartCamera("ZM-2"));
    const std::vector<std::string> batch = {Put("a.jpg", sample::FamilyJpeg(4, 320, 240)),
                                            source_ + "/removed/b.jpg"};
    storetest::MessageAnswer answer;
    // Two messages come in order: the pre-check's count of one file, then the folder message
    // naming source_/removed/. The run ends with 0xFF61 after the first picture was sent.
    EXPECT_EQ(ZmxCode(Run(Params("ZM-2"), batch)), 0xFF61);
    ASSERT_EQ(answer.seen().size(), 2u) << answer.texts().join(" | ").toStdString();
    EXPECT_TRUE(answer.seen()[0].text.startsWith(QStringLiteral("1 files out of specified ones")));
    EXPECT_EQ(answer.seen()[1].text,
              QStringLiteral("Cannot access %1/removed/ folder. \n\nSecure sufficient memory or free space on disk.")
                  .arg(QString::fromStdString(source_)));
    EXPECT_EQ(CameraFiles().size(), 1u);
}

// One parameter set for the sound question test. questions is how many times the question must
// appear, sent is the number of files that reach the camera, and result is the expected code.
struct SoundCase {
    const char* name;
    std::vector<SoundAnswer> answers;  // given in turn
    size_t questions;
    size_t sent;
    uint16_t result;
};

class SoundQuestionE2E : public StoreE2E, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundQuestionE2E, EachAnswerDoesWhatItSays) {
    const SoundCase& c = GetParam();
    ASSERT_TRUE(StartCamera("ZM-2"));
    std::vector<std::string> batch;
    // Each picture names a sound GONEn.WAV that is never written to the source folder.
    for (int i = 1; i <= 3; ++i) {
        const std::string sound = "GONE" + std::to_string(i) + ".WAV";
        batch.push_back(Put("p" + std::to_string(i) + ".jpg", sample::FamilyJpeg(4, 320, 240, nullptr, sound.c_str())));
    }
    storetest::MessageAnswer messages;
    size_t questions = 0;
    const uint32_t r = Run(Params("ZM-2"), batch, [&](CopyRun* run) {
        AudioQuestion* q = run->audioQuestion();
        if (!q || !q->isVisible()) return;
        // Answers are taken in turn and the last one repeats when the list runs out. {Next, Yes}
        // therefore answers Next to the first question and Yes to the rest.
        const SoundAnswer a = c.answers[std::min(questions, c.answers.size() - 1)];
        ++questions;
        q->Button(a)->click();
    });
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(CameraFiles().size(), c.sent);
    EXPECT_EQ(ZmxCode(r), c.result);
    // A picture skipped with Next was not counted by the pre-check, so the
    // end message names it.
    const QStringList expected = c.sent < 3 && c.result == 0
                                     ? QStringList{QStringLiteral("There are %1 files that cannot be copied to camera.")
                                                       .arg(3 - c.sent)}
                                     : QStringList{};
    EXPECT_EQ(messages.texts(), expected);
}

// The last lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Answers, SoundQuestionE2E,
    ::testing::Values(SoundCase{"YesEachTime", {SoundAnswer::Yes}, 3, 3, 0},
                      SoundCase{"AllYesOnce", {SoundAnswer::AllYes}, 1, 3, 0},
                      SoundCase{"NextSkipsJustThatPicture", {SoundAnswer::Next, SoundAnswer::Yes}, 3, 2, 0},
                      SoundCase{"CancelEndsTheRun", {SoundAnswer::Cancel}, 1, 0, 0xFF61}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(StoreE2E, AZm1PictureWithAZm2SoundNeedsTheThumbnailOption) {
    ASSERT_TRUE(StartCamera("ZM-2"));
    Put("SND00001.WAV", sample::FamilySound(4));
    // A ZM-1 picture that names a ZM-2 sound written beside it.
    const std::string picture = Put("zm1.jpg", sample::FamilyJpeg(3, 320, 240, nullptr, "SND00001.WAV"));
    {
        storetest::MessageAnswer answer;
        // Without the thumbnail option the run ends with 0xFF61, shows kSoundImposedMessage and
        // sends nothing; with it, one .KJA file arrives.
        EXPECT_EQ(ZmxCode(Run(Params("ZM-2", false), {picture})), 0xFF61);
        EXPECT_EQ(answer.texts(), QStringList{QString::fromUtf8(camjob::kSoundImposedMessage)});
        EXPECT_TRUE(CameraFiles().empty());
    }
    storetest::MessageAnswer answer;
    EXPECT_EQ(Run(Params("ZM-2", true), {picture}), 0u);
    EXPECT_TRUE(answer.seen().empty()) << answer.texts().join(" | ").toStdString();
    EXPECT_EQ(CountWithExtension(CameraFiles(), ".KJA"), 1u);
}

}  // namespace
}  // namespace zq::store
