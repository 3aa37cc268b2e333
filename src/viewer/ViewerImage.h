// The image the viewer shows: which record holds it, the 8-bit pixels it is
// drawn from, and how it is read at start-up and again on F5 and for the
// watch. Part of the viewer, not of the image library; it needs no window.
// The viewer changes it only through ViewerShown.h, which keeps what is made
// from it up to date.
#ifndef PGMVIEW_VIEWERIMAGE_H
#define PGMVIEW_VIEWERIMAGE_H

#include "Pgm.h"
#include "viewer/ViewerShades.h"
#include "viewer/ViewerStatistics.h"

#include <cstddef>
#include <string>

#include <pthread.h>

namespace viewer {

// The memory that can be had now without swapping, in bytes: MemAvailable of
// /proc/meminfo; -1 when it cannot be told.
long long memoryAvailable();
using MemoryGauge = long long (*)();

// One image in one of two records: the 8-bit record for a maximum value up
// to 255, the 16-bit one above (the library says which). Everything else
// asks this class, never the records' maximum value.
class ShownImage {
    // Calls f with the record that holds the image.
    template <class F> auto visit(F f) const { return inWide_ ? f(wide_) : f(narrow_); }

public:
    // The image lives in the given records, which stay the caller's.
    ShownImage(Image::Pgm& narrow, Image::Pgm16& wide) : narrow_(narrow), wide_(wide) { }
    ~ShownImage() { waitForFilling(); }
    ShownImage(const ShownImage&) = delete;
    ShownImage& operator=(const ShownImage&) = delete;

    // Start-up: reads the named file (a stream too) into the records, with
    // its pixels prepared; they are ready to draw once filled (startFilling
    // and waitForFilling). False with why ("cannot read image: REASON") when
    // the file does not read.
    bool read(const char* name, std::string& why);

    // F5: reads the named file again into records of its own, which take
    // the place of the shown ones only when that read succeeds; otherwise the
    // image shown stays and why says why. A name that is a stream at that
    // moment is not read (a stream gives its bytes only once), and nothing
    // waits on it: it is opened without blocking and asked first. The records
    // of its own are spares, and the shown ones become the spares after a
    // reload: an image of the same size is read into the buffers of the one
    // before last, and its pixels into that one's display buffer, so that a
    // reload needs no fresh memory (what a failed reload leaves in them is
    // of no account) while the spares are kept (setMemoryGauge, releaseSpare:
    // not for good). An image of the same width and height is shown under
    // sameSize (the mapping of the image shown, for F5's kept view), made
    // from its own samples; one of another size under its opening mapping
    // (openingMapping: robust for a wide image).
    bool reload(const char* name, std::string& why, Mapping sameSize = Mapping::MaxValue);

    // What the read of the image shown has to say about its file besides
    // the image: the bytes of a "P5" file between the header and the raster
    // that are not part of it (Image::RasterPlace::notice), to follow the
    // file's name; empty when there is nothing to say. Set by read and by a
    // reload that succeeds.
    const std::string& notice() const { return notice_; }

    // Reloads into fresh records and a fresh display buffer each time, the
    // spares let go, as before spares were kept: for comparisons only.
    void setFreshReloads(bool fresh) { freshReloads_ = fresh; }

    // The spares pay only while reloads follow each other (the viewer keeps
    // them for a while after F5 and while F6 watches, ViewerShown.h), and
    // never at any cost: after every reload, one that succeeds or not, they
    // are released when they take more than a quarter of the memory that
    // the gauge says is available at that moment. A reload without spares
    // reads into fresh memory, which the shown image takes over on success;
    // on failure it is what the spares hold, under the same rule. The gauge
    // is memoryAvailable unless replaced (the tests' own); null keeps the
    // spares whatever their size.
    void setMemoryGauge(MemoryGauge gauge) { gauge_ = gauge; }
    // The bytes the spares hold: their records' buffers and display buffer.
    size_t spareBytes() const;
    // Lets the spares go, their buffers back to the system; whether they
    // held any.
    bool releaseSpare();

    int width() const
    {
        return visit([](const auto& r) { return r.getWidth(); });
    }
    int height() const
    {
        return visit([](const auto& r) { return r.getHeight(); });
    }
    int maxValue() const
    {
        return visit([](const auto& r) { return r.getMaxValue(); });
    }
    // The sample that saturates: the maximum value, 255 where it is 0 or
    // below (the 8-bit record keeps such headers and shows the bytes).
    int saturation() const { return maxValue() > 0 ? maxValue() : 255; }
    // The samples that show as black..white now: the stretch in force, or
    // under the maximum-value rule 0 up to saturation().
    Range shownRange() const
    {
        return shades_.inForce() == Mapping::MaxValue ? Range{ 0, saturation() }
                                                      : shades_.stretched();
    }
    // The stored sample at image pixel (x, y), within the image.
    int sample(int x, int y) const;
    // The count of each stored value in a rectangle within the image (256 or
    // 65536 of them); for the whole image, the shades' histogram when it
    // has been made.
    std::vector<uint64_t> counts(const Rectangle& region) const;
    // The pointer's part of the fourth line at zoom-out: the block, within
    // the image, and the mean of its stored samples (viewer::blockLine).
    std::string blockLine(const Rectangle& block) const;
    // The pixels to draw, a byte each, rows from the top: the 8-bit record's
    // own buffer or the shades' display buffer.
    const unsigned char* pixels() const { return pixels_; }

    // Changes whenever the pixels do (a new image, another mapping), so that
    // what is made from them knows when to be made again.
    unsigned version() const { return version_; }
    // Changes with every new image (start-up, F5, the watch), not with the
    // mapping: for what is made from the stored samples alone.
    unsigned imageNumber() const { return image_; }

    // The mapping chosen (F2's cycle); the shades tell which rule is in force
    // after its fallbacks, and the ranges.
    Mapping mapping() const { return mapping_; }
    const Shades& shades() const { return shades_; }
    // Shows the samples under the mapping; false, with nothing changed, when
    // the display buffer cannot be had.
    bool setMapping(Mapping mapping);
    // Shows the samples stretched over window (window/level), as setMapping
    // does; the mapping before it is kept, for F2 to go on from.
    bool setWindow(const Range& window);
    // The mapping F2 gives next: the next in its cycle, from the mapping
    // before the window while window/level holds.
    Mapping nextInCycle() const
    {
        return nextMapping(mapping_ == Mapping::Window ? beforeWindow_ : mapping_);
    }
    // Calls f with the record's samples (const unsigned char* or const
    // uint16_t*).
    template <class F> void visitSamples(F f) const
    {
        visit([&](const auto& record) { f(record.getData()); });
    }
    // The image's histogram (a count per value): the shades' once a stretch
    // has made it, else made once for this image.
    const std::vector<uint32_t>& histogramCounts() const;
    // The largest sample the image's record holds: 255 or 65535.
    int top() const { return inWide_ ? 65535 : 255; }

    // Start-up: the pixels are filled on a thread of their own while the
    // caller goes on, and are ready once waitForFilling has returned (an exit
    // handler waits too, should the process end first).
    void startFilling();
    void waitForFilling();

private:
    // The spares released when the gauge finds them too large.
    void keepSpareWithinMemory();

    Image::Pgm& narrow_;
    Image::Pgm16& wide_;
    bool inWide_ = false;
    Shades shades_;
    // The records and shades a reload reads into: the image before the
    // shown one, or nothing.
    Image::Pgm spareNarrow_;
    Image::Pgm16 spareWide_;
    Shades spareShades_;
    bool freshReloads_ = false;
    MemoryGauge gauge_ = memoryAvailable;
    std::string notice_;
    const unsigned char* pixels_ = nullptr;
    Mapping mapping_ = Mapping::MaxValue;
    Mapping beforeWindow_ = Mapping::MaxValue;
    // The histogram made for histogramCounts when the shades have none; the
    // version it was made for.
    mutable std::vector<uint32_t> ownCounts_;
    mutable unsigned ownCountsVersion_ = 0;
    // Counts every new image, apart from version_, which changes with the
    // mapping too.
    unsigned image_ = 0;
    unsigned version_ = 0;
    pthread_t filler_{};
    bool filling_ = false;
};

} // namespace viewer

#endif
