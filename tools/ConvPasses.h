// Where pgmconv's conversion in blocks stands between its reads of IN: each
// pass opens IN again, and the file may change in between. pgmconv itself
// does nothing there (ConvPasses.cpp); the tests build it with a version
// that lets them change IN at each of these points.
#ifndef PGMVIEW_CONVPASSES_H
#define PGMVIEW_CONVPASSES_H

namespace passes {

// The passes over IN after its header was read, in order.
enum Pass {
    survey = 1, // the pass that learns what the whole raster decides
    save = 2, // the pass that takes the samples to the output
};

// Called just before the pass opens IN.
void reached(int pass);

} // namespace passes

#endif
