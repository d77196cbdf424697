// The progress window, the preview pane, the copy's result messages and the
// thumbnail bitmaps.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "copy_result.h"
#include "dib_image.h"
#include "exifkit.h"
#include "fetch_strings.h"
#include "preview_pane.h"
#include "progress_window.h"
#include "qt_test_env.h"

namespace zq::fetch {
namespace {

// Tests parts that need no camera: the progress bar's stepping and fill, the copy progress
// window's Cancel, the mapping from copy result codes to message ids, the conversion of camera
// thumbnails to images through the image library, and the preview pane's frame and picture.
// Widgets are painted into QImage shots with render, so pixel checks do not need a window on
// screen. CameraThumbnail builds a thumbnail in a camera family's format from a solid colour,
// converts it back to a QImage and frees every block it made.
TEST(ProgressBar, GrowsInFiveStepsAndNeverBack) {
    desktop::ProgressBar bar;
    const struct {
        int given;
        int shown;
    } steps[] = {{3, 0}, {5, 5}, {14, 10}, {12, 10}, {99, 95}, {40, 95}, {100, 100}, {250, 100}};
    for (const auto& s : steps) {
        bar.SetPercent(s.given);
        EXPECT_EQ(bar.percent(), s.shown) << s.given;
    }
}

TEST(ProgressBar, TheGreyAreaIsThePartsShareOfTheInside) {
    desktop::ProgressBar bar;
    bar.SetPercent(50);
    const QRect r = bar.rect();
    // The fill starts inside the 1-pixel border and ends at its share of the inner width: a
    // 102-pixel bar at 50 % ends at x = 1 + 100 * 50 / 100 = 51.
    EXPECT_EQ(bar.FilledRect(), QRect(QPoint(1, 1), QPoint(1 + (r.width() - 2) * 50 / 100, r.bottom() - 1)));
    QImage shot(bar.size(), QImage::Format_RGB32);
    bar.render(&shot);
    // x = 3 lies in the filled grey, a point near the right edge in the unfilled part.
    EXPECT_EQ(shot.pixelColor(3, r.height() / 2), QColor(128, 128, 128));
    EXPECT_NE(shot.pixelColor(r.width() - 4, r.height() / 2), QColor(128, 128, 128));
}

TEST(ProgressWindow, ShowsTheFileAndReportsCancelOnce) {
    ProgressWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Copying from camera"));
    w.SetFile(3, 5);
    EXPECT_EQ(w.countText()->text(), QStringLiteral("3 / 5"));
    QSignalSpy cancel(&w, &ProgressWindow::cancelRequested);
    w.show();
    QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
    // Escape after the click must not raise the signal a second time.
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_TRUE(w.cancelled());
    EXPECT_TRUE(w.isVisible());  // the owner closes it once the transfer has stopped
}

TEST(CopyResult, EachCodeHasItsMessage) {
    const struct {
        uint32_t result;
        int message;
    } cases[] = {{0, 0},
                 {0xFF61, 0},
                 {0x2F00FF61, 0},
                 {17, 0},
                 {5, IDS_NO_SPACE},
                 {16, IDS_COPY_NO_MEMORY},
                 {37, IDS_COPY_FORMAT},
                 {41, IDS_COPY_FORMAT},
                 {42, IDS_COPY_FORMAT},
                 {39, IDS_FOLDER_FULL},
                 {40, IDS_FOLDER_FULL},
                 {43, IDS_COPY_NO_FOLDER},
                 {0xFE07, IDS_COPY_FAILED},
                 {0xFF68, IDS_COPY_FAILED},
                 {44, IDS_COPY_FAILED}};
    for (const auto& c : cases) EXPECT_EQ(CopyResultMessage(c.result), c.message) << std::hex << c.result;
    // The text keeps a %s placeholder for the caller to fill in.
    EXPECT_EQ(Str(IDS_NO_SPACE),
              QStringLiteral("Insufficient space in %s disk.\n\nDelete unnecessary files to secure sufficient disk "
                             "source or use another disk."));
}

// A thumbnail as the camera sends it, through the image library's
// conversion, as the window shows it.
QImage CameraThumbnail(uint16_t family, QRgb colour) {
    // 80 by 60 pixels of three bytes each, all set to the given colour in red, green, blue order.
    std::vector<uint8_t> rgb(80 * 60 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = static_cast<uint8_t>(qRed(colour));
        rgb[i + 1] = static_cast<uint8_t>(qGreen(colour));
        rgb[i + 2] = static_cast<uint8_t>(qBlue(colour));
    }
    ZqMem data = nullptr;
    uint32_t size = 0;
    // The library packs the pixels into the family's thumbnail format, in a block it returns
    // through data with its size.
    EXPECT_EQ(ExkMakeThumbnailData(family, rgb.data(), 80, 60, &data, &size), 0);
    ZqMem dib = nullptr;
    EXPECT_EQ(ExkThumbnailToDib(family, data, &dib), 0);
    // The block is locked only while DibToImage reads it, then unlocked and freed along with data.
    QImage image = DibToImage(ZqMemLock(dib), ZqMemSize(dib));
    ZqMemUnlock(dib);
    ZqMemFree(dib);
    ZqMemFree(data);
    return image;
}

TEST(Thumbnail, EveryFamilysThumbnailBecomesAnImage) {
    for (uint16_t family : {4, 5, 7}) {
        const QImage image = CameraThumbnail(family, qRgb(200, 40, 40));
        ASSERT_FALSE(image.isNull()) << family;
        EXPECT_GT(image.width(), 0);
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        // A tolerance of 24 allows for loss in the thumbnail format; blue is not checked.
        EXPECT_NEAR(centre.red(), 200, 24) << family;
        EXPECT_NEAR(centre.green(), 40, 24) << family;
    }
}

TEST(Thumbnail, ADamagedBitmapGivesNoImage) {
    // Only the first byte, the header length of 40, is set; every other byte is zero.
    uint8_t header[40] = {40};
    header[14] = 24;                           // 24 bits per pixel
    EXPECT_TRUE(DibToImage(header, 20).isNull());  // shorter than its header
    header[14] = 8;                            // a colour table of 256 entries that is not there
    EXPECT_TRUE(DibToImage(header, sizeof header).isNull());
    header[0] = 200;  // header longer than the block
    EXPECT_TRUE(DibToImage(header, sizeof header).isNull());
    EXPECT_TRUE(DibToImage(nullptr, 0).isNull());
}

QImage Paint(PreviewPane& pane) {
    // Renders the pane into an RGB32 image of its own size without showing it.
    QImage shot(pane.size(), QImage::Format_RGB32);
    pane.render(&shot);
    return shot;
}

TEST(PreviewPane, FrameAndKindPictureSitInTheMiddle) {
    PreviewPane pane(QStringLiteral(":/pixfetch/"));
    pane.resize(120, 90);
    QPalette pal;
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    pal.setColor(QPalette::Light, QColor(250, 250, 240));
    pal.setColor(QPalette::Dark, QColor(90, 90, 90));
    pane.setPalette(pal);
    pane.SetTypeCode(8);
    // An empty thumbnail with kind 3 makes the pane draw the kind-3 picture.
    pane.Show({}, 3);
    const QImage shot = Paint(pane);
    const QRect f = pane.FrameRect();
    // Both rectangles are centred in the 120 by 90 pane: the 100 by 76 frame at ((120 - 100) / 2,
    // (90 - 76) / 2) = (10, 7), the 80 by 60 picture at (20, 15).
    EXPECT_EQ(f, QRect(10, 7, 100, 76));
    EXPECT_EQ(pane.PictureRect(), QRect(20, 15, 80, 60));
    // Outside the frame the Button colour fills the pane.
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(10, 20, 30));
    // Top and left edges use the Light colour, bottom and right edges black, with a Dark line just
    // inside the bottom.
    EXPECT_EQ(shot.pixelColor(f.left() + 5, f.top()), QColor(250, 250, 240));
    EXPECT_EQ(shot.pixelColor(f.left(), f.top() + 5), QColor(250, 250, 240));
    EXPECT_EQ(shot.pixelColor(f.left() + 5, f.bottom()), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(f.right(), f.top() + 5), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(f.left() + 5, f.bottom() - 1), QColor(90, 90, 90));
    const QImage sound(QStringLiteral(":/pixfetch/kind-3.png"));
    ASSERT_FALSE(sound.isNull());
    const QRect p = pane.PictureRect();
    // The picture area holds the resource image pixel for pixel.
    EXPECT_EQ(shot.copy(p), sound.convertToFormat(QImage::Format_RGB32));
}

TEST(PreviewPane, TheThumbnailShowsOnlyWhenAskedForAndTheCameraHasThem) {
    QImage thumb(160, 120, QImage::Format_RGB32);
    thumb.fill(QColor(0, 200, 0));
    const QImage jpeg = QImage(QStringLiteral(":/pixfetch/kind-1.png")).convertToFormat(QImage::Format_RGB32);
    const struct {
        int typeCode;
        bool show;
        bool thumbnail;
    } cases[] = {{8, true, true}, {8, false, false}, {3, true, false}};
    for (const auto& c : cases) {
        PreviewPane pane(QStringLiteral(":/pixfetch/"));
        pane.resize(120, 90);
        pane.SetTypeCode(c.typeCode);
        pane.SetShowThumbnails(c.show);
        pane.Show(thumb, 1);
        const QImage picture = Paint(pane).copy(pane.PictureRect());
        if (c.thumbnail) {
            // The thumbnail is one colour, so any inner point shows whether it was drawn.
            EXPECT_EQ(picture.pixelColor(40, 30), QColor(0, 200, 0)) << c.typeCode;
        } else {
            EXPECT_EQ(picture, jpeg) << c.typeCode << c.show;
        }
    }
}

}  // namespace
}  // namespace zq::fetch
