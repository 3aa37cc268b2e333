// The viewer's grey levels for every maximum value, in both encodings, and
// wide (16-bit) images shown as 8-bit ones are.
#include "ViewerSupport.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace viewertest;

// A file with maximum value 15 shows 15 as white and 5 as 85 of 255 (a
// fifth of 8-bit files have a maximum value below 255).
TEST_F(ViewerWindow, LowMaximumValueShowsItsMaximumAsWhite)
{
    std::vector<unsigned char> px(23 * 9);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(i % 16);
    writeP2(dir.file("dim.pgm"), 23, 9, 15, px);
    const std::vector<int> levels = shownLevels(px, 15);
    auto run = start({ "dim.pgm" });
    const WindowId w = waitForWindow(*run, 23, 9);
    ASSERT_NE(w, noWindow);
    const Picture p = waitForPicture(
        w, [&](const Picture& q) { return difference(q, 23, 9, levels).pixels == 0; });
    EXPECT_EQ(difference(p, 23, 9, levels).pixels, 0);
    EXPECT_TRUE(p.isGrey(15, 0, 255));
    EXPECT_TRUE(p.isGrey(5, 0, 85));
    quit(*run, w);
}

struct DepthCase {
    const char* name;
    int maxValue;
    bool text; // "P2", else "P5"
    int width;
    int top; // the largest sample; above maxValue to show clamping
};

std::ostream& operator<<(std::ostream& os, const DepthCase& c) { return os << c.name; }

// Every maximum value shows white at the maximum under the maximum-value
// rule (for a wide image after F2), in both encodings; the
// largest sample lies above the maximum value where it can, to show that it
// is white too.
const DepthCase depthCases[] = {
    { "Raw1", 1, false, 31, 1 },
    { "Text1", 1, true, 31, 7 },
    { "Raw15", 15, false, 37, 255 },
    { "Text15", 15, true, 37, 15 },
    { "Raw100", 100, false, 41, 100 },
    { "Text100", 100, true, 41, 255 },
    { "Raw255", 255, false, 43, 255 },
    { "Text255", 255, true, 43, 255 },
    { "Raw256", 256, false, 37, 256 },
    { "Text256", 256, true, 37, 256 },
    { "Raw1023", 1023, false, 61, 1023 },
    { "Text1023", 1023, true, 61, 1023 },
    { "Raw4095", 4095, false, 101, 4095 },
    { "Text4095", 4095, true, 101, 4095 },
    { "Raw65535", 65535, false, 129, 65535 },
    { "Text65535", 65535, true, 129, 65535 },
    { "RawAboveMaximum", 1000, false, 53, 65535 },
    { "TextAboveMaximum", 1000, true, 53, 3000 },
    // A maximum value of 0 leaves the samples as they stand.
    { "RawMaximum0", 0, false, 47, 255 },
    { "TextMaximum0", 0, true, 47, 255 },
};

class ViewerDepth : public ViewerWindow, public ::testing::WithParamInterface<DepthCase> { };

// Images 13 rows tall have no room for text, so every pixel is the image's.
TEST_P(ViewerDepth, MaximumValueShowsWhite)
{
    const DepthCase& c = GetParam();
    const int w = c.width, h = 13;
    const std::vector<uint16_t> px = widePattern(w, h, c.top);
    if (c.text)
        writeP2(dir.file("d.pgm"), w, h, c.maxValue, px);
    else
        writeRawP5(dir.file("d.pgm"), w, h, c.maxValue, px);
    const std::vector<int> levels = shownLevels(px, c.maxValue);

    auto run = start({ "d.pgm" });
    const WindowId win = waitForWindow(*run, w, h);
    ASSERT_NE(win, noWindow);
    // A wide image opens in the robust stretch; F2 gives the maximum-value
    // rule next.
    if (c.maxValue > 255)
        pressKey(screen.display(), win, XK_F2);
    const Picture p = waitForPicture(
        win, [&](const Picture& q) { return difference(q, w, h, levels).pixels == 0; });
    ASSERT_EQ(p.width, w);
    const Difference d = difference(p, w, h, levels);
    EXPECT_EQ(d.pixels, 0) << "off by up to " << d.worst << " levels";
    quit(*run, win);
    EXPECT_EQ(run->output(), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, ViewerDepth, ::testing::ValuesIn(depthCases),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// A wide image gets the window, overlay and keys of an 8-bit one: a black
// 16-bit image under the maximum-value rule (F2 from the robust stretch it
// opens in) shows exactly as a black 8-bit one of the same name and size.
TEST_F(ViewerWindow, WideImageShowsAsAnEightBitOneDoes)
{
    const int w = 83, h = 47;
    Picture pictures[2];
    for (const bool wide : { false, true }) {
        SCOPED_TRACE(wide ? "wide" : "8-bit");
        writeRawP5(dir.file("z.pgm"), w, h, wide ? 65535 : 255, std::vector<uint16_t>(w * h));
        auto run = start({ "z.pgm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        const Geometry g = geometry(screen.display(), win);
        EXPECT_EQ(g.x, 100);
        EXPECT_EQ(g.y, 100);
        EXPECT_EQ(title(screen.display(), win), "pgmview");
        if (wide)
            pressKey(screen.display(), win, XK_F2);
        pictures[wide] =
            waitForPicture(win, [](const Picture& q) { return textBands(q).size() == 3; });
        pressKey(screen.display(), win, XK_q);
        EXPECT_FALSE(waitFor([&] { return !run->running(); }, 0.3));
        quit(*run, win);
        EXPECT_EQ(run->output(), "");
    }
    ASSERT_EQ(textBands(pictures[0]).size(), 3u);
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

// A PBM and a PAM image show as the PGM image the library reads them into:
// a "P4" file of an odd width (its rows padded) black on white, a 16-bit
// "P7" GRAYSCALE_ALPHA file as its grey samples, the alpha dropped; pixel
// for pixel, 13 rows tall so that no text lies over them.
TEST_F(ViewerWindow, PbmAndPamImagesShowPixelExact)
{
    const int h = 13;
    {
        SCOPED_TRACE("P4");
        const int w = 29, rowBytes = (w + 7) / 8;
        std::string file = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
        std::vector<int> levels;
        for (int y = 0; y < h; ++y) {
            for (int b = 0; b < rowBytes; ++b) {
                unsigned byte = 0;
                for (int i = 0; i < 8; ++i) {
                    const int x = b * 8 + i;
                    // A pattern of black and white; the padding bits set.
                    const bool black = x >= w || (x * y + x) % 3 == 1;
                    byte = byte << 1 | (black ? 1 : 0);
                    if (x < w)
                        levels.push_back(black ? 0 : 255);
                }
                file += static_cast<char>(byte);
            }
        }
        testsupport::writeFile(dir.file("mask.pbm"), file);
        auto run = start({ "mask.pbm" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        const Picture p = waitForPicture(
            win, [&](const Picture& q) { return difference(q, w, h, levels).pixels == 0; });
        EXPECT_EQ(difference(p, w, h, levels).pixels, 0);
        quit(*run, win);
        EXPECT_EQ(run->output(), "");
    }
    {
        SCOPED_TRACE("P7");
        const int w = 37;
        const std::vector<uint16_t> px = widePattern(w, h, 65535);
        std::string file = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
            "\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
        for (size_t i = 0; i < px.size(); ++i) {
            file += static_cast<char>(px[i] >> 8);
            file += static_cast<char>(px[i] & 0xFF);
            // An alpha that differs from the grey, and is not shown.
            file += static_cast<char>(i * 7);
            file += static_cast<char>(0x5A);
        }
        testsupport::writeFile(dir.file("grey.pam"), file);
        const std::vector<int> levels = shownLevels(px, 65535);
        auto run = start({ "grey.pam" });
        const WindowId win = waitForWindow(*run, w, h);
        ASSERT_NE(win, noWindow);
        // A wide image opens in the robust stretch; F2 gives the maximum
        // value's rule.
        pressKey(screen.display(), win, XK_F2);
        const Picture p = waitForPicture(
            win, [&](const Picture& q) { return difference(q, w, h, levels).pixels == 0; });
        const Difference d = difference(p, w, h, levels);
        EXPECT_EQ(d.pixels, 0) << "off by up to " << d.worst << " levels";
        quit(*run, win);
        EXPECT_EQ(run->output(), "");
    }
}

} // namespace
