// The grey levels the viewer shows an image's samples as, and the 8-bit
// pixels it draws them from. Part of the viewer, not of the image library.
//
// Three rules of this project map a sample to a level (0 black, 255 white):
// - the maximum-value rule: sample s shows as round(s x 255 / maxValue),
//   halves rounded up, and white above the maximum value; a maximum value of
//   0 or below leaves every sample as it stands;
// - min..max: the image's smallest..largest sample, low..high, shows as
//   black..white, round((s - low) x 255 / (high - low)); a flat image
//   (low = high) shows as under the maximum-value rule;
// - robust: as min..max, over lo..hi, the 0.5th and 99.5th percentiles of
//   the samples that are neither 0 nor the maximum value (the white of the
//   maximum-value rule: 255 where the maximum value is 0 or below), below lo
//   black and above hi white. The percentile p (in thousandths) of N counted
//   samples is the smallest v with 1000 x count(samples <= v) >= p x N. With
//   no sample counted, robust is min..max; with lo = hi, the maximum-value
//   rule.
// All are exact (integer arithmetic) and go through one lookup table of a
// level per sample value. The ranges come from one count of each sample
// value (the histogram), made once per image at the first mapping that
// needs it; that pass and the table pass are split over up to 8 threads for
// large images, by the rule of ViewerThreads.h.
#ifndef PGMVIEW_VIEWERSHADES_H
#define PGMVIEW_VIEWERSHADES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace viewer {

// How samples map to grey levels. Window is the stretch of a range the user
// chose (window/level, ViewerLevel.h), set by Shades::setWindow.
enum class Mapping { MaxValue, MinMax, Robust, Window };

// F2's cycle: MaxValue, MinMax, Robust, and back to MaxValue (Window, which
// is not in the cycle, goes on from the mapping before it: see ShownImage).
Mapping nextMapping(Mapping mapping);
// The mapping an image of count samples first shows under: robust for a
// wide image (maximum value above 255), whose samples the maximum-value rule
// may show nearly black, and the maximum-value rule for an 8-bit one or one
// without samples. F2 cycles on from it.
Mapping openingMapping(int maxValue, size_t count);
// What the viewer shows for a mapping in force: "stretch min-max", "stretch
// 0.5-99.5%", "window" (which the limits follow), or "" for the
// maximum-value rule.
const char* mappingLabel(Mapping mapping);

// The level of sample under the maximum-value rule.
int maxValueLevel(int sample, int maxValue);
// The level of sample under the stretch of low..high (low < high); 0 below
// low, 255 above high.
int stretchLevel(int sample, int low, int high);

// A range of samples, low..high: the smallest and the largest of an image,
// or the robust lo..hi.
struct Range {
    int low = 0;
    int high = 0;
};

// How many of count samples hold each value: 256 counts for unsigned char,
// 65536 for uint16_t. One pass, split over threads (viewer::passThreads
// when 0).
template <class Sample>
std::vector<uint32_t> histogram(const Sample* samples, size_t count, unsigned threads = 0);
// The smallest and largest value counted; 0 and 0 when none is.
Range countedRange(const std::vector<uint32_t>& counts);
// The robust range lo..hi of a histogram, from the values that are neither 0
// nor the maximum value's white; false (range untouched) when no value is
// counted.
bool robustRange(const std::vector<uint32_t>& counts, int maxValue, Range& range);

// The window that a window/level drag gives: from the window low..high
// (low < high) at its start, the pointer moved right by dx and down by dy
// window pixels. Right widens the window, left narrows it, by a factor of 2
// every 100 pixels; down moves its centre up (darker), up down, by the
// window's width at the start every 100 pixels; so a drag works alike on 8-
// and 16-bit samples. The window stays within 0..top and at least 1 wide.
Range draggedWindow(const Range& start, int dx, int dy, int top);

// The lookup table of a rule: a level for every value a Sample can hold (256
// for unsigned char, 65536 for uint16_t). range is the stretch's low..high;
// it is used only by MinMax and Robust (which differ only in where their
// range comes from), and a flat range gives the maximum-value rule.
template <class Sample>
std::vector<unsigned char> levelTable(int maxValue, Mapping mapping, const Range& range);

// out[i] = table[samples[i]] for count samples, split over threads
// (viewer::passThreads when 0).
template <class Sample>
void applyTable(const unsigned char* table, const Sample* samples, size_t count, unsigned char* out,
    unsigned threads = 0);

// The pixels the viewer draws for an image: the image's own 8-bit samples
// when the rule shows every sample as it stands (an 8-bit image with maximum
// value 255, or 0 and below), else one display buffer of a byte a sample,
// made through the rule's lookup table. The image's histogram is kept until
// the next image, the buffer until an image of another sample count.
class Shades {
public:
    // The count pixels to draw for samples under the mapping; valid until
    // the next call or forget(). A display buffer of the same count is
    // filled again in place; one of another count is released before its
    // successor is asked for. Null when the display buffer cannot be
    // allocated; what was made before for the same count is kept then. The
    // histogram is made at the first stretch of an image and kept.
    template <class Sample>
    const unsigned char* make(const Sample* samples, size_t count, int maxValue, Mapping mapping)
    {
        const unsigned char* pixels = prepare(samples, count, maxValue, mapping);
        if (pixels)
            fill();
        return pixels;
    }
    // make in two halves, so that the display buffer can be filled on
    // another thread while the caller goes on: prepare makes the table and
    // the buffer and returns the pixels (or null, as make does), which are
    // ready to draw once fill() has returned. The samples must stay until
    // then.
    template <class Sample>
    const unsigned char* prepare(
        const Sample* samples, size_t count, int maxValue, Mapping mapping);
    // Fills the prepared display buffer; it uses nothing but what prepare
    // left, so it may run on any thread (one at a time, with no prepare
    // between). It starts threads of its own for a large image.
    void fill();
    // Whether fill() has a buffer to fill.
    bool unfilled() const { return samples_ != nullptr; }
    // The bytes of the display buffer held, 0 when there is none.
    size_t bufferBytes() const { return buffer_ ? bufferCount_ : 0; }
    // A new image follows: the buffer is released and the histogram
    // forgotten.
    void forget();
    // The same, but the display buffer is kept for a new image of its
    // count, which is then drawn without fresh memory.
    void forgetImage();

    // The mapping of the last prepare as it stands: Robust with no counted
    // sample is MinMax, a stretch over a flat range is MaxValue.
    Mapping inForce() const { return inForce_; }
    // The range that the stretch in force uses (min..max or lo..hi); the
    // image's min..max and robust lo..hi once its histogram exists (0 and 0
    // before, and lo..hi 0 and 0 when no sample is counted).
    Range stretched() const
    {
        return inForce_ == Mapping::Robust ? robust_
            : inForce_ == Mapping::Window  ? window_
                                           : range_;
    }
    Range range() const { return range_; }
    Range robust() const { return robust_; }
    // The range of Mapping::Window (low < high), which the next prepare
    // under it uses.
    void setWindow(const Range& window) { window_ = window; }
    Range window() const { return window_; }
    // The image's histogram, once a stretch has made it; empty before.
    const std::vector<uint32_t>& counts() const { return counts_; }
    // At most this many threads for each pass (1: all on the caller's).
    void setMaxThreads(unsigned threads) { maxThreads_ = threads ? threads : 1; }

private:
    std::unique_ptr<unsigned char[]> buffer_;
    size_t bufferCount_ = 0; // the display buffer's size, when there is one
    std::vector<unsigned char> table_;
    // The image's histogram, empty until a stretch needs it.
    std::vector<uint32_t> counts_;
    // What fill() maps: count_ samples of one byte, or two when wide_; null
    // when there is nothing to fill.
    const void* samples_ = nullptr;
    size_t count_ = 0;
    bool wide_ = false;
    unsigned maxThreads_ = 8;
    Mapping inForce_ = Mapping::MaxValue;
    Range range_;
    Range robust_;
    Range window_{ 0, 255 };
};

extern template std::vector<uint32_t> histogram(const unsigned char*, size_t, unsigned);
extern template std::vector<uint32_t> histogram(const uint16_t*, size_t, unsigned);
extern template std::vector<unsigned char> levelTable<unsigned char>(int, Mapping, const Range&);
extern template std::vector<unsigned char> levelTable<uint16_t>(int, Mapping, const Range&);
extern template void applyTable(
    const unsigned char*, const unsigned char*, size_t, unsigned char*, unsigned);
extern template void applyTable(
    const unsigned char*, const uint16_t*, size_t, unsigned char*, unsigned);
extern template const unsigned char* Shades::prepare(const unsigned char*, size_t, int, Mapping);
extern template const unsigned char* Shades::prepare(const uint16_t*, size_t, int, Mapping);

} // namespace viewer

#endif
