// The reference model of reading a PGM file, kept with the rest of the test
// support.
#include "support/Reference.h"
