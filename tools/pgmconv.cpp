// pgmconv: converts a "P2" or "P5" file to "P5" (maximum value 255, samples
// unchanged). "-" as IN reads standard input, "-" as OUT writes standard
// output.
#include "Pgm.h"
#include "ToolSupport.h"

#include <cerrno>
#include <cstring>

namespace {

const tools::Help help = {
    "usage: pgmconv IN OUT\n",
    "Writes the PGM image IN to OUT as raw \"P5\"; \"-\" as IN reads standard\n"
    "input, \"-\" as OUT writes standard output. An existing OUT is replaced\n"
    "only by a complete new file.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status: 0 if the image was written, 1 if IN could not be read or OUT\n"
    "not written, 2 for a usage error.\n",
};

} // namespace

int main(int argc, char** argv)
{
    tools::start("pgmconv");
    const int first = tools::parseOptions(argc, argv, "", {}, help, [](int) {});
    if (argc - first != 2)
        return tools::usageError(help);
    const char* out = argv[first + 1];
    Image::Pgm image;
    if (!tools::readImage(tools::Input(argv[first]), image))
        return tools::finish(1);
    // Other readers refuse an image without pixels.
    if (image.getWidth() == 0 || image.getHeight() == 0) {
        tools::reportWriteFailure(tools::outputName(out), "width or height is 0");
        return tools::finish(1);
    }
    errno = 0;
    if (!Image::Pgm::save(!std::strcmp(out, "-") ? "/dev/stdout" : out, image.getWidth(),
            image.getHeight(), image.getData())) {
        const int error = errno;
        tools::reportWriteFailure(tools::outputName(out), error ? std::strerror(error) : nullptr);
        return tools::finish(1);
    }
    return tools::finish(0);
}
