// pgminfo: prints the report of each PGM, PBM or greyscale PAM file given,
// or one line per file.
#include "Pgm.h"
#include "ToolSupport.h"

#include <cstdio>

namespace {

const tools::Help help = {
    "usage: pgminfo FILE...\n"
    "       pgminfo -1 FILE...\n",
    "Prints width, height, maximum value and pixel buffer size of each PGM file,\n"
    "8-bit or of up to 16 bits a sample, and of each PBM or greyscale PAM file,\n"
    "with its format (\"Format: PBM raw\"). \"-\" as FILE reads standard input.\n"
    "With several files each report is headed by a line \"==> FILE <==\".\n"
    "\n"
    "  -1, --one-line  print one tab-separated line per file instead: name,\n"
    "                  encoding (P1, P2, P4, P5 or P7, a PAM's with its tuple\n"
    "                  type: P7:GRAYSCALE), width, height, maximum value\n"
    "  -h, --help      print this help and exit\n"
    "      --version   print the version and exit\n"
    "\n"
    "Exit status: 0 if every file was read, 1 if one could not be read or the\n"
    "output failed, 2 for a usage error.\n",
};

} // namespace

int main(int argc, char** argv)
{
    tools::start("pgminfo");
    bool oneLine = false;
    const int first = tools::parseOptions(argc, argv, "1",
        { { "one-line", no_argument, nullptr, '1' } }, help, [&](int) { oneLine = true; });
    if (first >= argc)
        return tools::usageError(help);
    const bool headed = argc - first > 1;
    int status = 0;
    for (int i = first; i < argc && tools::outputOk(); ++i) {
        // The report needs the header only: a raw raster's file ("P4", "P5",
        // "P7") is not read, as its size decides whether it reads.
        Image::PgmHeader h;
        Image::RasterPlace place;
        Image::ImageFormat format;
        const bool read = tools::checkInput(argv[i], h, place, format);
        // Bytes of a "P5" file between the header and the raster that are not
        // part of the image: a line of the report, or a notice on standard
        // error beside the unchanged one-line form.
        if (read && oneLine) {
            tools::reportUnusedBytes(tools::inputName(argv[i]), place);
            std::printf("%s\t%s\t%d\t%d\t%d\n", tools::quoteName(argv[i]).c_str(),
                tools::encodingName(format).c_str(), h.width, h.height, h.maxValue);
        } else if (read) {
            if (headed)
                std::printf("==> %s <==\n", tools::inputName(argv[i]).c_str());
            Image::printReport(h, place, format);
        }
        if (!read)
            status = 1;
    }
    return tools::finish(status);
}
