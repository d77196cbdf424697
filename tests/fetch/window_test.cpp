// The main window against camsim: the memory buttons, and what the kind,
// thumbnail and playback controls show for each camera type.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "camera_files.h"
#include "camsim_session.h"
#include "desktop/picture_button.h"
#include "fetch_strings.h"
#include "harness.h"
#include "main_window.h"
#include "qt_test_env.h"
#include "startup.h"

namespace fs = std::filesystem;

namespace zq::fetch {
namespace {

// Tests the main window's own controls against camsim: each test writes camera files, opens the
// window for a model and drives it with Click, which asserts the button exists and is enabled,
// clicks it and waits until the window is no longer busy. Text reads a control as a QLabel.
// KindsShown runs once per KindCase and walks the files from first to last, checking the position,
// kind text and playback button for each, after checking which of the thumbnail, memory and card
// controls are enabled.
class WindowTest : public CamsimSessionTest {
protected:
    WindowTest() : CamsimSessionTest("fetchwin") {}

    static void Click(MainWindow* w, int control) {
        auto* b = qobject_cast<QAbstractButton*>(w->Control(control));
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << control;
        b->click();
        // The wait lets the next check see the result of the camera transfer the click started.
        ASSERT_TRUE(QTest::qWaitFor([w] { return !w->busy(); }, kWaitMs));
    }

    static QString Text(MainWindow* w, int control) { return qobject_cast<QLabel*>(w->Control(control))->text(); }
};

TEST_F(WindowTest, TheCardButtonClearsSelectionsWithoutAskingAndMarksTheMemoryInUse) {
    // The card holds two files and the internal memory three, so the table size shows which memory
    // is in use.
    fs::create_directories(camera_ + "/internal");
    fs::create_directories(camera_ + "/card");
    fetchtest::WriteCameraFiles(7, {"JPG", "JPG", "JPG"}, camera_ + "/internal");
    fetchtest::WriteCameraFiles(7, {"JPG", "WAV"}, camera_ + "/card");
    MainWindow* w = Open("ZM-70");
    ASSERT_NE(w, nullptr);
    auto* memory = qobject_cast<desktop::PictureButton*>(w->Control(IDC_MEMORY));
    auto* card = qobject_cast<desktop::PictureButton*>(w->Control(IDC_CARD));
    // Memory 0, the internal one, is in use at start, so its button is disabled and drawn with its
    // disabled look.
    EXPECT_FALSE(memory->isEnabled());
    EXPECT_TRUE(card->isEnabled());
    EXPECT_EQ(memory->CurrentLook(), desktop::PictureButton::Disabled);
    // One file is selected so the switch to the card has a selection to drop.
    Click(w, IDC_SELECT);
    ASSERT_EQ(w->SelectedCount(), 1);

    testing::MessageWatch watch;
    Click(w, IDC_CARD);
    // The selection is dropped without a question being asked.
    EXPECT_TRUE(watch.seen().empty());
    EXPECT_EQ(w->memory(), 1);
    EXPECT_EQ(w->table().size(), 2);
    EXPECT_EQ(w->SelectedCount(), 0);
    EXPECT_TRUE(memory->isEnabled());
    EXPECT_FALSE(card->isEnabled());
    // The card's first file becomes current.
    EXPECT_EQ(Text(w, IDC_POSITION), QStringLiteral("1/2"));

    Click(w, IDC_MEMORY);
    EXPECT_EQ(w->memory(), 0);
    EXPECT_EQ(w->table().size(), 3);
}

TEST_F(WindowTest, OnlyPreviousAndNextRepeatWhileHeld) {
    fetchtest::WriteCameraFiles(7, {"JPG", "JPG"}, camera_);
    MainWindow* w = Open("ZM-70");
    ASSERT_NE(w, nullptr);
    const struct {
        int control;
        bool repeats;
    } buttons[] = {{IDC_PREVIOUS, true}, {IDC_NEXT, true}, {IDC_FIRST, false}, {IDC_LAST, false}};
    for (const auto& b : buttons) {
        auto* button = qobject_cast<QAbstractButton*>(w->Control(b.control));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->autoRepeat(), b.repeats) << b.control;
        if (b.repeats) {
            // Repeating starts after the button has been held for 2 s and then steps every 0.5 s.
            EXPECT_EQ(button->autoRepeatDelay(), 2000);
            EXPECT_EQ(button->autoRepeatInterval(), 500);
        }
        // Each button takes the size of its 20 x 20 bitmaps.
        EXPECT_EQ(button->size(), QSize(20, 20)) << b.control;
    }
    EXPECT_EQ(w->Control(IDC_MEMORY)->size(), QSize(48, 20));
    // A window of fixed size.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
}

struct KindCase {
    const char* name;
    const char* model;
    std::vector<std::string> camsimArgs;
    std::vector<std::string> kinds;
    // For each file in turn: the kind text and whether playback is offered.
    std::vector<std::pair<QString, bool>> shown;
    // Whether the thumbnail box is enabled for this camera.
    bool thumbnailBox;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class KindsShown : public WindowTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindsShown, KindTextAndPlaybackFollowTheTypeCode) {
    const KindCase& c = GetParam();
    fetchtest::WriteCameraFiles(fetchtest::ModelNamed(c.model).family, c.kinds, camera_);
    MainWindow* w = Open(c.model, c.camsimArgs);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Control(IDC_THUMBNAIL)->isEnabled(), c.thumbnailBox);
    // The internal memory is in use; only a camera with a card offers it.
    EXPECT_FALSE(w->Control(IDC_MEMORY)->isEnabled());
    // Only the ZM-70 case is expected to have a card to switch to.
    EXPECT_EQ(w->Control(IDC_CARD)->isEnabled(), std::string(c.model) == "ZM-70");
    // Starts from file 1, whichever file the window opened on.
    Click(w, IDC_FIRST);
    for (size_t i = 0; i < c.shown.size(); ++i) {
        if (i > 0) Click(w, IDC_NEXT);
        // e.g. the third file of four reads 3/4.
        EXPECT_EQ(Text(w, IDC_POSITION), QStringLiteral("%1/%2").arg(i + 1).arg(c.kinds.size()));
        EXPECT_EQ(Text(w, IDC_KIND_TEXT), c.shown[i].first) << i;
        EXPECT_EQ(w->Control(IDC_PLAYBACK)->isEnabled(), c.shown[i].second) << i;
    }
    Click(w, IDC_LAST);
    // Last makes the final file current; numbers count from 1, so it equals the file count.
    EXPECT_EQ(w->current(), c.kinds.size());
}

// Kind texts shared by several cases.
const QString kJpeg = QStringLiteral("JPEG file");
const QString kTiff = QStringLiteral("TIFF file");
const QString kSound = QStringLiteral("Audio file");

// Each case gives the model, extra camsim options, the files and what the window shows for each:
// on the ZM-70 the WAV, KTA and AVI files are playable, on the ZM-2 with submodel 1 the WAV is
// not, and the ZM-1 with variant 0 shows every file as JPEG and disables the thumbnail box.
INSTANTIATE_TEST_SUITE_P(
    Cameras, KindsShown,
    ::testing::Values(
        KindCase{"Zm70", "ZM-70", {}, {"JPG", "WAV", "KTA", "AVI"},
                 {{kJpeg, false}, {kSound, true}, {QStringLiteral("TIFF file plus audio file"), true},
                  {QStringLiteral("Animation file"), true}},
                 true},
        KindCase{"Zm2", "ZM-2", {}, {"TIF", "WAV", "KJA"},
                 {{kTiff, false}, {kSound, true}, {QStringLiteral("JPEG file plus audio file"), true}},
                 true},
        KindCase{"Zm2SubModel1", "ZM-2", {"--submodel", "1"}, {"JPG", "WAV"}, {{kJpeg, false}, {kSound, false}},
                 true},
        // Below type code 4 the camera is not asked for names: all JPEG.
        KindCase{"Zm1", "ZM-1", {"--variant", "0"}, {"TIF", "JPG"}, {{kJpeg, false}, {kJpeg, false}}, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zq::fetch
