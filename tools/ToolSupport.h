// What pgminfo and pgmconv share: start-up, options, names in messages,
// reading an input operand, and the check that standard output reached its
// destination.
#ifndef PGMVIEW_TOOLSUPPORT_H
#define PGMVIEW_TOOLSUPPORT_H

#include "Pgm.h"
#include "names/Names.h"

#include <getopt.h>

#include <functional>
#include <string>
#include <vector>

namespace tools {

// Prepares the process for the tool named program (the first word of every
// message). SIGXFSZ is ignored, so that a write beyond the file-size limit
// fails with EFBIG and is reported instead of killing the tool. A closed
// standard descriptor is taken by /dev/null opened the wrong way round: a file
// the tool opens never becomes standard input, output or error, and writing
// to a closed standard output fails (EBADF) as it should.
void start(const char* program);

// The texts of --help: usage is the synopsis ("usage: ..." lines, also
// printed on a usage error), text the rest; the version line follows.
struct Help {
    const char* usage;
    const char* text;
};

// Parses the options in front of the operands with getopt_long: the first
// operand, or "--", ends them, so later arguments are operands whatever they
// look like. -h/--help and --version are handled here (the text goes to
// standard output and the process exits 0, or 1 when that output fails); an
// unknown option prints the usage to standard error and exits 2. Every other
// option of shortOptions/longOptions goes to onOption with its getopt value.
// Returns the index of the first operand.
int parseOptions(int argc, char** argv, const char* shortOptions,
    const std::vector<option>& longOptions, const Help& help,
    const std::function<void(int)>& onOption);

// Prints the usage to standard error; the status for a usage error (2).
int usageError(const Help& help);

// A name as the tools print it: quoted for the shell when it holds control
// characters (src/names/Names.h, shared with the viewer).
using names::quoteName;

// Where an input operand is read from: "-" is standard input, read through
// its descriptor (as a file from where it stands when it can seek, else as
// the stream it is), any other operand a name.
Image::Source inputSource(const char* operand);
// Where an output operand goes: "-" is standard output, written where its
// descriptor stands, any other operand a name.
Image::Target outputTarget(const char* operand);

// The name of an operand in messages: "standard input" or "standard output"
// for "-", otherwise the quoted name.
std::string inputName(const char* operand);
std::string outputName(const char* operand);

// Every failed read is reported here: "PROGRAM: NAME: cannot read image:
// REASON". Standard output is flushed first so that messages and reports
// keep their order on a terminal.
void reportReadFailure(const std::string& name, const std::string& reason);
// "PROGRAM: NAME: cannot write image: REASON" (no reason when none is known).
void reportWriteFailure(const std::string& name, const char* reason);
// "PROGRAM: NAME: NOTICE" for bytes of a "P5" file between the header and
// the raster that are not part of the image (Image::RasterPlace); nothing
// when there are none.
void reportUnusedBytes(const std::string& name, const Image::RasterPlace& place);

// Reads the image of an input operand from source (inputSource(operand), or
// a descriptor the caller opened for it) with Image::readImage. A failed
// read is reported with the library's reason, and the result is false;
// bytes of a "P5" file that are not part of the image are reported too
// (reportUnusedBytes).
bool readInput(const char* operand, const Image::Source& source, Image::Pgm& narrow,
    Image::Pgm16& wide, Image::PgmHeader& header);

// What the tools know of a header's encoding, from the library's table of
// encodings (format/Encodings.h, header-only): its name as they print it
// (the magic: "P1", "P2", "P4", "P5", "P7", a PAM's with its tuple type
// after a colon, "P7:GRAYSCALE_ALPHA"), and whether its raster is text, in
// which any sample may fail to read (else only a short file or an input
// error fails it).
std::string encodingName(const Image::ImageFormat& format);
bool textRaster(const Image::PgmHeader& header);
// Whether the header's raster holds bits (PBM), which never exceed its
// maximum value of 1.
bool bitRaster(const Image::PgmHeader& header);

// Makes sure the image of an input operand reads, with Image::checkImage,
// without keeping its samples: "-" and failures as for readInput. place
// says where the raster lies, and format what the header says of the
// format, for the caller to report.
bool checkInput(const char* operand, Image::PgmHeader& header, Image::RasterPlace& place,
    Image::ImageFormat& format);

// Reads the image of an input operand from source, as readInput does, and
// calls use(record, header) with the record its header calls for: an
// Image::Pgm for a maximum value up to 255, so that 8-bit images read exactly
// as Pgm reads them, and an Image::Pgm16 above. False when the read fails.
template <class Use> bool withImage(const char* operand, const Image::Source& source, Use&& use)
{
    Image::Pgm narrow;
    Image::Pgm16 wide;
    Image::PgmHeader header;
    if (!readInput(operand, source, narrow, wide, header))
        return false;
    if (Image::needsWideRecord(header))
        use(wide, header);
    else
        use(narrow, header);
    return true;
}

// True while everything written to standard output so far has gone out.
// The first time it finds a failed write it reports it once ("PROGRAM:
// standard output: write error: REASON") and returns false from then on.
bool outputOk();

// Flushes and closes standard output at the end of a run. Returns status, or
// 1 when the output did not reach its destination (reported as above).
int finish(int status);

} // namespace tools

#endif
