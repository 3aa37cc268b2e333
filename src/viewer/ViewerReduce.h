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

} // namespace viewer

#endif
