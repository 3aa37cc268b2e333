// pgmconv as the tests build it (pgmconv_passes): before each pass over IN
// it writes the pass's number (one byte) to the socket named by
// PGMCONV_PASSES_FD and waits for a byte back, so that a test can change IN
// between the passes, at a point it knows. Without the variable, or once
// the test has closed its end, it goes on as pgmconv does.
#include "ConvPasses.h"

#include <cstdlib>

#include <unistd.h>

namespace passes {

void reached(int pass)
{
    const char* fd = std::getenv("PGMCONV_PASSES_FD");
    if (!fd)
        return;
    const int socket = std::atoi(fd);
    const char said = static_cast<char>('0' + pass);
    char answer;
    if (::write(socket, &said, 1) == 1)
        (void)!::read(socket, &answer, 1);
}

} // namespace passes
