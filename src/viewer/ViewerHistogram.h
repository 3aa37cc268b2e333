// F8's histogram of the stored samples over the image's lower part: one bar
// per bin (at most the window's width of bins over the smallest to largest
// sample that is neither 0 nor the maximum value, or over all samples where
// there are only those), counts on a log scale, the limits of the mapping shown
// marked (at the edge, when beyond the bins), the counts of 0 and of the maximum value written
// above it. It is drawn from the histogram F2's stretches make (ShownImage::histogramCounts), so a
// reload brings the new image's. Part of the viewer; it needs GLUT.
#ifndef PGMVIEW_VIEWERHISTOGRAM_H
#define PGMVIEW_VIEWERHISTOGRAM_H

namespace viewer {

struct Session;

// The histogram over the frame, while F8 has it on.
void drawHistogram(const Session& session);

} // namespace viewer

#endif
