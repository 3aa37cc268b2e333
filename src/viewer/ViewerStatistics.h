// The figures the viewer gives of a part of an image: the statistics of a
// rectangle of stored samples (the region a right-button drag marks) and the
// mean of the block a pixel shows at zoom-out. Part of the viewer, not of the
// image library; it needs no window.
//
// Rules of this project: every figure is of the stored samples, raw. The
// sums are exact integers; the mean is the sum over the count and the
// standard deviation the population one, sqrt(n x sum of squares - sum^2) /
// n, each rounded to one decimal, halves up, in integer arithmetic (the
// square root as the largest integer whose square does not pass the value).
// The second figures leave out the samples 0 (holes) and the maximum value
// (saturation; 255 where the maximum value is 0 or below, as the robust
// stretch has it), and say how many of each there were.
#ifndef PGMVIEW_VIEWERSTATISTICS_H
#define PGMVIEW_VIEWERSTATISTICS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace viewer {

// A rectangle of image pixels: its top-left pixel and its size.
struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

// The rectangle whose opposite corners are image pixels (x0, y0) and (x1,
// y1), both in it, in either order.
Rectangle spanned(int x0, int y0, int x1, int y1);

// The figures of samples counted by value: how many, the smallest and the
// largest, and the mean and standard deviation in tenths, rounded.
struct Statistics {
    uint64_t count = 0;
    int min = 0, max = 0;
    uint64_t meanTenths = 0;
    uint64_t stdTenths = 0;
};

// The region a drag with the right button marks, in image pixels: the shown
// pixels where the drag started and where the pointer is (the rectangle
// covers every image pixel of both and of all between), and once the button
// is released the rectangle and its two lines of figures.
struct Region {
    // The right button is down; moved: the pointer has left the window pixel
    // it was pressed on, so that a release marks a rectangle, not a click.
    bool pressed = false, moved = false;
    int pressX = 0, pressY = 0;
    // The rectangle drawn, while dragging and after; none when not shown.
    bool shown = false;
    Rectangle rectangle;
    // The figures, once the drag has ended (regionLines).
    std::vector<std::string> lines;
};

// The statistics of the values counts counts (counts[v] samples of value v),
// leaving out the values from which `left` is true. Exact for any count that
// a buffer can hold.
Statistics statistics(const std::vector<uint64_t>& counts, const std::vector<bool>& left = {});

// The count of each value in the rectangle of a width-pixel-wide image
// (rows back to back), values entries (256 or 65536): the rows split over
// up to 8 threads by viewer::passThreads and viewer::splitWork, each
// counting into counts of its own.
template <class Sample>
std::vector<uint64_t> regionCounts(const Sample* samples, int width, const Rectangle& region);

// The same counts from a histogram of the whole image, as the shades keep it.
std::vector<uint64_t> widened(const std::vector<uint32_t>& counts);

// The counts of values low..high (low <= high, within counts) gathered into
// bins bins of equal shares: bin b holds the values from low + b x n / bins
// up to low + (b + 1) x n / bins (n = high - low + 1), so each value lands in
// one bin; at most n bins.
std::vector<uint64_t> binned(const std::vector<uint32_t>& counts, int low, int high, int bins);

// "1484.9": tenths written with one decimal.
std::string tenthsText(uint64_t tenths);

// The two lines of a region's figures, over its counts, for an image of the
// given maximum value:
//   "region X,Y WxH: N samples  mean M  std S  min A  max B"
//   "without 0 and W: N samples (H of 0, T of W)  mean M  std S  min A  max B"
// with only the count and what was left out when no sample remains.
std::vector<std::string> regionLines(
    const Rectangle& region, const std::vector<uint64_t>& counts, int maxValue);

// The pointer's part of the fourth line at zoom-out, over the block of
// samples a pixel shows: "x 80-83  y 64-67: mean 1484.9" (a side of one
// pixel as a single number).
template <class Sample>
std::string blockLine(const Sample* samples, int width, const Rectangle& block);

extern template std::vector<uint64_t> regionCounts(const unsigned char*, int, const Rectangle&);
extern template std::vector<uint64_t> regionCounts(const uint16_t*, int, const Rectangle&);
extern template std::string blockLine(const unsigned char*, int, const Rectangle&);
extern template std::string blockLine(const uint16_t*, int, const Rectangle&);

} // namespace viewer

#endif
