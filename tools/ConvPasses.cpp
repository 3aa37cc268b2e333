// pgmconv's own passes: nothing happens between them.
#include "ConvPasses.h"

namespace passes {

void reached(int) { }

} // namespace passes
