// pgminfo and pgmconv as a user runs them: output, messages and exit codes.
#include "GtestRuns.h"
#include "Pgm.h"
#include "ReadCases.h"
#include "support/Files.h"
#include "support/Process.h"
#include "support/Rasters.h"
#include "support/Sanitizers.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using gtestruns::run;
using testsupport::readFile;
using testsupport::writeFile;
using namespace std::string_literals;

const std::string pgminfo = PGMINFO_BINARY;
const std::string pgmconv = PGMCONV_BINARY;
// pgmconv that waits before each pass over IN (ConvPassesHook.cpp).
const std::string pgmconvPasses = PGMCONV_PASSES_BINARY;
// The shared library the tools load, in a shared build.
#ifdef PGMIMAGE_SHARED_LIBRARY
const std::string sharedLibrary = PGMIMAGE_SHARED_LIBRARY;
#else
const std::string sharedLibrary;
#endif

// 16-bit images: samples 1023, 0, 258 ("P5", most significant byte first)
// and 0, 65535, 300, 7.
const std::string wideRaw = "P5 3 1 1023\n\x03\xff\x00\x00\x01\x02"s;
const std::string widePlain = "P2\n2 2\n65535\n0 65535\n300 7\n";

// Why bad.pgm of the fixture does not read.
const std::string badReason = "sample 3 of 4 is not a number (byte offset 15)";

// The report of an image; its buffer holds two bytes a sample above 255.
std::string report(int w, int h, int max)
{
    return "===== Pgm =====\nWidth: " + std::to_string(w) +
        " pixels.\nHeight: " + std::to_string(h) + " pixels.\nMax Value: " + std::to_string(max) +
        "\nData Size: " + std::to_string(w * h * (max > 255 ? 2 : 1)) + " bytes.\n\n";
}

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir.file("a.pgm"), "P2\n3 2\n15\n0 1 2\n3 4 15\n");
        writeFile(dir.file("b.pgm"), "P5 2 1 255\nxy");
        writeFile(dir.file("bad.pgm"), "P2 2 2 255\n1 2 x 4\n");
        // The scripts below find the programs and the directory here.
        setenv("PGMINFO", pgminfo.c_str(), 1);
        setenv("PGMCONV", pgmconv.c_str(), 1);
        setenv("D", dir.path().c_str(), 1);
    }
    // Runs a bash script in the test directory.
    static testsupport::RunResult bash(const std::string& script)
    {
        return run({ "/bin/bash", "-c", "cd \"$D\" && " + script });
    }
    // The command with TOOL replaced by tool.
    static std::string withTool(std::string command, const std::string& tool)
    {
        return command.replace(command.find("TOOL"), 4, tool);
    }
    // Runs a program in the test directory, so that names are given as they are.
    testsupport::RunResult runHere(std::vector<std::string> argv) const
    {
        argv.insert(argv.begin(), { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path() });
        return run(argv);
    }
    testsupport::TempDir dir;
};

TEST_F(ToolsTest, InfoReportsEachFileInOrder)
{
    const auto r = run({ pgminfo, dir.file("a.pgm"), dir.file("b.pgm") });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
        "==> " + dir.file("a.pgm") + " <==\n" + report(3, 2, 15) + "==> " + dir.file("b.pgm") +
            " <==\n" + report(2, 1, 255));
    EXPECT_EQ(r.err, "");
}

TEST_F(ToolsTest, InfoGoesOnAfterAFileItCannotRead)
{
    const std::string bad = dir.file("bad.pgm"), missing = dir.file("missing.pgm");
    const auto r = run({ pgminfo, bad, dir.file("b.pgm"), missing });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "==> " + dir.file("b.pgm") + " <==\n" + report(2, 1, 255));
    EXPECT_EQ(r.err,
        "pgminfo: " + bad + ": cannot read image: " + badReason + "\npgminfo: " + missing +
            ": cannot read image: No such file or directory\n");
}

TEST_F(ToolsTest, InfoUsage)
{
    const auto none = run({ pgminfo });
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("usage: pgminfo FILE..."), std::string::npos);
    for (const char* help : { "-h", "--help" }) {
        const auto r = run({ pgminfo, help });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: pgminfo FILE...", 0), 0u);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ToolsTest, ConvWritesRawWithTheSameMaximumValue)
{
    const std::string out = dir.file("a5.pgm");
    const auto r = run({ pgmconv, dir.file("a.pgm"), out });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(readFile(out), std::string("P5\n3\n2\n15\n\x00\x01\x02\x03\x04\x0f", 16));
}

TEST_F(ToolsTest, ConvWritesToStandardOutput)
{
    const std::string expected = "P5\n2\n1\n255\nxy";
    const auto piped = run({ pgmconv, dir.file("b.pgm"), "-" });
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, expected);
    // Under an appending redirection the image goes after what is there.
    const std::string log = dir.file("log");
    writeFile(log, "before\n");
    EXPECT_EQ(run({ pgmconv, dir.file("b.pgm"), "-" }, log, true).status, 0);
    EXPECT_EQ(readFile(log), "before\n" + expected);
}

TEST_F(ToolsTest, ConvFailuresNameTheFileAndKeepTheTarget)
{
    const std::string out = dir.file("out.pgm");
    writeFile(out, "precious");
    const std::string bad = dir.file("bad.pgm");
    const auto unreadable = run({ pgmconv, bad, out });
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.err, "pgmconv: " + bad + ": cannot read image: " + badReason + "\n");
    EXPECT_EQ(readFile(out), "precious");

    const std::string nowhere = dir.file("no/dir/out.pgm");
    const auto unwritable = run({ pgmconv, dir.file("b.pgm"), nowhere });
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err,
        "pgmconv: " + nowhere + ": cannot write image: No such file or directory\n");

    // A file-size limit cuts the write short: the old file stays whole.
    const auto limited = run({ "/bin/sh", "-c",
        "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$1\" \"$2\"", pgmconv, dir.file("b.pgm"), out });
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "pgmconv: " + out + ": cannot write image: File too large\n");
    EXPECT_EQ(readFile(out), "precious");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{ "a.pgm", "b.pgm", "bad.pgm", "out.pgm" }));
}

TEST_F(ToolsTest, ConvUsage)
{
    for (const std::vector<std::string>& argv :
        { std::vector<std::string>{ pgmconv }, { pgmconv, "a" }, { pgmconv, "a", "b", "c" } }) {
        const auto r = run(argv);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("usage: pgmconv [--maxval=N] IN OUT", 0), 0u);
    }
    const auto help = run({ pgmconv, "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: pgmconv [--maxval=N] IN OUT", 0), 0u);
}

TEST_F(ToolsTest, InfoWithOneFilePrintsOnlyTheReport)
{
    const std::pair<const char*, std::string> cases[] = { { "a.pgm", report(3, 2, 15) },
        { "-", report(2, 1, 255) } };
    for (const auto& c : cases) {
        const auto r = bash("\"$PGMINFO\" " + std::string(c.first) + " < b.pgm");
        EXPECT_EQ(r.status, 0) << c.first;
        EXPECT_EQ(r.out, c.second) << c.first;
        EXPECT_EQ(r.err, "") << c.first;
    }
}

TEST_F(ToolsTest, InfoOneLinePerFile)
{
    for (const char* option : { "-1", "--one-line" }) {
        const auto r =
            bash("cat b.pgm | \"$PGMINFO\" " + std::string(option) + " a.pgm bad.pgm - b.pgm");
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.out, "a.pgm\tP2\t3\t2\t15\n-\tP5\t2\t1\t255\nb.pgm\tP5\t2\t1\t255\n") << option;
        EXPECT_EQ(r.err, "pgminfo: bad.pgm: cannot read image: " + badReason + "\n") << option;
    }
    // The encoding is the magic's even after leading white space.
    writeFile(dir.file("spaced.pgm"), "\n\t P2 1 1 9 7");
    EXPECT_EQ(runHere({ pgminfo, "-1", "spaced.pgm" }).out, "spaced.pgm\tP2\t1\t1\t9\n");
}

TEST_F(ToolsTest, OptionsEndAtTheFirstOperandOrDoubleDash)
{
    writeFile(dir.file("-1"), "P5 1 1 255\nz");
    const auto dashed = runHere({ pgminfo, "--", "-1" });
    EXPECT_EQ(dashed.status, 0);
    EXPECT_EQ(dashed.out, report(1, 1, 255));
    EXPECT_EQ(runHere({ pgminfo, "-1", "--", "-1" }).out, "-1\tP5\t1\t1\t255\n");
    // After the first operand everything is a file name.
    const auto later = runHere({ pgminfo, "b.pgm", "-1", "--version" });
    EXPECT_EQ(later.status, 1);
    EXPECT_EQ(
        later.out, "==> b.pgm <==\n" + report(2, 1, 255) + "==> -1 <==\n" + report(1, 1, 255));
    EXPECT_EQ(later.err, "pgminfo: --version: cannot read image: No such file or directory\n");
    const auto conv = runHere({ pgmconv, "--", "-1", "-" });
    EXPECT_EQ(conv.status, 0);
    EXPECT_EQ(conv.out, "P5\n1\n1\n255\nz");
}

TEST_F(ToolsTest, UnknownOptionsAreUsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        { pgminfo, "-x", "a.pgm" },
        { pgminfo, "--bogus", "a.pgm" },
        { pgminfo, "--one-line=yes", "a.pgm" },
        { pgmconv, "-1", "a.pgm", "out.pgm" },
        { pgmconv, "--bogus", "a.pgm", "out.pgm" },
    };
    for (const auto& argv : cases) {
        const auto r = runHere(argv);
        EXPECT_EQ(r.status, 2) << argv[1];
        EXPECT_EQ(r.out, "") << argv[1];
        EXPECT_NE(r.err.find("usage: "), std::string::npos) << argv[1];
    }
    EXPECT_FALSE(testsupport::exists(dir.file("out.pgm")));
}

TEST_F(ToolsTest, VersionAlsoEndsTheHelp)
{
    for (const std::string& tool : { pgminfo, pgmconv }) {
        const std::string name = tool.substr(tool.rfind('/') + 1);
        const auto version = run({ tool, "--version" });
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.err, "");
        const std::string prefix = name + " (pgmview) ";
        ASSERT_EQ(version.out.rfind(prefix, 0), 0u) << version.out;
        EXPECT_NE(std::string("0123456789").find(version.out[prefix.size()]), std::string::npos);
        EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
        for (const char* help : { "-h", "--help" }) {
            const auto r = run({ tool, help });
            EXPECT_EQ(r.status, 0);
            ASSERT_GE(r.out.size(), version.out.size());
            EXPECT_EQ(r.out.substr(r.out.size() - version.out.size()), version.out);
        }
    }
}

// Every way a shell hands a file to a program, seekable or not, for both
// encodings and for an image larger than a pipe's buffer.
TEST_F(ToolsTest, InputsFromStandardInputPipesAndFifos)
{
    std::string large = "P5 1000 3001 255\n";
    for (int i = 0; i < 1000 * 3001; ++i)
        large += static_cast<char>(i * 7 % 251);
    writeFile(dir.file("large.pgm"), large);
    writeFile(dir.file("junk+b.pgm"), "junk\n" + readFile(dir.file("b.pgm")));
    struct Way {
        const char* name;
        const char* command; // TOOL stands for the program, $F for the file
    };
    const Way ways[] = {
        { "pipe", "cat \"$F\" | TOOL -" },
        { "pipe in pieces", "{ head -c 5 \"$F\"; sleep 0.2; tail -c +6 \"$F\"; } | TOOL -" },
        { "redirection", "TOOL - < \"$F\"" },
        { "/dev/stdin from a pipe", "cat \"$F\" | TOOL /dev/stdin" },
        { "process substitution", "TOOL <(cat \"$F\")" },
        { "named FIFO", "mkfifo fifo && { cat \"$F\" > fifo & } && TOOL fifo" },
    };
    struct File {
        const char* name;
        std::string info;
    };
    writeFile(dir.file("w5.pgm"), wideRaw);
    writeFile(dir.file("w2.pgm"), widePlain);
    const File files[] = { { "a.pgm", report(3, 2, 15) }, { "b.pgm", report(2, 1, 255) },
        { "large.pgm", report(1000, 3001, 255) }, { "w5.pgm", report(3, 1, 1023) },
        { "w2.pgm", report(2, 2, 65535) } };
    for (const Way& way : ways) {
        for (const File& file : files) {
            SCOPED_TRACE(std::string(way.name) + ", " + file.name);
            const std::string setUp = "rm -f fifo out.pgm; F=" + std::string(file.name) + "; ";
            const auto info = bash(setUp + withTool(way.command, "\"$PGMINFO\""));
            EXPECT_EQ(info.status, 0);
            EXPECT_EQ(info.out, file.info);
            EXPECT_EQ(info.err, "");
            const auto conv = bash(setUp + withTool(way.command, "\"$PGMCONV\"") + " out.pgm");
            EXPECT_EQ(conv.status, 0);
            EXPECT_EQ(conv.err, "");
            ASSERT_EQ(run({ pgmconv, dir.file(file.name), dir.file("direct.pgm") }).status, 0);
            EXPECT_TRUE(readFile(dir.file("out.pgm")) == readFile(dir.file("direct.pgm")));
        }
    }
    // A standard input that an earlier command has partly read is read from
    // where it stands.
    const auto partly = bash("{ read -r line; \"$PGMINFO\" -; } < junk+b.pgm");
    EXPECT_EQ(partly.status, 0);
    EXPECT_EQ(partly.out, report(2, 1, 255));
    // A redirected file is read whole for each "-", a pipe only once.
    EXPECT_EQ(bash("\"$PGMINFO\" -1 - - < b.pgm").out, "-\tP5\t2\t1\t255\n-\tP5\t2\t1\t255\n");
    const auto once = bash("cat b.pgm | \"$PGMINFO\" -1 - -");
    EXPECT_EQ(once.status, 1);
    EXPECT_EQ(once.out, "-\tP5\t2\t1\t255\n");
    // With several files, standard input is named as head names it.
    const auto named = bash("\"$PGMINFO\" a.pgm - < b.pgm");
    EXPECT_EQ(named.out,
        "==> a.pgm <==\n" + report(3, 2, 15) + "==> standard input <==\n" + report(2, 1, 255));
}

TEST_F(ToolsTest, UnreadableStandardInput)
{
    struct Case {
        const char* name;
        const char* command; // TOOL stands for the program
        const char* message;
    };
    const std::string bad = "cannot read image: " + badReason;
    const Case cases[] = {
        { "bad image through a pipe", "cat bad.pgm | TOOL -", bad.c_str() },
        { "header claiming more than arrives", "printf 'P5 40000 40000 255\\nxy' | TOOL -",
            "cannot read image: the raster ends early: 3 of 1600000000 samples" },
        { "wide raster that ends early", "printf 'P5 2 2 1023\\n123456' | TOOL -",
            "cannot read image: the raster ends early: 3 of 4 samples" },
        { "empty file", "TOOL - < /dev/null",
            "cannot read image: not a PGM file (the file is empty)" },
        { "empty pipe", ": | TOOL -", "cannot read image: not a PGM file (the file is empty)" },
        { "closed", "TOOL - <&-", "cannot read image: Bad file descriptor" },
        // Judged by its first bytes: the tool ends though the writer does not.
        { "endless bytes that are no image", "cat /dev/zero | TOOL -",
            "cannot read image: not a PGM file (magic "
            "\"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00..."
            "\"; "
            "a PGM file begins with P2 or P5)" },
    };
    for (const Case& c : cases) {
        for (const char* tool : { "pgminfo", "pgmconv" }) {
            const bool conv = tool == std::string("pgmconv");
            const auto r = bash(withTool(c.command, conv ? "\"$PGMCONV\"" : "\"$PGMINFO\"") +
                (conv ? " out.pgm" : ""));
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.out, "") << c.name;
            EXPECT_EQ(r.err, tool + std::string(": standard input: ") + c.message + "\n") << c.name;
        }
    }
    EXPECT_FALSE(testsupport::exists(dir.file("out.pgm")));
}

// The library reads a pipe itself, into nothing but the image: no file
// holds it on the way, so a file-size limit does not apply.
TEST_F(ToolsTest, StandardInputTakesNoRoomInFiles)
{
    const auto info = bash("ulimit -f 0; cat b.pgm | \"$PGMINFO\" -");
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, report(2, 1, 255));
    EXPECT_EQ(info.err, "");
    const auto conv = bash("ulimit -f 0; cat b.pgm | \"$PGMCONV\" - -");
    EXPECT_EQ(conv.status, 0);
    EXPECT_EQ(conv.out, "P5\n2\n1\n255\nxy");
    EXPECT_EQ(conv.err, "");
}

// Where /proc is not mounted (containers, chroots), standard input reads as
// well, through its descriptor: a pipe, a redirected file and a partly read
// one. Needs a mount namespace of its own, so root.
TEST_F(ToolsTest, StandardInputReadsWithoutProc)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the sanitizers' run-time library needs /proc";
#endif
    if (bash("unshare --mount --propagation private true").status != 0)
        GTEST_SKIP() << "cannot make a mount namespace here (needs root and unshare)";
    writeFile(dir.file("junk+b.pgm"), "junk\n" + readFile(dir.file("b.pgm")));
    writeFile(dir.file("w5.pgm"), wideRaw);
    const std::string ways[] = { "cat b.pgm | TOOL -", "TOOL - < b.pgm",
        "{ read -r line; TOOL -; } < junk+b.pgm" };
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        const auto r = bash("unshare --mount --propagation private sh -c "
                            "'umount -l /proc && test ! -e /proc/self && " +
            withTool(way, "\"$PGMINFO\"") + " && " + withTool(way, "\"$PGMCONV\" -") +
            " && cat w5.pgm | \"$PGMINFO\" -1 -'");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, report(2, 1, 255) + "P5\n2\n1\n255\nxy-\tP5\t3\t1\t1023\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ToolsTest, OutputThatDoesNotArriveIsAnError)
{
    const std::string infoFailed = "pgminfo: standard output: write error: ";
    const std::pair<std::string, std::string> cases[] = {
        { "\"$PGMINFO\" a.pgm", infoFailed },
        { "\"$PGMINFO\" a.pgm b.pgm a.pgm", infoFailed },
        { "\"$PGMINFO\" -1 a.pgm b.pgm", infoFailed },
        { "\"$PGMINFO\" --help", infoFailed },
        { "\"$PGMINFO\" --version", infoFailed },
        { "\"$PGMCONV\" a.pgm -", "pgmconv: standard output: cannot write image: " },
        { "\"$PGMCONV\" --version", "pgmconv: standard output: write error: " },
    };
    for (const auto& c : cases) {
        const auto full = bash(c.first + " > /dev/full");
        EXPECT_EQ(full.status, 1) << c.first;
        EXPECT_EQ(full.err, c.second + "No space left on device\n") << c.first;
        const auto closed = bash(c.first + " >&-");
        EXPECT_EQ(closed.status, 1) << c.first;
        EXPECT_EQ(closed.err, c.second + "Bad file descriptor\n") << c.first;
    }
    // A failed read and a failed output are both told; the output's once.
    const auto both = bash("\"$PGMINFO\" bad.pgm a.pgm a.pgm > /dev/full");
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err,
        "pgminfo: bad.pgm: cannot read image: " + badReason + "\n" + infoFailed +
            "No space left on device\n");
    // With nothing to write, a closed standard output is no failure.
    EXPECT_EQ(bash("\"$PGMCONV\" a.pgm out.pgm >&-").status, 0);
}

TEST_F(ToolsTest, WriteFailuresSayWhy)
{
    const std::string old = "precious";
    writeFile(dir.file("out.pgm"), old);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    const std::pair<std::string, std::string> cases[] = {
        { "\"$PGMCONV\" b.pgm no/dir/out.pgm",
            "no/dir/out.pgm: cannot write image: No such file or directory" },
        { "\"$PGMCONV\" b.pgm sub", "sub: cannot write image: Is a directory" },
        { "\"$PGMCONV\" b.pgm sub/", "sub/: cannot write image: Is a directory" },
        // A name ending in a slash names a directory, which is not there.
        { "\"$PGMCONV\" b.pgm nodir/", "nodir/: cannot write image: No such file or directory" },
        { "\"$PGMCONV\" b.pgm out.pgm/", "out.pgm/: cannot write image: Not a directory" },
        { "\"$PGMCONV\" b.pgm /dev/full",
            "/dev/full: cannot write image: No space left on device" },
        // The tool itself ignores SIGXFSZ.
        { "ulimit -f 0; \"$PGMCONV\" b.pgm out.pgm",
            "out.pgm: cannot write image: File too large" },
        { "ulimit -f 0; \"$PGMCONV\" b.pgm - >> out.pgm",
            "standard output: cannot write image: File too large" },
    };
    for (const auto& c : cases) {
        const auto r = bash(c.first);
        EXPECT_EQ(r.status, 1) << c.first;
        EXPECT_EQ(r.err, "pgmconv: " + c.second + "\n") << c.first;
        EXPECT_EQ(readFile(dir.file("out.pgm")), old) << c.first;
    }
    EXPECT_EQ(
        dir.entries(), (std::vector<std::string>{ "a.pgm", "b.pgm", "bad.pgm", "out.pgm", "sub" }));
}

// A directory where no new file can be made: a writable file in it is
// rewritten in place, as a shell's ">" would write it; a read-only file and
// a new name are refused. Root may write anywhere, so root runs the tool as
// nobody.
TEST_F(ToolsTest, ReadOnlyDirectory)
{
    const testsupport::Unprivileged unprivileged({ pgmconv }, sharedLibrary);
    if (!unprivileged.unavailable().empty())
        GTEST_SKIP() << unprivileged.unavailable();
    ASSERT_EQ(::mkdir(dir.file("ro").c_str(), 0755), 0);
    writeFile(dir.file("ro/open.pgm"), "precious");
    writeFile(dir.file("ro/closed.pgm"), "precious");
    ASSERT_EQ(::chmod(dir.file("ro/open.pgm").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.file("ro/closed.pgm").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string conv = unprivileged.command(pgmconv) + " b.pgm ";
    const auto open = bash(conv + "ro/open.pgm");
    const auto closed = bash(conv + "ro/closed.pgm");
    const auto fresh = bash(conv + "ro/new.pgm");
    ::chmod(dir.file("ro").c_str(), 0755);
    EXPECT_EQ(open.status, 0);
    EXPECT_EQ(open.err, "");
    EXPECT_EQ(readFile(dir.file("ro/open.pgm")), "P5\n2\n1\n255\nxy");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "pgmconv: ro/closed.pgm: cannot write image: Permission denied\n");
    EXPECT_EQ(readFile(dir.file("ro/closed.pgm")), "precious");
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.err, "pgmconv: ro/new.pgm: cannot write image: Permission denied\n");
    EXPECT_EQ(testsupport::entries(dir.file("ro")),
        (std::vector<std::string>{ "closed.pgm", "open.pgm" }));
}

// A save killed by SIGKILL may leave a temporary file beside OUT, named
// ".OUT.saving-PID-N.tmp"; the next conversion to OUT removes those of
// processes that have ended, and nothing else.
TEST_F(ToolsTest, ConvRemovesTheTemporaryFilesOfEndedSaves)
{
    testsupport::Child child([] { return 0; });
    ASSERT_TRUE(gtestruns::finish(child).exited(0));
    const pid_t ended = child.pid();
    const auto temporary = [](const std::string& out, pid_t pid) {
        return "." + out + ".saving-" + std::to_string(pid) + "-3.tmp";
    };
    for (const std::string& name :
        { temporary("out.pgm", ended), temporary("out.pgm", getpid()), temporary("a.pgm", ended) })
        writeFile(dir.file(name), "P5\n");
    const auto r = runHere({ pgmconv, "b.pgm", "out.pgm" });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.entries(),
        (std::vector<std::string>{ temporary("a.pgm", ended), temporary("out.pgm", getpid()),
            "a.pgm", "b.pgm", "bad.pgm", "out.pgm" }));
}

TEST_F(ToolsTest, ConvRefusesAnImageWithoutPixels)
{
    writeFile(dir.file("out.pgm"), "precious");
    for (const char* empty : { "P5 0 3 255\n", "P2\n4 0\n255\n", "P5 0 0 255\n" }) {
        writeFile(dir.file("empty.pgm"), empty);
        for (const char* out : { "out.pgm", "new.pgm", "-" }) {
            const auto r = runHere({ pgmconv, "empty.pgm", out });
            EXPECT_EQ(r.status, 1) << empty << out;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err,
                "pgmconv: " + std::string(*out == '-' ? "standard output" : out) +
                    ": cannot write image: width or height is 0\n");
        }
    }
    EXPECT_EQ(readFile(dir.file("out.pgm")), "precious");
    EXPECT_FALSE(testsupport::exists(dir.file("new.pgm")));
}

// Names with control characters are quoted for the shell wherever the tools
// print them; other names are printed as they are.
TEST_F(ToolsTest, NamesWithControlCharactersAreQuoted)
{
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        { "plain.pgm",                "plain.pgm" },
        { "with space's.pgm",         "with space's.pgm" },
        { "\xc3\xa9t\xc3\xa9.pgm",    "\xc3\xa9t\xc3\xa9.pgm" },      // UTF-8
        { "a\nb.pgm",                 "'a'$'\\n''b.pgm'" },
        { "\x1b[2Jred",               "''$'\\033''[2Jred'" },
        { "tab\t\r",                  "'tab'$'\\t\\r'" },
        { "it's\a",                   "'it'\\''s'$'\\a'" },
        { "del\x7f",                  "'del'$'\\177'" },
        { "caf\xe9",                  "'caf'$'\\351'" },              // not UTF-8
        { "\xc2\x9b" "1m",            "''$'\\302\\233''1m'" },       // C1 control in UTF-8
        { "\xe0\x80\xaf",             "''$'\\340\\200\\257'" },      // overlong
    };
    // clang-format on
    writeFile(dir.file("empty.pgm"), "P5 0 1 255\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        const auto missing = runHere({ pgminfo, c.first });
        EXPECT_EQ(missing.err,
            "pgminfo: " + c.second + ": cannot read image: No such file or directory\n");
        const auto refused = runHere({ pgmconv, "empty.pgm", c.first });
        EXPECT_EQ(
            refused.err, "pgmconv: " + c.second + ": cannot write image: width or height is 0\n");
        writeFile(dir.file(c.first), readFile(dir.file("b.pgm")));
        EXPECT_EQ(runHere({ pgminfo, "-1", c.first }).out, c.second + "\tP5\t2\t1\t255\n");
        EXPECT_EQ(
            runHere({ pgminfo, c.first, "b.pgm" }).out.rfind("==> " + c.second + " <==\n", 0), 0u);
    }
}

// Every way a file fails to read, through both tools: the message names the
// file and gives the library's reason, the status is 1 and nothing is written.
TEST_F(ToolsTest, ReadFailuresSayWhy)
{
    enum class Make { File, Nothing, Directory, Unreadable };
    struct Case {
        const char* name;
        Make make;
        std::string bytes;
        std::string reason;
    };
    // clang-format off
    const Case cases[] = {
        { "missing.pgm", Make::Nothing, "", "No such file or directory" },
        { "sub", Make::Directory, "", "Is a directory" },
        { "secret.pgm", Make::Unreadable, "P5 1 1 255\nx", "Permission denied" },
        { "empty.pgm", Make::File, "", "not a PGM file (the file is empty)" },
        { "colour.ppm", Make::File, "P6 1 1 255\nrgb",
            "a colour (PPM) image: this viewer shows greyscale images; ppmtopgm converts one" },
        { "colour.pam", Make::File,
            "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nrgb",
            "a colour (PAM RGB) image: this viewer shows greyscale images; ppmtopgm converts one" },
        { "bits.pbm", Make::File, "P1\n2 1\n0 2\n", "sample 2 of 2 is not 0 or 1 (byte offset 9)" },
        { "text.pgm", Make::File, "hello\n",
            "not a PGM file (magic \"hello\"; a PGM file begins with P2 or P5)" },
        { "short.pgm", Make::File, "P2 3", "the header ends before the height" },
        { "letter.pgm", Make::File, "P5 3 x 255\n", "the height is not a number (byte offset 5)" },
        { "negative.pgm", Make::File, "P5 -3 1 255\nxyz", "the width is negative (-3)" },
        { "raster.pgm", Make::File, "P5 3 2 255\nab", "the raster ends early: 3 of 6 samples" },
        { "plain.pgm", Make::File, "P2 2 2 15\n1 2 3\n\n\n\n",
            "the raster ends early: 3 of 4 samples" },
        { "sample.pgm", Make::File, "P2 3 1 255\n1 2 . 3\n",
            "sample 3 of 3 is not a number (byte offset 15)" },
        { "range.pgm", Make::File, "P2 1 1 255\n40000\n",
            "sample 1 of 1 is out of the range 0 to 255 (byte offset 11)" },
        { "wraps.pgm", Make::File, "P2 2 2 255\n12 300 -1 256\n",
            "sample 2 of 4 is out of the range 0 to 255 (byte offset 14)" },
        { "negative8.pgm", Make::File, "P2 2 1 100\n7 -1\n",
            "sample 2 of 2 is out of the range 0 to 255 (byte offset 13)" },
        { "huge.pgm", Make::File, "P5 40000 40000 255\nxy",
            "the raster ends early: 3 of 1600000000 samples" },
        { "toolarge.pgm", Make::File, "P5 50000 50000 255\n",
            "the image is too large: 50000 x 50000 pixels (at most 2147483647)" },
        { "maxval.pgm", Make::File, "P5 1 1 70000\nxy", "the maximum value 70000 is above 65535" },
        { "wide.pgm", Make::File, "P5 3 2 1023\n1234567", "the raster ends early: 4 of 6 samples" },
        { "wideplain.pgm", Make::File, "P2 2 1 1023\n5 70000\n",
            "sample 2 of 2 is out of the range 0 to 65535 (byte offset 14)" },
    };
    // clang-format on
    // Root reads every file, so root reads the unreadable one as nobody.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const testsupport::Unprivileged unprivileged({ pgminfo, pgmconv }, sharedLibrary);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (c.make == Make::Directory) {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        }
        if (c.make == Make::File || c.make == Make::Unreadable)
            writeFile(path, c.bytes);
        std::string info = "\"$PGMINFO\" ", conv = "\"$PGMCONV\" ";
        if (c.make == Make::Unreadable) {
            ASSERT_EQ(::chmod(path.c_str(), 0), 0);
            if (!unprivileged.unavailable().empty()) {
                std::printf("%s: skipped: %s\n", c.name, unprivileged.unavailable().c_str());
                continue;
            }
            info = unprivileged.command(pgminfo) + " ";
            conv = unprivileged.command(pgmconv) + " ";
        }
        const std::string name = c.name;
        const auto infoRun = bash(info + name);
        EXPECT_EQ(infoRun.status, 1);
        EXPECT_EQ(infoRun.out, "");
        EXPECT_EQ(infoRun.err, "pgminfo: " + name + ": cannot read image: " + c.reason + "\n");
        const auto convRun = bash(conv + name + " out.pgm");
        EXPECT_EQ(convRun.status, 1);
        EXPECT_EQ(convRun.out, "");
        EXPECT_EQ(convRun.err, "pgmconv: " + name + ": cannot read image: " + c.reason + "\n");
        EXPECT_FALSE(testsupport::exists(dir.file("out.pgm")));
    }
}

TEST_F(ToolsTest, InfoReportsWideImages)
{
    writeFile(dir.file("w5.pgm"), wideRaw);
    writeFile(dir.file("w2.pgm"), widePlain);
    writeFile(dir.file("256.pgm"), "P2 1 1 256 256");
    const auto r = runHere({ pgminfo, "w5.pgm", "w2.pgm", "256.pgm" });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
        "==> w5.pgm <==\n" + report(3, 1, 1023) + "==> w2.pgm <==\n" + report(2, 2, 65535) +
            "==> 256.pgm <==\n" + report(1, 1, 256));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(runHere({ pgminfo, "-1", "w5.pgm", "w2.pgm", "a.pgm" }).out,
        "w5.pgm\tP5\t3\t1\t1023\nw2.pgm\tP2\t2\t2\t65535\na.pgm\tP2\t3\t2\t15\n");
    // The report of one wide file is exactly the six lines.
    EXPECT_EQ(runHere({ pgminfo, "w2.pgm" }).out, report(2, 2, 65535));
}

// What pgmconv writes for each kind of input: the maximum value and samples
// of the input, unless the maximum value is one that no valid file carries.
TEST_F(ToolsTest, ConvKeepsTheMaximumValueAndSamples)
{
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const std::string wideOut = "P5\n3\n1\n1023\n\x03\xff\x00\x00\x01\x02"s;
    // clang-format off
    const Case cases[] = {
        { "8-bit raw", "P5 2 1 200\n\x00\xc8"s, "P5\n2\n1\n200\n\x00\xc8"s },
        { "8-bit plain, maxval 1", "P2 3 1 1\n0 1 1\n", "P5\n3\n1\n1\n\x00\x01\x01"s },
        // "P2" samples of an 8-bit image from 0 to 255 are kept as they are
        // ("-0" is 0); one outside is refused (ReadFailuresSayWhy).
        { "8-bit plain, signs", "P2 2 1 100\n-0 +255\n", "P5\n2\n1\n255\n\x00\xff"s },
        { "8-bit plain, signs within the maxval", "P2 1 1 100\n+100\n", "P5\n1\n1\n100\n\x64" },
        { "wide raw", wideRaw, wideOut },
        { "wide plain", widePlain,
            "P5\n2\n2\n65535\n\x00\x00\xff\xff\x01\x2c\x00\x07"s },
        { "maxval 256", "P2 2 1 256 0 256", "P5\n2\n1\n256\n\x00\x00\x01\x00"s },
        // A maximum value other readers reject: 255 for 8-bit, 65535 for wide.
        { "maxval 0", "P5 2 1 0\n\x00\x07"s, "P5\n2\n1\n255\n\x00\x07"s },
        { "negative maxval", "P2 1 1 -3 5", "P5\n1\n1\n255\n\x05" },
        { "8-bit sample above the maxval", "P2 2 1 15\n3 20\n", "P5\n2\n1\n255\n\x03\x14" },
        { "wide sample above the maxval", "P2 2 1 1000\n5 2000\n",
            "P5\n2\n1\n65535\n\x00\x05\x07\xd0"s },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("in.pgm"), c.in);
        const auto r = runHere({ pgmconv, "in.pgm", "out.pgm" });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(readFile(dir.file("out.pgm")), c.out);
    }
}

TEST_F(ToolsTest, ConvRescalesToAGivenMaximumValue)
{
    struct Case {
        std::string in;
        const char* maxval;
        std::string out;
    };
    // clang-format off
    const Case cases[] = {
        // round(s * 255 / 15) = 17 s
        { readFile(dir.file("a.pgm")), "255", "P5\n3\n2\n255\n\x00\x11\x22\x33\x44\xff"s },
        // 1023 0 258 to 255: 255, 0, 64.31 -> 64
        { wideRaw, "255", "P5\n3\n1\n255\n\xff\x00\x40"s },
        // 0 1 2 3 4 15 to 7: halves round up (7/15 * 1 = 0.47, * 2 = 0.93, * 3 = 1.4)
        { readFile(dir.file("a.pgm")), "7", "P5\n3\n2\n7\n\x00\x00\x01\x01\x02\x07"s },
        // 1 / 2 * 3 = 1.5 rounds up to 2
        { "P2 3 1 2\n0 1 2\n", "3", "P5\n3\n1\n3\n\x00\x02\x03"s },
        { "P5 2 1 255\n\x01\xff", "65535", "P5\n2\n1\n65535\n\x01\x01\xff\xff"s },
        { "P5 1 1 255\n\x80", "255", "P5\n1\n1\n255\n\x80"s },
        // From the maximum value pgmconv would write without --maxval.
        { "P2 2 1 15\n3 20\n", "1", "P5\n2\n1\n1\n\x00\x00"s },
        { "P5 2 1 0\n\x00\x80"s, "1", "P5\n2\n1\n1\n\x00\x01"s },
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " to " + c.maxval);
        writeFile(dir.file("in.pgm"), c.in);
        for (const std::vector<std::string>& option :
            { std::vector<std::string>{ "--maxval", c.maxval },
                { std::string("--maxval=") + c.maxval } }) {
            std::vector<std::string> argv = { pgmconv };
            argv.insert(argv.end(), option.begin(), option.end());
            argv.insert(argv.end(), { "in.pgm", "out.pgm" });
            const auto r = runHere(argv);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out + r.err, "");
            EXPECT_EQ(readFile(dir.file("out.pgm")), c.out);
        }
    }
    // An image without pixels is still refused.
    writeFile(dir.file("in.pgm"), "P5 0 1 255\n");
    EXPECT_EQ(runHere({ pgmconv, "--maxval=9", "in.pgm", "-" }).err,
        "pgmconv: standard output: cannot write image: width or height is 0\n");
}

// Every sample value, rescaled as netpbm's pamdepth rescales it.
TEST_F(ToolsTest, ConvRescalesAsPamdepth)
{
    const std::pair<int, int> scales[] = { { 65535, 255 }, { 255, 65535 }, { 1023, 4095 },
        { 15, 255 }, { 4095, 1 }, { 1000, 7 }, { 65535, 65534 }, { 256, 255 }, { 255, 256 },
        { 1, 65535 }, { 3, 5 } };
    for (const auto& [from, to] : scales) {
        SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
        // One sample of each value, as text.
        std::string in = "P2 " + std::to_string(from + 1) + " 1 " + std::to_string(from) + "\n";
        for (int v = 0; v <= from; ++v)
            in += std::to_string(v) + "\n";
        writeFile(dir.file("in.pgm"), in);
        const std::string n = std::to_string(to);
        ASSERT_EQ(bash("pamdepth " + n + " in.pgm > theirs.pgm").status, 0);
        ASSERT_EQ(runHere({ pgmconv, "--maxval", n, "in.pgm", "ours.pgm" }).status, 0);
        const std::string ours = readFile(dir.file("ours.pgm"));
        const std::string theirs = readFile(dir.file("theirs.pgm"));
        const size_t raster = size_t(from + 1) * (to > 255 ? 2 : 1);
        ASSERT_GE(ours.size(), raster);
        ASSERT_GE(theirs.size(), raster);
        EXPECT_EQ(ours.substr(0, ours.size() - raster),
            "P5\n" + std::to_string(from + 1) + "\n1\n" + n + "\n");
        EXPECT_TRUE(ours.substr(ours.size() - raster) == theirs.substr(theirs.size() - raster));
    }
}

TEST_F(ToolsTest, ConvRefusesABadMaximumValue)
{
    for (const char* bad : { "0", "65536", "100000000000000000000", "", "abc", "-5", "+5", " 5",
             "5 ", "1e3", "0x10" }) {
        const auto r = runHere({ pgmconv, "--maxval", bad, "a.pgm", "out.pgm" });
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("pgmconv: --maxval: not a number from 1 to 65535: " +
                          std::string(bad) + "\nusage: pgmconv [--maxval=N] IN OUT\n",
                      0),
            0u)
            << r.err;
    }
    const auto missing = runHere({ pgmconv, "a.pgm", "out.pgm", "--maxval" });
    EXPECT_EQ(missing.status, 2); // "--maxval" is taken as a third operand
    const auto noValue = runHere({ pgmconv, "--maxval" });
    EXPECT_EQ(noValue.status, 2);
    EXPECT_NE(noValue.err.find("requires an argument"), std::string::npos) << noValue.err;
    EXPECT_FALSE(testsupport::exists(dir.file("out.pgm")));
}

// A held descriptor on a read-write file that was longer than the image:
// the file is cut at the end of the image.
TEST_F(ToolsTest, ConvThroughAHeldDescriptorCutsTheOldTail)
{
    writeFile(dir.file("old.pgm"), std::string(100, 'o'));
    const auto r = runHere(
        { "/bin/sh", "-c", "exec \"$0\" \"$1\" /dev/fd/3 3<>\"$2\"", pgmconv, "b.pgm", "old.pgm" });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(readFile(dir.file("old.pgm")), "P5\n2\n1\n255\nxy");
}

// A hard-linked target is rewritten in place under the file's lock: while
// another process holds a lock on it (here a reader's shared one), pgmconv
// says that it waits, leaves the file as it is, and writes it once the lock
// is let go.
TEST_F(ToolsTest, ConvSaysWhenItWaitsForALock)
{
    const std::string target = dir.file("target.pgm");
    writeFile(target, "the old image");
    ASSERT_EQ(link(target.c_str(), dir.file("other.pgm").c_str()), 0);
    const int held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    testsupport::Process::Launch launch;
    launch.argv = { pgmconv, "b.pgm", "target.pgm" };
    launch.cwd = dir.path();
    testsupport::Process conv(launch);
    ASSERT_TRUE(conv.started());
    const std::string waiting = "pgmconv: target.pgm: waiting for a lock on the file\n";
    // Until the line comes, or the program ends without it (or a generous
    // time is over: a silent wait).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (conv.errors().find('\n') == std::string::npos && conv.running() &&
        std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(conv.errors(), waiting);
    EXPECT_EQ(readFile(dir.file("other.pgm")), "the old image");
    ASSERT_EQ(flock(held, LOCK_UN), 0);
    close(held);
    EXPECT_EQ(conv.wait(testsupport::childTimeLimit), 0);
    EXPECT_EQ(conv.errors(), waiting);
    EXPECT_EQ(readFile(dir.file("other.pgm")), "P5\n2\n1\n255\nxy");
}

// A "P5" raster is the file's last width x height samples, so bytes between
// the header and those samples are not part of the image (and bytes after
// the raster shift it). Each tool says how many, for a file and for a
// stream alike: pgminfo in its report (the one-line form stays as it is, and
// the notice goes to standard error), pgmconv on standard error, and the
// image converts as it reads.
TEST_F(ToolsTest, BytesThatAreNotPartOfTheImageAreTold)
{
    struct Case {
        const char* what;
        std::string bytes;
        int width, height, maxValue;
        std::string raster; // what pgmconv writes after its header
        int64_t unused;
    };
    const std::string one = "P5 1 1 255\nA";
    const Case cases[] = {
        { "final line feed", "P5\n3 2\n255\nabcdef\n", 3, 2, 255, "bcdef\n", 1 },
        { "bytes before the raster", "P5 2 1 255\nJUNKxy", 2, 1, 255, "xy", 4 },
        { "a second image after it", one + "P5 1 1 255\nB", 1, 1, 255, "B", 12 },
        // Samples 1 and 2 read as 256 and 512.
        { "wide, with a final zero", "P5 2 1 1023\n\x00\x01\x00\x02\x00"s, 2, 1, 1023,
            "\x01\x00\x02\x00"s, 1 },
        { "none", "P5 2 1 255\nxy", 2, 1, 255, "xy", 0 },
        { "no raster", "P5 0 1 255\n\n\n", 0, 1, 255, "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("in.pgm"), c.bytes);
        const std::string notice = c.unused == 0 ? ""
                                                 : std::to_string(c.unused) +
                (c.unused == 1
                        ? " byte between the header and the raster is not part of the image"
                        : " bytes between the header and the raster are not part of the image");
        const auto told = [&](const std::string& program, const std::string& name) {
            return notice.empty() ? std::string() : program + ": " + name + ": " + notice + "\n";
        };
        std::string info = report(c.width, c.height, c.maxValue);
        if (c.unused > 0)
            info.insert(info.size() - 1,
                "Unused: " + std::to_string(c.unused) + (c.unused == 1 ? " byte" : " bytes") +
                    " between the header and the raster.\n");
        for (const char* way : { "TOOL in.pgm", "cat in.pgm | TOOL -" }) {
            SCOPED_TRACE(way);
            const std::string name = way[0] == 'c' ? "standard input" : "in.pgm";
            const auto r = bash(withTool(way, "\"$PGMINFO\""));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, info);
            EXPECT_EQ(r.err, "");
            const auto line = bash(withTool(way, "\"$PGMINFO\" -1"));
            EXPECT_EQ(line.status, 0);
            EXPECT_EQ(line.out,
                (name == "in.pgm" ? "in.pgm" : "-") + "\tP5\t"s + std::to_string(c.width) + "\t" +
                    std::to_string(c.height) + "\t" + std::to_string(c.maxValue) + "\n");
            EXPECT_EQ(line.err, told("pgminfo", name));
            if (c.width == 0)
                continue; // not written: other readers refuse it
            const auto conv = bash(withTool(way, "\"$PGMCONV\"") + " out.pgm");
            EXPECT_EQ(conv.status, 0);
            EXPECT_EQ(conv.err, told("pgmconv", name));
            EXPECT_EQ(readFile(dir.file("out.pgm")),
                "P5\n" + std::to_string(c.width) + "\n" + std::to_string(c.height) + "\n" +
                    std::to_string(c.maxValue) + "\n" + c.raster);
        }
    }
}

// pgmconv built to wait before each of its passes over IN, so that a test
// changes IN there (ConvPassesHook.cpp): args run in the test directory, and
// change(pass) is called at each pass. The passes reached come back, in order.
struct PassesRun {
    int status = -1;
    std::string out, err, passes;
};

PassesRun convertChanging(const std::string& cwd, const std::vector<std::string>& args,
    const std::function<void(int pass)>& change)
{
    PassesRun r;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return r;
    testsupport::Process::Launch launch;
    launch.argv = { pgmconvPasses };
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = cwd;
    launch.keepDescriptor = ends[1];
    launch.environment = { { "PGMCONV_PASSES_FD", std::to_string(ends[1]) } };
    testsupport::Process conv(launch);
    ::close(ends[1]);
    for (;;) {
        // A pass, or the end of the program; a generous limit, past which
        // the wait below reports the hang.
        pollfd ready = { ends[0], POLLIN, 0 };
        char pass = 0;
        if (::poll(&ready, 1, int(testsupport::childTimeLimit * 1000)) != 1 ||
            ::read(ends[0], &pass, 1) != 1)
            break;
        r.passes += pass;
        change(pass - '0');
        if (::write(ends[0], "", 1) != 1)
            break;
    }
    ::close(ends[0]);
    r.status = conv.wait(testsupport::childTimeLimit);
    r.out = conv.output();
    r.err = conv.errors();
    return r;
}

// pgmconv opens IN again for each pass; a file rewritten in place between
// them (a frame that a script writes while another converts it) fails the
// conversion with a reason, and the target stays as it was: a header other
// than the first, or a sample beyond what the survey found (the rescaling
// table's range), which would otherwise be read past the table.
TEST_F(ToolsTest, ConvFailsWhenTheFileChangesBetweenItsPasses)
{
    const std::string changed = "the file changed while it was read";
    struct Case {
        const char* what;
        std::string before, after; // IN's bytes, and what they become at the pass
        int pass; // 1: the survey, 2: the save
        std::string passes; // the passes reached
        std::string reason;
    };
    const std::string above =
        changed + " (sample 2 is 255, above the maximum value 100 read first)";
    // clang-format off
    const Case cases[] = {
        { "a sample above the maximum value", "P5 3 1 100\n\x00\x64\x07"s,
            "P5 3 1 100\n\x00\xff\x07"s, 2, "12", above },
        { "a plain sample above it", "P2 3 1 100\n0 100 7\n", "P2 3 1 100\n0 255 7\n", 2, "12",
            above },
        { "a wide sample above it", "P5 2 1 1000\n\x00\x05\x03\xe8"s,
            "P5 2 1 1000\n\x00\x05\xff\xff"s, 2, "12",
            changed + " (sample 2 is 65535, above the maximum value 1000 read first)" },
        { "another size", "P5 3 1 100\nabc", "P5 2 1 100\nab", 2, "12", changed },
        { "another size, no survey", "P5 3 1 255\nabc", "P5 1 3 255\nabc", 2, "2", changed },
        { "a wide image", "P5 2 1 100\n\x05\x06"s, "P5 2 1 1000\n\x00\x05\x03\xe8"s, 2, "12",
            changed },
        { "an 8-bit image", "P5 2 1 65535\n\x00\x05\x03\xe8"s, "P5 2 1 255\nab", 2, "2",
            changed },
        { "another maximum value before the survey", "P5 2 1 100\n\x05\x06"s,
            "P5 2 1 255\n\x05\xc8"s, 1, "1", changed },
        { "another encoding", "P2 2 1 100\n5 6\n", "P5 2 1 100\n\x05\x06"s, 2, "12", changed },
    };
    // clang-format on
    for (const Case& c : cases) {
        for (const char* option : { "", "--maxval=255", "--maxval=4095" }) {
            SCOPED_TRACE(std::string(c.what) + " " + option);
            writeFile(dir.file("in.pgm"), c.before);
            writeFile(dir.file("out.pgm"), "old");
            std::vector<std::string> args;
            if (*option)
                args.push_back(option);
            args.insert(args.end(), { "in.pgm", "out.pgm" });
            const auto r = convertChanging(dir.path(), args, [&](int pass) {
                if (pass == c.pass)
                    writeFile(dir.file("in.pgm"), c.after);
            });
            EXPECT_EQ(r.passes, c.passes);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "pgmconv: in.pgm: cannot read image: " + c.reason + "\n");
            EXPECT_EQ(readFile(dir.file("out.pgm")), "old");
            // Unchanged, the same conversion goes through.
            writeFile(dir.file("in.pgm"), c.before);
            const auto same = convertChanging(dir.path(), args, [](int pass) { (void)pass; });
            EXPECT_EQ(same.status, 0);
            EXPECT_EQ(same.err, "");
        }
    }
    EXPECT_EQ(dir.entries(),
        (std::vector<std::string>{ "a.pgm", "b.pgm", "bad.pgm", "in.pgm", "out.pgm" }));
}

// OUT the very file IN is, through a descriptor the process holds: blocks
// written there would overtake the rest of IN, so IN is read whole first,
// and the file becomes the conversion of what it held, however much longer.
TEST_F(ToolsTest, ConvIntoItsOwnInputThroughADescriptor)
{
    // More samples than a block of the save (1 Mi).
    const int w = 1200, h = 1000;
    const std::string image = testsupport::rawPgm(w, h, 255, testsupport::pattern(w, h));
    writeFile(dir.file("in.pgm"), image);
    for (const std::string option : { "--maxval=65535", "--maxval=255", "--maxval=7" }) {
        ASSERT_EQ(bash("\"$PGMCONV\" " + option + " in.pgm ref.pgm").status, 0);
        const std::string expected = readFile(dir.file("ref.pgm"));
        for (const char* way : { "\"$PGMCONV\" OPTION in.pgm /proc/self/fd/5 5<>in.pgm",
                 "\"$PGMCONV\" OPTION in.pgm /dev/fd/5 5<>in.pgm",
                 "\"$PGMCONV\" OPTION in.pgm - 1<>in.pgm",
                 "\"$PGMCONV\" OPTION - - <in.pgm 1<>in.pgm" }) {
            std::string command = way;
            command.replace(command.find("OPTION"), 6, option);
            SCOPED_TRACE(command);
            writeFile(dir.file("in.pgm"), image);
            const auto r = bash(command);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(readFile(dir.file("in.pgm")) == expected);
        }
    }
}

// pgmconv converts a file in blocks, and a stream (which cannot be read
// twice) through a whole read: for every read case, with and without a new
// maximum value, the file gives the stream's status, message and bytes, and
// a failed read leaves the target as it was and nothing beside it.
TEST_F(ToolsTest, ConvInBlocksWritesWhatAWholeReadWrites)
{
    const std::string in = dir.file("in.pgm"), out = dir.file("out.pgm"), ref = dir.file("ref.pgm");
    for (const readcases::ReadCase& c : readcases::readCases) {
        writeFile(in, c.bytes);
        for (const std::string option : { "", "--maxval=255", "--maxval=1000", "--maxval=7" }) {
            SCOPED_TRACE(std::string(c.name) + " " + option);
            writeFile(out, "old");
            writeFile(ref, "old");
            const std::string args = option.empty() ? "" : option + " ";
            const auto file = bash("\"$PGMCONV\" " + args + "in.pgm out.pgm");
            const auto stream = bash("cat in.pgm | \"$PGMCONV\" " + args + "- ref.pgm");
            EXPECT_EQ(file.status, stream.status);
            std::string streamErr = stream.err;
            const size_t at = streamErr.find("standard input");
            if (at != std::string::npos)
                streamErr.replace(at, 14, "in.pgm");
            const size_t target = streamErr.find("ref.pgm");
            if (target != std::string::npos)
                streamErr.replace(target, 7, "out.pgm");
            EXPECT_EQ(file.err, streamErr);
            EXPECT_EQ(readFile(out), readFile(ref));
            if (file.status != 0) {
                EXPECT_EQ(readFile(out), "old");
            }
        }
    }
    EXPECT_EQ(dir.entries(),
        (std::vector<std::string>{ "a.pgm", "b.pgm", "bad.pgm", "in.pgm", "out.pgm", "ref.pgm" }));
}

// A large image is converted in memory that does not grow with it: 64 M
// 16-bit samples (128 MB; a sparse file) under an address-space limit of
// 48 MiB, kept as they are and rescaled, where a whole read needs 128 MiB
// for its record alone.
TEST_F(ToolsTest, ConvOfALargeImageKeepsItsMemory)
{
#ifdef PGMVIEW_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    const std::string big = dir.file("big.pgm");
    ASSERT_TRUE(testsupport::writeSparse(big, "P5 8000 8000 65535\n", 128000000));
    for (const std::string option : { "--maxval=65535", "--maxval=255" }) {
        SCOPED_TRACE(option);
        const auto r = bash("ulimit -v 49152 && \"$PGMCONV\" " + option + " big.pgm out.pgm");
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st;
        ASSERT_EQ(::stat(dir.file("out.pgm").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, option == "--maxval=255" ? 64000000 + 17 : 128000000 + 19);
    }
#endif
}

} // namespace
