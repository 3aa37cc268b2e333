#include "ToolSupport.h"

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

const char* programName = "";

// ---------------------------------------------------------------------------
// Names

// The length of the character at s (n > 0 bytes left), and whether it is
// printable: a UTF-8 sequence of 1 to 4 bytes, or 1 for a byte that starts no
// well-formed sequence.
size_t characterAt(const unsigned char* s, size_t n, bool& printable)
{
    const unsigned char c = s[0];
    printable = c >= 0x20 && c < 0x7f;
    size_t length = 0;
    unsigned long code = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
        code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 1;
    }
    if (n < length)
        return 1;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xc0) != 0x80)
            return 1;
        code = code << 6 | (s[i] & 0x3f);
    }
    static const unsigned long least[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 1;
    printable = code > 0x9f; // U+0080..U+009F are the C1 controls
    return length;
}

void appendEscape(std::string& out, unsigned char c)
{
    static const char letters[] = "abtnvfr"; // \a (7) .. \r (13)
    if (c >= 7 && c <= 13) {
        out += '\\';
        out += letters[c - 7];
        return;
    }
    const char octal[] = { '\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
        char('0' + (c & 7)) };
    out.append(octal, sizeof octal);
}

// ---------------------------------------------------------------------------
// Standard output

bool outputFailed = false;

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
    enum { versionOption = 0x100 };
    std::vector<option> all = longOptions;
    all.push_back({ "help", no_argument, nullptr, 'h' });
    all.push_back({ "version", no_argument, nullptr, versionOption });
    all.push_back({ nullptr, 0, nullptr, 0 });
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
    return optind;
}

int usageError(const Help& help)
{
    std::fputs(help.usage, stderr);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
    return 2;
}

std::string quoteName(const char* name)
{
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    const size_t n = std::strlen(name);
    bool printable = true;
    size_t i = 0;
    while (i < n && printable)
        i += characterAt(s + i, n - i, printable);
    if (printable)
        return name;

    std::string out = "'";
    bool inEscapes = false;
    for (i = 0; i < n;) {
        const size_t length = characterAt(s + i, n - i, printable);
        if (printable) {
            if (inEscapes)
                out += "''"; // ends $'...' and opens a plain quote again
            inEscapes = false;
            if (s[i] == '\'')
                out += "'\\''";
            else
                out.append(name + i, length);
        } else {
            if (!inEscapes)
                out += "'$'";
            inEscapes = true;
            for (size_t k = 0; k < length; ++k)
                appendEscape(out, s[i + k]);
        }
        i += length;
    }
    return out + "'";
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

bool readInput(
    const char* operand, Image::Pgm& narrow, Image::Pgm16& wide, Image::PgmHeader& header)
{
    Image::ReadError error;
    const bool read = std::strcmp(operand, "-")
        ? Image::readImage(operand, narrow, wide, header, error)
        : Image::readImage(STDIN_FILENO, narrow, wide, header, error);
    if (!read)
        reportReadFailure(inputName(operand), error.message());
    return read;
}

bool outputOk()
{
    if (!outputFailed && (std::ferror(stdout) || std::cout.fail()))
        failOutput(errno);
    return !outputFailed;
}

int finish(int status)
{
    if (std::fflush(stdout) != 0)
        failOutput(errno);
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
