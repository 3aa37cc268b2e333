// What pgminfo and pgmconv share: start-up, options, names in messages,
// inputs the image library can read, and the check that standard output
// reached its destination.
#ifndef PGMVIEW_TOOLSUPPORT_H
#define PGMVIEW_TOOLSUPPORT_H

#include "Names.h"
#include "Pgm.h"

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
// characters (src/Names.h, shared with the viewer).
using names::quoteName;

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

// An input operand made readable by name for the image library, which seeks
// in what it reads. "-" is standard input. An input that is seekable and at
// its start (a file, also as a redirection of standard input) is read in
// place, through the descriptor opened here. Any other input (a pipe, a FIFO,
// a terminal, a socket, a standard input that an earlier command has partly
// read) is first taken whole into an anonymous memory file, which grows only
// as bytes arrive; the library then reads that file.
class Input {
public:
    explicit Input(const char* operand);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The operand's name in messages.
    const std::string& shownName() const { return shownName_; }
    // The name to hand to the library; null when the input could not be
    // taken, reason() then says why.
    const char* path() const { return failed_ ? nullptr : path_.c_str(); }
    std::string reason() const;

private:
    void takeIntoMemory(int from);

    std::string shownName_;
    std::string path_;
    int fd_ = -1; // the descriptor behind path_, or -1 when path_ is the operand
    bool ownFd_ = false;
    bool failed_ = false;
    int error_ = 0;
};

namespace detail {

// Reads path into a Record and hands it to use; false when the read fails.
template <class Record, class Use>
bool readAs(const char* path, const Image::PgmHeader& header, Image::ReadError& error, Use& use)
{
    Record image;
    if (!image.read(path, error))
        return false;
    use(image, header);
    return true;
}

} // namespace detail

// Reads the image of input through the record its header calls for, and
// calls use(record, header) with it: an Image::Pgm for a maximum value up to
// 255, so that 8-bit images read exactly as Pgm reads them, and an
// Image::Pgm16 above. A failed read is reported with the library's reason,
// and the result is false.
template <class Use> bool withImage(const Input& input, Use&& use)
{
    const char* path = input.path();
    Image::PgmHeader header;
    Image::ReadError error;
    const bool read = path && Image::readHeader(path, header, error) &&
        (header.maxValue <= 255 ? detail::readAs<Image::Pgm>(path, header, error, use)
                                : detail::readAs<Image::Pgm16>(path, header, error, use));
    if (!read)
        reportReadFailure(input.shownName(), path ? error.message() : input.reason());
    return read;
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
