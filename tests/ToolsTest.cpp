// pgminfo and pgmconv as a user runs them: output, messages and exit codes.
#include "Pgm.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testfiles::readFile;
using testfiles::run;
using testfiles::writeFile;

const std::string pgminfo = PGMINFO_BINARY;
const std::string pgmconv = PGMCONV_BINARY;

std::string report(int w, int h, int max)
{
    return "===== Pgm =====\nWidth: " + std::to_string(w) +
        " pixels.\nHeight: " + std::to_string(h) + " pixels.\nMax Value: " + std::to_string(max) +
        "\nData Size: " + std::to_string(w * h) + " bytes.\n\n";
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
    static testfiles::RunResult bash(const std::string& script)
    {
        return run({ "/bin/bash", "-c", "cd \"$D\" && " + script });
    }
    // The command with TOOL replaced by tool.
    static std::string withTool(std::string command, const std::string& tool)
    {
        return command.replace(command.find("TOOL"), 4, tool);
    }
    // Runs a program in the test directory, so that names are given as they are.
    testfiles::RunResult runHere(std::vector<std::string> argv) const
    {
        argv.insert(argv.begin(), { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path() });
        return run(argv);
    }
    testfiles::TempDir dir;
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
        "pgminfo: " + bad + ": cannot read image\npgminfo: " + missing + ": cannot read image\n");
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

TEST_F(ToolsTest, ConvWritesRawWithMaximum255)
{
    const std::string out = dir.file("a5.pgm");
    const auto r = run({ pgmconv, dir.file("a.pgm"), out });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(readFile(out), std::string("P5\n3\n2\n255\n\x00\x01\x02\x03\x04\x0f", 17));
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
    EXPECT_EQ(unreadable.err, "pgmconv: " + bad + ": cannot read image\n");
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
        EXPECT_EQ(r.err.rfind("usage: pgmconv IN OUT", 0), 0u);
    }
    const auto help = run({ pgmconv, "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: pgmconv IN OUT", 0), 0u);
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
        EXPECT_EQ(r.err, "pgminfo: bad.pgm: cannot read image\n") << option;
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
    EXPECT_EQ(later.err, "pgminfo: --version: cannot read image\n");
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
    EXPECT_FALSE(testfiles::exists(dir.file("out.pgm")));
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
    const File files[] = { { "a.pgm", report(3, 2, 15) }, { "b.pgm", report(2, 1, 255) },
        { "large.pgm", report(1000, 3001, 255) } };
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
    const Case cases[] = {
        { "bad image through a pipe", "cat bad.pgm | TOOL -", "cannot read image" },
        { "header claiming more than arrives", "printf 'P5 40000 40000 255\\nxy' | TOOL -",
            "cannot read image" },
        { "empty pipe", "TOOL - < /dev/null", "cannot read image" },
        { "closed", "TOOL - <&-", "cannot read image" },
        { "beyond the file-size limit", "ulimit -f 0; cat b.pgm | TOOL -",
            "cannot read image: File too large" },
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
    EXPECT_FALSE(testfiles::exists(dir.file("out.pgm")));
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
        "pgminfo: bad.pgm: cannot read image\n" + infoFailed + "No space left on device\n");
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

TEST_F(ToolsTest, WriteFailureInAReadOnlyDirectorySaysWhy)
{
    // A writable file in a directory where no new file can be made. Root may
    // write anywhere, so root runs the tool as nobody.
    ASSERT_EQ(::mkdir(dir.file("ro").c_str(), 0755), 0);
    writeFile(dir.file("ro/out.pgm"), "precious");
    ASSERT_EQ(::chmod(dir.file("ro/out.pgm").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::string as;
    if (::geteuid() == 0) {
        if (bash("setpriv --reuid=65534 --regid=65534 --clear-groups true").status != 0)
            GTEST_SKIP() << "cannot run as nobody";
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const auto r = bash(as + "\"$PGMCONV\" b.pgm ro/out.pgm");
    ::chmod(dir.file("ro").c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pgmconv: ro/out.pgm: cannot write image: Permission denied\n");
    EXPECT_EQ(readFile(dir.file("ro/out.pgm")), "precious");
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
    EXPECT_FALSE(testfiles::exists(dir.file("new.pgm")));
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
        EXPECT_EQ(missing.err, "pgminfo: " + c.second + ": cannot read image\n");
        const auto refused = runHere({ pgmconv, "empty.pgm", c.first });
        EXPECT_EQ(
            refused.err, "pgmconv: " + c.second + ": cannot write image: width or height is 0\n");
        writeFile(dir.file(c.first), readFile(dir.file("b.pgm")));
        EXPECT_EQ(runHere({ pgminfo, "-1", c.first }).out, c.second + "\tP5\t2\t1\t255\n");
        EXPECT_EQ(
            runHere({ pgminfo, c.first, "b.pgm" }).out.rfind("==> " + c.second + " <==\n", 0), 0u);
    }
}

} // namespace
