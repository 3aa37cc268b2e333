// The viewer's window-free rooms beside the shades and the pan: the image
// shown (which record holds it, its samples, reload), the overlay's lines and
// the key table. The window tests show the same end to end.
#include "viewer/ViewerImage.h"
#include "Pgm.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Rasters.h"
#include "viewer/ViewerCommands.h"
#include "viewer/ViewerOverlay.h"

#include <GL/glut.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using viewer::Command;
using viewer::Line;
using viewer::Move;
using viewer::ShownImage;

// The image shown answers for whichever record holds it: an 8-bit file is
// drawn from pgm's own buffer, a wide one from the display buffer, and the
// samples are the stored ones.
TEST(ViewerShownImage, AnswersForTheRecordThatHoldsTheImage)
{
    testsupport::TempDir dir;
    const std::string narrowFile = dir.file("narrow.pgm"), wideFile = dir.file("wide.pgm");
    testsupport::writeFile(narrowFile, "P5 3 1 255\n\x01\x02\x03");
    testsupport::writeFile(wideFile, std::string("P5 2 1 1000\n\x03\xE8\x01\xF4", 16));

    Image::Pgm narrow;
    Image::Pgm16 wide;
    ShownImage image(narrow, wide);
    std::string why;
    ASSERT_TRUE(image.read(narrowFile.c_str(), why)) << why;
    image.startFilling();
    image.waitForFilling();
    EXPECT_EQ(image.width(), 3);
    EXPECT_EQ(image.height(), 1);
    EXPECT_EQ(image.sample(2, 0), 3);
    EXPECT_EQ(image.pixels(), narrow.getData());
    EXPECT_EQ(wide.getData(), nullptr);

    ASSERT_TRUE(image.reload(wideFile.c_str(), why)) << why;
    EXPECT_EQ(image.width(), 2);
    EXPECT_EQ(image.sample(0, 0), 1000);
    EXPECT_EQ(image.sample(1, 0), 500);
    EXPECT_EQ(narrow.getData(), nullptr);
    EXPECT_EQ(std::vector<int>(image.pixels(), image.pixels() + 2), (std::vector<int>{ 255, 128 }));

    const unsigned version = image.version();
    ASSERT_TRUE(image.setMapping(viewer::Mapping::MinMax));
    EXPECT_EQ(image.mapping(), viewer::Mapping::MinMax);
    EXPECT_NE(image.version(), version);
    EXPECT_EQ(std::vector<int>(image.pixels(), image.pixels() + 2), (std::vector<int>{ 255, 0 }));
    ASSERT_TRUE(image.setMapping(viewer::Mapping::MaxValue));
    EXPECT_EQ(image.pixels()[1], 128);
}

// A reload that fails keeps the image shown and says why; a name that has
// become a FIFO is refused at once, without waiting for a writer.
TEST(ViewerShownImage, FailedReloadKeepsTheImageAndAStreamIsNotWaitedFor)
{
    testsupport::TempDir dir;
    const std::string file = dir.file("image.pgm");
    testsupport::writeFile(file, "P2 2 1 255\n7 9\n");
    Image::Pgm narrow;
    Image::Pgm16 wide;
    ShownImage image(narrow, wide);
    std::string why;
    ASSERT_TRUE(image.read(file.c_str(), why)) << why;

    const struct {
        const char* bytes; // null: a FIFO in the file's place
        const char* why;
    } cases[] = {
        { "P2 2 1 255\n7 x\n",
            "cannot read image: sample 2 of 2 is not a number (byte offset 13)" },
        { nullptr,
            "not reloaded: a pipe or other stream can be read only once; the image shown stays" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::remove(file.c_str());
        if (c.bytes)
            testsupport::writeFile(file, c.bytes);
        else
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        // In a child with a deadline: a reload that waits on the FIFO fails
        // the test instead of hanging it.
        const testsupport::Ending ending = testsupport::inChild([&] {
            std::string reason;
            const bool reloaded = image.reload(file.c_str(), reason);
            return !reloaded && reason == c.why && image.sample(1, 0) == 9 ? 0 : 1;
        });
        EXPECT_TRUE(ending.exited(0));
    }
    std::remove(file.c_str());
    EXPECT_FALSE(image.reload(file.c_str(), why));
    EXPECT_EQ(why, "cannot read image: No such file or directory");
    EXPECT_EQ(image.sample(0, 0), 7);
}

// The k-th image of a run of reloads, as "P2": samples k, k + 1, ... below
// the maximum value; broken, with a bad sample halfway.
void writeKth(const std::string& file, int w, int h, int maxValue, int k, bool broken)
{
    std::vector<uint16_t> samples(size_t(w) * size_t(h));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t((size_t(k) + i) % size_t(maxValue + 1));
    std::string text = testsupport::plainPgm(w, h, maxValue, samples, 20);
    if (broken)
        text[text.size() / 2] = 'x';
    testsupport::writeFile(file, text);
}

// Reloads of one size take turns between two sets of buffers, the shown
// image's and the one before it: from the second reload on, each one reads
// into the buffers the image before last had, record and display buffer
// alike, and shows the new samples. A reload that fails on the way (its
// raster breaks off after it has overwritten part of the spare) leaves the
// image shown as it was, and the next one takes the spare again.
TEST(ViewerShownImage, SameSizeReloadsReadIntoTheImageBeforeLasts)
{
    const struct {
        const char* what;
        int maxValue; // 255: drawn from the record; others through the display buffer
    } cases[] = { { "8-bit, drawn as stored", 255 }, { "8-bit, maximum value 100", 100 },
        { "16-bit", 1000 } };
    testsupport::TempDir dir;
    const std::string file = dir.file("image.pgm");
    const int w = 300, h = 200, count = w * h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto write = [&](int k, bool broken) { writeKth(file, w, h, c.maxValue, k, broken); };
        Image::Pgm narrow;
        Image::Pgm16 wide;
        ShownImage image(narrow, wide);
        const auto record = [&]() -> const void* {
            return c.maxValue > 255 ? static_cast<const void*>(wide.getData()) : narrow.getData();
        };
        std::string why;
        write(0, false);
        ASSERT_TRUE(image.read(file.c_str(), why)) << why;
        image.startFilling();
        image.waitForFilling();
        const void* const first[] = { record(), image.pixels() };
        write(1, false);
        ASSERT_TRUE(image.reload(file.c_str(), why)) << why;
        const void* const turns[2][2] = { { first[0], first[1] }, { record(), image.pixels() } };
        for (int k = 2; k < 6; ++k) {
            SCOPED_TRACE("reload " + std::to_string(k));
            write(k, false);
            ASSERT_TRUE(image.reload(file.c_str(), why)) << why;
            EXPECT_EQ(record(), turns[k % 2][0]);
            EXPECT_EQ(static_cast<const void*>(image.pixels()), turns[k % 2][1]);
            EXPECT_EQ(image.sample(w - 1, h - 1), (k + count - 1) % (c.maxValue + 1));
        }
        // Shown: image 5 in turns[1]; the spare, turns[0], takes the failure.
        const std::vector<unsigned char> shown(image.pixels(), image.pixels() + count);
        write(6, true);
        EXPECT_FALSE(image.reload(file.c_str(), why));
        EXPECT_NE(why.find("is not a number"), std::string::npos) << why;
        EXPECT_EQ(record(), turns[1][0]);
        EXPECT_EQ(image.sample(w - 1, h - 1), (5 + count - 1) % (c.maxValue + 1));
        EXPECT_EQ(std::vector<unsigned char>(image.pixels(), image.pixels() + count), shown);
        write(7, false);
        ASSERT_TRUE(image.reload(file.c_str(), why)) << why;
        EXPECT_EQ(record(), turns[0][0]);
        EXPECT_EQ(static_cast<const void*>(image.pixels()), turns[0][1]);
        EXPECT_EQ(image.sample(0, 0), 7);
    }
}

// What the memory gauge says: plenty, or so little that no spare fits a
// quarter of it.
long long plentyOfMemory() { return 1LL << 40; }
long long littleMemory() { return 4096; }

// A reload that fails keeps the image shown whatever became of the spares:
// kept (the memory they take fits), released (as the viewer does a while
// after F5), or refused because they would take more than a quarter of the
// memory available, in which case every reload reads into fresh memory and
// lets it go again on failure. A reload after the failure shows the file.
TEST(ViewerShownImage, FailedReloadKeepsTheImageUnderEverySparePolicy)
{
    enum class Policy { Kept, Released, Refused };
    const struct {
        const char* what;
        Policy policy;
        int maxValue; // 255: drawn from the record; others through the display buffer
    } cases[] = { { "spare kept, 8-bit", Policy::Kept, 255 },
        { "spare kept, 16-bit", Policy::Kept, 1000 },
        { "spare released, 8-bit", Policy::Released, 255 },
        { "spare released, 16-bit", Policy::Released, 1000 },
        { "spare refused for memory, 8-bit, maximum value 100", Policy::Refused, 100 },
        { "spare refused for memory, 16-bit", Policy::Refused, 1000 } };
    testsupport::TempDir dir;
    const std::string file = dir.file("image.pgm");
    const int w = 300, h = 200, count = w * h;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto write = [&](int k, bool broken) { writeKth(file, w, h, c.maxValue, k, broken); };
        Image::Pgm narrow;
        Image::Pgm16 wide;
        ShownImage image(narrow, wide);
        image.setMemoryGauge(c.policy == Policy::Refused ? littleMemory : plentyOfMemory);
        std::string why;
        write(0, false);
        ASSERT_TRUE(image.read(file.c_str(), why)) << why;
        image.startFilling();
        image.waitForFilling();
        EXPECT_EQ(image.spareBytes(), 0u);
        write(1, false);
        ASSERT_TRUE(image.reload(file.c_str(), why)) << why;
        // The image before is the spare: its record, and a display buffer
        // unless drawn from the record.
        const size_t held =
            size_t(count) * (c.maxValue > 255 ? 2 : 1) + (c.maxValue == 255 ? 0 : size_t(count));
        EXPECT_EQ(image.spareBytes(), c.policy == Policy::Refused ? 0 : held);
        if (c.policy == Policy::Released) {
            EXPECT_TRUE(image.releaseSpare());
            EXPECT_EQ(image.spareBytes(), 0u);
            EXPECT_FALSE(image.releaseSpare());
        }

        const std::vector<unsigned char> shown(image.pixels(), image.pixels() + count);
        write(2, true);
        EXPECT_FALSE(image.reload(file.c_str(), why));
        EXPECT_NE(why.find("is not a number"), std::string::npos) << why;
        EXPECT_EQ(image.sample(w - 1, h - 1), (1 + count - 1) % (c.maxValue + 1));
        EXPECT_EQ(std::vector<unsigned char>(image.pixels(), image.pixels() + count), shown);
        if (c.policy == Policy::Refused) {
            EXPECT_EQ(image.spareBytes(), 0u);
        }

        write(3, false);
        ASSERT_TRUE(image.reload(file.c_str(), why)) << why;
        EXPECT_EQ(image.sample(0, 0), 3);
        EXPECT_EQ(image.sample(w - 1, h - 1), (3 + count - 1) % (c.maxValue + 1));
    }
}

// Where each line of a frame goes, for window sizes, shown sizes and the two
// layouts: the three spread over a larger window at 1:1 and kept at their
// places in a smaller one or in any other view; the viewer's own lines after
// the third at 14-pixel steps, beside the three where they do not fit below
// (or nowhere), the keys in columns and the rest left; nothing below the
// window's bottom edge or over the three lines.
TEST(ViewerOverlay, LinesTakeTheirPlacesInAnyWindow)
{
    using viewer::LineLayout;
    const LineLayout spread = LineLayout::Spread, fixed = LineLayout::OneToOne;
    const std::vector<std::string> fourth = { "x 1  y 2: 3" }; // 88 pixels wide
    const std::vector<std::string> twoBelow = { "x 1  y 2: 3", "mean 4" };
    const std::vector<std::string> shortKeys = { "key1", "key2", "key3", "key4", "key5", "key6" };
    const std::vector<std::string> longKeys(11, "Escape          quit"); // 160 pixels
    struct Place {
        const char* text;
        double right, down;
    };
    const struct Case {
        viewer::Size window, shown;
        LineLayout layout;
        std::vector<std::string> below, keys;
        std::vector<Place> places;
        size_t keysLeft;
    } cases[] = {
        // At 1:1 in a window of the image's size: the places of every view.
        { { 100, 70 }, { 100, 70 }, spread, fourth, {},
            { { "Name: a.pgm", 1, 14 }, { "Width: 100", 1, 28 }, { "Height: 50", 1, 42 },
                { "x 1  y 2: 3", 1, 56 } },
            0 },
        // Spread over a larger window, the fourth line 14 below the third.
        { { 200, 100 }, { 100, 50 }, spread, fourth, {},
            { { "Name: a.pgm", 2, 28 }, { "Width: 100", 2, 56 }, { "Height: 50", 2, 84 },
                { "x 1  y 2: 3", 2, 98 } },
            0 },
        // The same window in full screen or at another zoom: 1:1 places.
        { { 200, 100 }, { 100, 50 }, fixed, fourth, { "k1" },
            { { "Name: a.pgm", 1, 14 }, { "Width: 100", 1, 28 }, { "Height: 50", 1, 42 },
                { "x 1  y 2: 3", 1, 56 }, { "k1", 1, 70 } },
            0 },
        // Spread with no room below: the fourth line beside the three (2 +
        // 88 + 16 = 106, and 88 across fit 200), the key left.
        { { 200, 75 }, { 100, 50 }, spread, fourth, { "k1" },
            { { "Name: a.pgm", 2, 21 }, { "Width: 100", 2, 42 }, { "Height: 50", 2, 63 },
                { "x 1  y 2: 3", 106, 21 } },
            1 },
        // Too narrow beside them as well: not drawn.
        { { 150, 75 }, { 100, 50 }, spread, fourth, {},
            { { "Name: a.pgm", 1.5, 21 }, { "Width: 100", 1.5, 42 }, { "Height: 50", 1.5, 63 } },
            0 },
        // A smaller window keeps the places; the lines below the window go.
        { { 40, 20 }, { 100, 50 }, spread, fourth, { "k1" }, { { "Name: a.pgm", 1, 14 } }, 1 },
        // A short image: the height line is not drawn, the fourth line moves
        // up beside the name, a second line beside the width.
        { { 300, 40 }, { 300, 40 }, spread, twoBelow, {},
            { { "Name: a.pgm", 1, 14 }, { "Width: 100", 1, 28 }, { "x 1  y 2: 3", 105, 14 },
                { "mean 4", 105, 28 } },
            0 },
        // One row: nothing at all.
        { { 61, 1 }, { 61, 1 }, spread, fourth, shortKeys, {}, 6 },
        // The second line below does not fit under the first: it moves up.
        { { 300, 60 }, { 100, 50 }, fixed, twoBelow, {},
            { { "Name: a.pgm", 1, 14 }, { "Width: 100", 1, 28 }, { "Height: 50", 1, 42 },
                { "x 1  y 2: 3", 1, 56 }, { "mean 4", 105, 14 } },
            0 },
        // Keys in columns 48 pixels apart, four rows from 56 to 98.
        { { 400, 100 }, { 400, 100 }, fixed, {}, shortKeys,
            { { "Name: a.pgm", 1, 14 }, { "Width: 100", 1, 28 }, { "Height: 50", 1, 42 },
                { "key1", 1, 56 }, { "key2", 1, 70 }, { "key3", 1, 84 }, { "key4", 1, 98 },
                { "key5", 49, 56 }, { "key6", 49, 70 } },
            0 },
        // One row and one column, cut at the right: the rest left.
        { { 100, 60 }, { 100, 60 }, fixed, {}, longKeys,
            { { "Name: a.pgm", 1, 14 }, { "Width: 100", 1, 28 }, { "Height: 50", 1, 42 },
                { "Escape          quit", 1, 56 } },
            10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window.width) + " x " + std::to_string(c.window.height) +
            " over " + std::to_string(c.shown.width) + " x " + std::to_string(c.shown.height) +
            (c.layout == spread ? " spread" : " 1:1"));
        viewer::OverlayText text;
        for (int k = 0; k < 3; ++k)
            text.info.push_back(viewer::infoLine(k, "a.pgm", 100, 50));
        text.below = c.below;
        text.keys = c.keys;
        const viewer::LinePlaces got = viewer::placeLines(c.window, c.shown, c.layout, text);
        ASSERT_EQ(got.lines.size(), c.places.size());
        for (size_t i = 0; i < got.lines.size(); ++i) {
            EXPECT_EQ(got.lines[i].text, c.places[i].text);
            EXPECT_DOUBLE_EQ(got.lines[i].right, c.places[i].right) << got.lines[i].text;
            EXPECT_DOUBLE_EQ(got.lines[i].down, c.places[i].down) << got.lines[i].text;
            EXPECT_LE(got.lines[i].down, c.window.height);
        }
        EXPECT_EQ(got.keysLeft.size(), c.keysLeft);
    }
    EXPECT_EQ(viewer::textWidth("Name: \xe9t\xe9"), 8 * 7);
    // The fourth line: the pointer's part, then what is on, two spaces apart.
    EXPECT_EQ(viewer::fourthLine("x 1  y 2: 3", { "stretch min-max", "", "zoom 2" }),
        "x 1  y 2: 3  stretch min-max  zoom 2");
    EXPECT_EQ(viewer::fourthLine("", { "", "zoom 1/4", "watching" }), "zoom 1/4  watching");
    EXPECT_EQ(viewer::fourthLine("", { "" }), "");
    EXPECT_EQ(viewer::pointerLine(205, 3, 65535), "x 205  y 3: 65535");

    const viewer::Size empty = viewer::extent("empty.pgm", 0, 7);
    EXPECT_EQ(empty.width, 8 * 15 + 2); // "Name: empty.pgm"
    EXPECT_EQ(empty.height, 46);
    EXPECT_EQ(viewer::frameTrace(20, 10, 3, 4, { { "Name: b", 1, 14 }, { "Width: 20", 1, 28 } }),
        "frame\t20x10+3+4\tName: b\tWidth: 20");
}

// Every key of the table does its one thing; other keys that give no
// character do nothing.
TEST(ViewerCommands, KeyTableGivesEachKeyItsCommand)
{
    const struct {
        int key;
        Command command;
        Move move;
        int modifiers = 0;
    } cases[] = {
        { GLUT_KEY_UP, Command::ZoomIn, Move::Home, GLUT_ACTIVE_CTRL },
        { GLUT_KEY_DOWN, Command::ZoomOut, Move::Home, GLUT_ACTIVE_CTRL | GLUT_ACTIVE_SHIFT },
        { GLUT_KEY_LEFT, Command::Pan, Move::Left, GLUT_ACTIVE_CTRL },
        { GLUT_KEY_UP, Command::Pan, Move::Up, GLUT_ACTIVE_SHIFT },
        { GLUT_KEY_LEFT, Command::Pan, Move::Left },
        { GLUT_KEY_RIGHT, Command::Pan, Move::Right },
        { GLUT_KEY_UP, Command::Pan, Move::Up },
        { GLUT_KEY_DOWN, Command::Pan, Move::Down },
        { GLUT_KEY_PAGE_UP, Command::Pan, Move::PageUp },
        { GLUT_KEY_PAGE_DOWN, Command::Pan, Move::PageDown },
        { GLUT_KEY_HOME, Command::Pan, Move::Home },
        { GLUT_KEY_END, Command::Pan, Move::End },
        { GLUT_KEY_F1, Command::Help, Move::Home },
        { GLUT_KEY_F2, Command::Stretch, Move::Home },
        { GLUT_KEY_F3, Command::Fit, Move::Home },
        { GLUT_KEY_F5, Command::Reload, Move::Home },
        { GLUT_KEY_F6, Command::Watch, Move::Home },
        { GLUT_KEY_F11, Command::FullScreen, Move::Home },
        { GLUT_KEY_F4, Command::None, Move::Home },
        { GLUT_KEY_INSERT, Command::None, Move::Home },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const viewer::Action action = viewer::actionForKey(c.key, c.modifiers);
        EXPECT_EQ(action.command, c.command);
        if (c.command == Command::Pan) {
            EXPECT_EQ(action.move, c.move);
        }
    }
    // The wheel zooms; no other button is a command.
    EXPECT_EQ(viewer::actionForButton(3).command, Command::ZoomIn);
    EXPECT_EQ(viewer::actionForButton(4).command, Command::ZoomOut);
    EXPECT_EQ(viewer::actionForButton(GLUT_LEFT_BUTTON).command, Command::None);
    EXPECT_EQ(viewer::actionForButton(GLUT_RIGHT_BUTTON).command, Command::None);
}

} // namespace
