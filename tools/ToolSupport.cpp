/*
 * Shared groundwork for command-line tools: descriptor set-up, option parsing, naming of operands,
 * reading of images and the final check of standard output. start() has to run first, since it
 * stores the program name that the messages begin with. Reads go through the Image library, and a
 * failed one becomes a message on standard error and a false result. Failures of standard output
 * are gathered in one flag, which finish() turns into exit status 1 at the end of the run.
 */
#include "ToolSupport.h"

#include "format/Encodings.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#ifndef PGMVIEW_VERSION
#error "PGMVIEW_VERSION must be defined (the project's version)"
#endif

namespace tools {

namespace {

// Only the pointer is kept, so the string given to start() must stay valid as long as messages can
// be printed.
const char* programName = "";

// ---------------------------------------------------------------------------
// Standard output

bool outputFailed = false;

// The flag is set on the first call and never cleared, so later failures add no second message. An
// error of 0 leaves the reason out.
void failOutput(int error)
{
    if (outputFailed)
        return;
    outputFailed = true;
    std::fprintf(stderr, "%s: standard output: write error", programName);
    if (error)
        std::fprintf(stderr, ": %s", std::strerror(error));
    std::fputc('\n', stderr);
}

void printVersion() { std::printf("%s (pgmview) %s\n", programName, PGMVIEW_VERSION); }

} // namespace

void start(const char* program)
{
    programName = program;
    std::signal(SIGXFSZ, SIG_IGN);
    // Going upwards matters: by the time fd is tested, all lower descriptors are taken, so open()
    // returns fd itself. With 0 and 2 closed, the first open() gives 0 and the second gives 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower descriptors are open, so this one is the lowest free.
        const int null = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

int parseOptions(int argc, char** argv, const char* shortOptions,
    const std::vector<option>& longOptions, const Help& help,
    const std::function<void(int)>& onOption)
{
    // 0x100 lies above every value of an unsigned char, so --version cannot collide with a short
    // option's letter.
    enum { versionOption = 0x100 };
    // getopt_long stops at an all-zero entry, which is added last here. longOptions must not bring
    // its own, or --help and --version would lie behind it and not be found.
    std::vector<option> all = longOptions;
    all.push_back({ "help", no_argument, nullptr, 'h' });
    all.push_back({ "version", no_argument, nullptr, versionOption });
    all.push_back({ nullptr, 0, nullptr, 0 });
    // The leading "+" makes getopt stop at the first operand instead of permuting argv. Short
    // options "o:" become "+o:h".
    const std::string shortAll = std::string("+") + shortOptions + "h";
    if (argc > 0)
        argv[0] = const_cast<char*>(programName); // getopt's own messages start with it
    int c;
    while ((c = getopt_long(argc, argv, shortAll.c_str(), all.data(), nullptr)) != -1) {
        switch (c) {
        case 'h':
            std::fputs(help.usage, stdout);
            std::fputs(help.text, stdout);
            std::putchar('\n');
            printVersion();
            std::exit(finish(0));
        case versionOption:
            printVersion();
            std::exit(finish(0));
        case '?':
            std::exit(usageError(help));
        default:
            onOption(c);
        }
    }
    // optind equals argc when no operand follows the options, so the caller has to check before
    // using argv at that index.
    return optind;
}

int usageError(const Help& help)
{
    std::fputs(help.usage, stderr);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
    return 2;
}

Image::Source inputSource(const char* operand)
{
    return std::strcmp(operand, "-") ? Image::Source(operand)
                                     : Image::Source::descriptor(STDIN_FILENO);
}

Image::Target outputTarget(const char* operand)
{
    return std::strcmp(operand, "-") ? Image::Target(operand)
                                     : Image::Target::descriptor(STDOUT_FILENO);
}

std::string inputName(const char* operand)
{
    return std::strcmp(operand, "-") ? quoteName(operand) : "standard input";
}

std::string outputName(const char* operand)
{
    return std::strcmp(operand, "-") ? quoteName(operand) : "standard output";
}

void reportReadFailure(const std::string& name, const std::string& reason)
{
    // A failed flush sets the stream's error flag, which outputOk() then reports ahead of this
    // message.
    std::fflush(stdout);
    outputOk();
    std::fprintf(
        stderr, "%s: %s: cannot read image: %s\n", programName, name.c_str(), reason.c_str());
}

void reportWriteFailure(const std::string& name, const char* reason)
{
    std::fprintf(stderr, "%s: %s: cannot write image%s%s\n", programName, name.c_str(),
        reason ? ": " : "", reason ? reason : "");
}

void reportUnusedBytes(const std::string& name, const Image::RasterPlace& place)
{
    const std::string notice = place.notice();
    if (notice.empty())
        return;
    std::fflush(stdout);
    outputOk();
    std::fprintf(stderr, "%s: %s: %s\n", programName, name.c_str(), notice.c_str());
}

bool readInput(const char* operand, const Image::Source& source, Image::Pgm& narrow,
    Image::Pgm16& wide, Image::PgmHeader& header)
{
    Image::ReadError error;
    Image::RasterPlace place;
    const bool read =
        Image::readImage(source, narrow, wide, header, error, Image::ReadOptions(), &place);
    if (!read)
        reportReadFailure(inputName(operand), error.message());
    // This runs after a failed read too; an empty notice prints nothing.
    reportUnusedBytes(inputName(operand), place);
    return read;
}

std::string encodingName(const Image::ImageFormat& format)
{
    // byCode() gives null for a code it does not know; the name is then empty, and textRaster()
    // and bitRaster() answer false.
    const Image::format::Encoding* e = Image::format::byCode(format.encoding);
    if (!e)
        return std::string();
    return format.tupleType.empty() ? std::string(e->name)
                                    : std::string(e->name) + ":" + format.tupleType;
}

bool textRaster(const Image::PgmHeader& header)
{
    const Image::format::Encoding* e = Image::format::byCode(header.encoding);
    return e && e->text();
}

bool bitRaster(const Image::PgmHeader& header)
{
    const Image::format::Encoding* e = Image::format::byCode(header.encoding);
    return e && e->bits();
}

bool checkInput(const char* operand, Image::PgmHeader& header, Image::RasterPlace& place,
    Image::ImageFormat& format)
{
    Image::ReadError error;
    // Unlike readInput(), this leaves the report of unused bytes to the caller, who gets place.
    const bool read = Image::checkImage(inputSource(operand), header, error, &place, &format);
    if (!read)
        reportReadFailure(inputName(operand), error.message());
    return read;
}

bool outputOk()
{
    // Both stdout and std::cout are looked at, since a failure seen by one stream need not show in
    // the other.
    if (!outputFailed && (std::ferror(stdout) || std::cout.fail()))
        failOutput(errno);
    return !outputFailed;
}

// Call this last: descriptor 1 is closed afterwards, so nothing more can be printed there.
int finish(int status)
{
    if (std::fflush(stdout) != 0)
        failOutput(errno);
    // An earlier write may have failed although this flush succeeds; the stream's error flag still
    // shows it.
    if (!outputOk())
        return 1;
    // The descriptor is closed too: some file systems report a failed write
    // only there. Later flushes find an empty buffer and write nothing.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
        failOutput(errno);
        return 1;
    }
    return status;
}

} // namespace tools
