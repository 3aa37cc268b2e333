// The pixels the viewer draws at zoom-out 1/n: the display buffer reduced by
// n. Part of the viewer, not of the image library.
//
// Each reduced pixel is the mean of the block of n x n pixels it covers; the
// blocks at the right and bottom edges cover what is left there (partial
// blocks). The mean is exact and rounds halves up: (2 x sum + count) /
// (2 x count) in integer arithmetic, with sums in 64 bits where a block can
// pass 32 (a block as large as the image sums up to 255 x (2^31 - 1)).
#ifndef PGMVIEW_VIEWERREDUCE_H
#define PGMVIEW_VIEWERREDUCE_H

#include <cstdint>

namespace viewer {

// The threads reduce uses unless told: what viewer::passThreads gives for
// the image's pixels (one per 512 KiB of them, none under 1 MiB, at most 8
// and at most the processor count), and at most one per reduced row.
int reduceThreads(int width, int height, int n);

// Reduces the width x height pixels (a byte each, row-major, rows back to
// back) by n (at least 1) into reduced, which holds ceil(width / n) x
// ceil(height / n) bytes (viewer::shownSide gives the sides). The reduced
// rows are split among threads threads (reduceThreads when 0 or less) by
// viewer::splitWork; should a thread fail to start, the calling thread
// reduces its rows.
// Allocates no pixel buffer: each thread's column sums (at most 32 KiB) live
// on its stack.
void reduce(const unsigned char* pixels, int width, int height, int n, unsigned char* reduced,
    int threads = 0);

// The flags of the same blocks from the stored samples (a byte each, a
// BlockFlag of ViewerColour.h, into flags of the reduced size): Hole where
// more than half of a block's samples are 0, Saturated where more than half
// equal white, None elsewhere (a rule of this project: a flagged area keeps
// its shape at every zoom-out, and holes scattered thinner than one in two
// go into the mean as they do in grey). Split as reduce splits its rows;
// each thread counts into 32 KiB of column counts on its stack.
template <class Sample>
void reduceFlags(const Sample* samples, int width, int height, int n, int white,
    unsigned char* flags, int threads = 0);

extern template void reduceFlags(const unsigned char*, int, int, int, int, unsigned char*, int);
extern template void reduceFlags(const uint16_t*, int, int, int, int, unsigned char*, int);

} // namespace viewer

#endif
