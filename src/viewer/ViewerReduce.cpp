#include "viewer/ViewerReduce.h"

#include "viewer/ViewerColour.h"
#include "viewer/ViewerThreads.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace viewer {

namespace {

// Blocks up to this side are summed through column sums of 16 bits (255 x
// 256 fits), a strip of at most stripColumns columns at a time; wider ones
// row by row straight into 64 bits.
constexpr int columnSumSide = 256;
constexpr int stripColumns = 16384; // 32 KiB of column sums

// floor(x / d) for 1 <= d <= 2^16 and x < 256 x d, by one multiplication:
// with 2^shift >= 256 x d^2 and factor = ceil(2^shift / d), x x factor /
// 2^shift exceeds x / d by less than 1 / d, which cannot reach the next
// integer.
class Divider {
public:
    explicit Divider(uint32_t d)
    {
        int bits = 0;
        while ((uint64_t(1) << bits) < d)
            ++bits;
        shift_ = 8 + 2 * bits;
        factor_ = ((uint64_t(1) << shift_) + d - 1) / d;
    }
    uint32_t operator()(uint32_t x) const { return uint32_t((x * factor_) >> shift_); }

private:
    uint64_t factor_;
    int shift_;
};

// The rounded mean of a block: (2 x sum + count) / (2 x count).
unsigned char mean(uint64_t sum, uint64_t count)
{
    return static_cast<unsigned char>((2 * sum + count) / (2 * count));
}

struct Job {
    const unsigned char* pixels;
    size_t width;
    int height;
    int n;
    unsigned char* reduced;
    int reducedWidth;
};

// The means of the full blocks of a strip from its column sums, n columns
// each: (2 x sum + count) / (2 x count) is floor((sum + count / 2) / count)
// for every count, odd ones too. N is n where it is known when compiled, 0
// where not.
// Divide is a Divider or a Shift, for counts that are powers of two.
template <int N, class Divide>
void fullMeans(const uint16_t* sums, int blocks, int n, uint32_t count, const Divide& divide,
    unsigned char* out)
{
    const int side = N ? N : n;
    const uint32_t half = count / 2;
    for (int b = 0; b < blocks; ++b) {
        uint32_t sum = 0;
        for (int j = 0; j < side; ++j)
            sum += sums[b * side + j];
        out[b] = static_cast<unsigned char>(divide(sum + half));
    }
}

struct Shift {
    int bits;
    uint32_t operator()(uint32_t x) const { return x >> bits; }
};

template <int N>
void fullMeans(const uint16_t* sums, int blocks, int n, uint32_t count, unsigned char* out)
{
    if ((count & (count - 1)) != 0) {
        fullMeans<N>(sums, blocks, n, count, Divider(count), out);
        return;
    }
    int bits = 0;
    while ((uint32_t(1) << bits) < count)
        ++bits;
    fullMeans<N>(sums, blocks, n, count, Shift{ bits }, out);
}

// One reduced row of blocks up to columnSumSide wide, rows pixel rows tall,
// from its top row top.
void smallBlocks(const Job& job, const unsigned char* top, int rows, unsigned char* out)
{
    const int n = job.n;
    const size_t width = job.width;
    const int blocksPerStrip = stripColumns / n;
    const int fullBlocks = int(width / size_t(n));
    const uint32_t fullCount = uint32_t(rows) * uint32_t(n);
    uint16_t sums[stripColumns];
    for (int first = 0; first < job.reducedWidth; first += blocksPerStrip) {
        const int end = std::min(job.reducedWidth, first + blocksPerStrip);
        const size_t x0 = size_t(first) * size_t(n);
        const size_t columns = std::min(width, size_t(end) * size_t(n)) - x0;
        // Two rows at a time: the loads of two rows in one loop keep more
        // of them on their way from memory.
        const unsigned char* row = top + x0;
        int r = 0;
        if (rows >= 2) {
            for (size_t i = 0; i < columns; ++i)
                sums[i] = uint16_t(row[i] + row[i + width]);
            r = 2;
        } else {
            for (size_t i = 0; i < columns; ++i)
                sums[i] = row[i];
            r = 1;
        }
        for (; r + 1 < rows; r += 2) {
            const unsigned char* upper = top + size_t(r) * width + x0;
            const unsigned char* lower = upper + width;
            for (size_t i = 0; i < columns; ++i)
                sums[i] = uint16_t(sums[i] + upper[i] + lower[i]);
        }
        if (r < rows) {
            const unsigned char* last = top + size_t(r) * width + x0;
            for (size_t i = 0; i < columns; ++i)
                sums[i] = uint16_t(sums[i] + last[i]);
        }
        const int full = std::min(end, fullBlocks) - first;
        switch (n) {
        case 2:
            fullMeans<2>(sums, full, n, fullCount, out + first);
            break;
        case 3:
            fullMeans<3>(sums, full, n, fullCount, out + first);
            break;
        case 4:
            fullMeans<4>(sums, full, n, fullCount, out + first);
            break;
        case 8:
            fullMeans<8>(sums, full, n, fullCount, out + first);
            break;
        default:
            fullMeans<0>(sums, full, n, fullCount, out + first);
            break;
        }
        if (first + full < end) {
            // The partial block at the right edge.
            const size_t from = size_t(full) * size_t(n);
            uint64_t sum = 0;
            for (size_t i = from; i < columns; ++i)
                sum += sums[i];
            out[end - 1] = mean(sum, uint64_t(rows) * (columns - from));
        }
    }
}

// The sum of count bytes, in pieces small enough for 32-bit sums.
uint64_t byteSum(const unsigned char* bytes, size_t count)
{
    constexpr size_t piece = size_t(1) << 24; // 255 x 2^24 < 2^32
    uint64_t total = 0;
    for (size_t start = 0; start < count; start += piece) {
        const size_t end = std::min(count, start + piece);
        uint32_t sum = 0;
        for (size_t i = start; i < end; ++i)
            sum += bytes[i];
        total += sum;
    }
    return total;
}

// One reduced row of blocks wider than columnSumSide.
void largeBlocks(const Job& job, const unsigned char* top, int rows, unsigned char* out)
{
    const size_t n = size_t(job.n);
    for (int b = 0; b < job.reducedWidth; ++b) {
        const size_t x0 = size_t(b) * n;
        const size_t columns = std::min(n, job.width - x0);
        uint64_t sum = 0;
        for (int r = 0; r < rows; ++r)
            sum += byteSum(top + size_t(r) * job.width + x0, columns);
        out[b] = mean(sum, uint64_t(rows) * columns);
    }
}

void reduceRows(const Job& job, int first, int end)
{
    for (int y = first; y < end; ++y) {
        const long long y0 = static_cast<long long>(y) * job.n;
        const int rows = int(std::min<long long>(job.n, job.height - y0));
        const unsigned char* top = job.pixels + size_t(y0) * job.width;
        unsigned char* out = job.reduced + size_t(y) * size_t(job.reducedWidth);
        if (job.n <= columnSumSide)
            smallBlocks(job, top, rows, out);
        else
            largeBlocks(job, top, rows, out);
    }
}

int reducedSide(int side, int n) { return int((static_cast<long long>(side) + n - 1) / n); }

} // namespace

int reduceThreads(int width, int height, int n)
{
    const unsigned byPixels = passThreads(size_t(std::max(0, width)) * size_t(std::max(0, height)));
    return std::min(int(byPixels), std::max(1, reducedSide(height, n)));
}

void reduce(
    const unsigned char* pixels, int width, int height, int n, unsigned char* reduced, int threads)
{
    if (width <= 0 || height <= 0 || n < 1)
        return;
    const Job job{ pixels, size_t(width), height, n, reduced, reducedSide(width, n) };
    const int rows = reducedSide(height, n);
    if (threads <= 0)
        threads = reduceThreads(width, height, n);
    threads = std::min(threads, rows);
    // Each part a band of whole reduced rows.
    splitWork(size_t(rows), unsigned(threads), 1,
        [&job](size_t begin, size_t end, unsigned) { reduceRows(job, int(begin), int(end)); });
}

namespace {

// Blocks up to this side are flagged through column counts of 16 bits, a
// strip of at most this many columns at a time; wider ones block by block.
constexpr int flagStrip = 8192; // 32 KiB of counts

BlockFlag flagOf(uint64_t holes, uint64_t tops, uint64_t count)
{
    return 2 * holes > count ? BlockFlag::Hole
        : 2 * tops > count   ? BlockFlag::Saturated
                             : BlockFlag::None;
}

// One reduced row of flags from a band of rows pixel rows, its top row top.
template <class Sample>
void flagRow(const Sample* top, size_t width, int rows, int n, Sample white, unsigned char* out)
{
    const int reducedWidth = reducedSide(int(width), n);
    if (n > flagStrip) {
        for (int b = 0; b < reducedWidth; ++b) {
            const size_t x0 = size_t(b) * size_t(n), x1 = std::min(width, x0 + size_t(n));
            uint64_t holes = 0, tops = 0;
            for (int r = 0; r < rows; ++r) {
                const Sample* row = top + size_t(r) * width;
                for (size_t x = x0; x < x1; ++x) {
                    holes += row[x] == 0;
                    tops += row[x] == white;
                }
            }
            out[b] = static_cast<unsigned char>(flagOf(holes, tops, uint64_t(rows) * (x1 - x0)));
        }
        return;
    }
    const int blocksPerStrip = flagStrip / n;
    uint16_t holes[flagStrip], tops[flagStrip];
    for (int first = 0; first < reducedWidth; first += blocksPerStrip) {
        const int end = std::min(reducedWidth, first + blocksPerStrip);
        const size_t x0 = size_t(first) * size_t(n);
        const size_t columns = std::min(width, size_t(end) * size_t(n)) - x0;
        std::fill(holes, holes + columns, uint16_t(0));
        std::fill(tops, tops + columns, uint16_t(0));
        for (int r = 0; r < rows; ++r) {
            const Sample* row = top + size_t(r) * width + x0;
            for (size_t i = 0; i < columns; ++i) {
                holes[i] = uint16_t(holes[i] + (row[i] == 0));
                tops[i] = uint16_t(tops[i] + (row[i] == white));
            }
        }
        for (int b = first; b < end; ++b) {
            const size_t from = size_t(b - first) * size_t(n);
            const size_t to = std::min(columns, from + size_t(n));
            uint64_t h = 0, t = 0;
            for (size_t i = from; i < to; ++i) {
                h += holes[i];
                t += tops[i];
            }
            out[b] = static_cast<unsigned char>(flagOf(h, t, uint64_t(rows) * (to - from)));
        }
    }
}

} // namespace

template <class Sample>
void reduceFlags(const Sample* samples, int width, int height, int n, int white,
    unsigned char* flags, int threads)
{
    if (width <= 0 || height <= 0 || n < 1)
        return;
    const int reducedWidth = reducedSide(width, n), rows = reducedSide(height, n);
    if (threads <= 0)
        threads = reduceThreads(width, height, n);
    threads = std::min(threads, rows);
    const Sample top = static_cast<Sample>(white);
    splitWork(size_t(rows), unsigned(threads), 1, [&](size_t begin, size_t end, unsigned) {
        for (size_t y = begin; y < end; ++y) {
            const long long y0 = static_cast<long long>(y) * n;
            const int band = int(std::min<long long>(n, height - y0));
            flagRow(samples + size_t(y0) * size_t(width), size_t(width), band, n, top,
                flags + y * size_t(reducedWidth));
        }
    });
}

template void reduceFlags(const unsigned char*, int, int, int, int, unsigned char*, int);
template void reduceFlags(const uint16_t*, int, int, int, int, unsigned char*, int);

} // namespace viewer
