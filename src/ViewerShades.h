// The grey levels the viewer shows an image's samples as, and the 8-bit
// pixels it draws them from. Part of the viewer, not of the image library.
//
// Two rules of this project map a sample to a level (0 black, 255 white):
// - the maximum-value rule: sample s shows as round(s x 255 / maxValue),
//   halves rounded up, and white above the maximum value; a maximum value of
//   0 or below leaves every sample as it stands;
// - the stretch: the image's smallest..largest sample, low..high, shows as
//   black..white, round((s - low) x 255 / (high - low)); a flat image
//   (low = high) shows as under the maximum-value rule.
// Both are exact (integer arithmetic) and go through one lookup table of a
// level per sample value.
#ifndef PGMVIEW_VIEWERSHADES_H
#define PGMVIEW_VIEWERSHADES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace viewer {

// The level of sample under the maximum-value rule.
int maxValueLevel(int sample, int maxValue);
// The level of sample under the stretch of low..high (low < high); 0 below
// low, 255 above high.
int stretchLevel(int sample, int low, int high);

// The smallest and the largest sample of an image; 0 and 0 for no samples.
struct Range {
    int low = 0;
    int high = 0;
};
template <class Sample> Range sampleRange(const Sample* samples, size_t count);

// The lookup table of a rule: a level for every value a Sample can hold (256
// for unsigned char, 65536 for uint16_t). range is the image's; it is used
// only by the stretch.
template <class Sample>
std::vector<unsigned char> levelTable(int maxValue, bool stretch, const Range& range);

// The pixels the viewer draws for an image: the image's own 8-bit samples
// when the rule shows every sample as it stands (an 8-bit image with maximum
// value 255, or 0 and below), else one display buffer of a byte a sample,
// made through the rule's lookup table. The buffer and the image's range are
// kept until the next image.
class Shades {
public:
    // The count pixels to draw for samples under the rule; valid until the
    // next call or forget(). Null when the display buffer cannot be
    // allocated; what was made before is kept then. The range is found at
    // the first stretch of an image and kept.
    template <class Sample>
    const unsigned char* make(const Sample* samples, size_t count, int maxValue, bool stretch)
    {
        const unsigned char* pixels = prepare(samples, count, maxValue, stretch);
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
    const unsigned char* prepare(const Sample* samples, size_t count, int maxValue, bool stretch);
    void fill();
    // Whether fill() has a buffer to fill.
    bool unfilled() const { return samples_ != nullptr; }
    // A new image follows: the buffer is released and the range forgotten.
    void forget();

private:
    std::unique_ptr<unsigned char[]> buffer_;
    std::vector<unsigned char> table_;
    // What fill() maps: count_ samples of one byte, or two when wide_; null
    // when there is nothing to fill.
    const void* samples_ = nullptr;
    size_t count_ = 0;
    bool wide_ = false;
    bool rangeKnown_ = false;
    Range range_;
};

extern template Range sampleRange(const unsigned char*, size_t);
extern template Range sampleRange(const uint16_t*, size_t);
extern template std::vector<unsigned char> levelTable<unsigned char>(int, bool, const Range&);
extern template std::vector<unsigned char> levelTable<uint16_t>(int, bool, const Range&);
extern template const unsigned char* Shades::prepare(const unsigned char*, size_t, int, bool);
extern template const unsigned char* Shades::prepare(const uint16_t*, size_t, int, bool);

} // namespace viewer

#endif
