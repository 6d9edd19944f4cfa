// Pictures as they are meant to be seen: turned upright by the display matrix everywhere a size
// or a picture comes out, and converted to RGB with the picture's own range and matrix.

#include "playerlib/decode/decoder.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/decode/memorymode.h"
#include "playerlib/facade.h"
#include "playerlib/player/playeritem.h"
#include "decoderfixture.h"
#include "support/colour.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using Pictures = zrtest::DecoderFixture;

bool openVideo(FFDecoder& dec, const char* name)
{
    zr::MovieCtx* mv = FFDecoder::probe(zrtest::mediaPath(name).c_str());
    return mv && dec.open(mv->firstStream(zr::StreamVideo));
}

// Mean difference of the green channel of two BGRA pictures of one size.
double meanDifference(const uint8_t* a, int aLinesize, const uint8_t* b, int bLinesize, int width, int height)
{
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            sum += std::abs(int(a[y * aLinesize + 4 * x + 1]) - int(b[y * bLinesize + 4 * x + 1]));
    return sum / (double(width) * height);
}

// The clip is stored 320x180 with a matrix that turns it a quarter clockwise; the reference is the
// same clip as ffmpeg turns it.
TEST_F(Pictures, RotatedClipsComeOutUpright)
{
    const std::string path = zrtest::mediaPath("timing_rotated.mp4");
    const MovieInfo info = MVFaceInfo::getMovieInfo(path.c_str());
    EXPECT_EQ(info.width, 180);
    EXPECT_EQ(info.height, 320);
    EXPECT_EQ(info.bytesPerLine, 720);

    FFDecoder dec, upright;
    ASSERT_TRUE(openVideo(dec, "timing_rotated.mp4"));
    ASSERT_TRUE(openVideo(upright, "timing_rotated_upright.mp4"));
    for (int ms : {0, 440, 1000, 1960}) {
        for (int divide : {1, 2}) {
            auto got = dec.getVideoFrame({ms, 1000}, divide);
            auto want = upright.getVideoFrame({ms, 1000}, divide);
            ASSERT_TRUE(got && want) << ms;
            EXPECT_EQ(got->width, want->width) << ms;
            ASSERT_EQ(got->height, want->height) << ms;
            EXPECT_EQ(got->originWidth, 180);
            EXPECT_EQ(got->originHeight, 320);
            EXPECT_LT(meanDifference(got->data(), got->linesize, want->data(), want->linesize, got->width, got->height),
                      2.0)
                << ms << " ms, divide " << divide;
        }
    }

    const QImage thumbnail = zra::getMovieImage(QString::fromStdString(path), 1000, 90, -1);
    EXPECT_EQ(thumbnail.size(), QSize(96, 160)); // the width rounds up to a multiple of 8

    zra::PlayerItem2 item;
    ASSERT_TRUE(item.setMovie(QString::fromStdString(path), true, false));
    EXPECT_EQ(item.boundingRect().size(), QSizeF(180, 320));
    zra::FramePts fp;
    fp.position = 1000;
    fp.noAudio = 1;
    item.playFrame(fp, nullptr);
    EXPECT_EQ(item.currentImageSize(false), QSize(180, 320));
}

using zrtest::limitedToRgb;
using zrtest::Rgb;

TEST_F(Pictures, ColourFollowsThePicturesRangeAndMatrix)
{
    const Rgb bt601 = limitedToRgb(110, 80, 190, zrtest::kBt601);
    const Rgb bt709 = limitedToRgb(110, 80, 190, zrtest::kBt709);
    const Rgb bt2020 = limitedToRgb(110, 80, 190, zrtest::kBt2020);
    struct Case {
        const char* file;
        int x;
        Rgb want;
        int mode = zr::MemoryUnset;
    } cases[] = {
        {"colour_full_range.mp4", 80, {40, 40, 40}}, // full range: Y is the grey itself
        {"colour_full_range.mp4", 240, {200, 200, 200}},
        {"colour_bt709.mp4", 160, bt709},
        {"colour_bt470bg.mp4", 160, bt601},
        {"colour_bt2020nc.mp4", 160, bt2020},
        {"colour_unflagged_sd.mp4", 160, bt601},
        {"colour_unflagged_hd.mp4", 640, bt709},
        // A preview keeps 1080p pictures at half the size: still read as HD.
        {"colour_unflagged_fullhd.mp4", 480, bt709, zr::MemoryPreview},
    };
    for (const Case& c : cases) {
        ImageScalerMgr::instance().setMemoryMode(c.mode);
        FFDecoder dec;
        ASSERT_TRUE(openVideo(dec, c.file)) << c.file;
        auto f = dec.getVideoFrame({40, 1000}, 1);
        ASSERT_TRUE(f) << c.file;
        if (c.mode == zr::MemoryPreview) {
            EXPECT_EQ(f->width, 960) << "kept at half the size";
        }
        const uint8_t* px = f->data() + (f->height / 2) * f->linesize + 4 * c.x;
        EXPECT_NEAR(px[2], c.want.r, 3) << c.file;
        EXPECT_NEAR(px[1], c.want.g, 3) << c.file;
        EXPECT_NEAR(px[0], c.want.b, 3) << c.file;
    }
    ImageScalerMgr::instance().setMemoryMode(zr::MemoryUnset);
}

} // namespace
