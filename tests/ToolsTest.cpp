// pgminfo and pgmconv as a user runs them: output, messages and exit codes.
#include "Pgm.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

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
    }
    testfiles::TempDir dir;
};

TEST_F(ToolsTest, InfoReportsEachFileInOrder)
{
    const auto r = run({ pgminfo, dir.file("a.pgm"), dir.file("b.pgm") });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report(3, 2, 15) + report(2, 1, 255));
    EXPECT_EQ(r.err, "");
}

TEST_F(ToolsTest, InfoGoesOnAfterAFileItCannotRead)
{
    const std::string bad = dir.file("bad.pgm"), missing = dir.file("missing.pgm");
    const auto r = run({ pgminfo, bad, dir.file("b.pgm"), missing });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, report(2, 1, 255));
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
    EXPECT_EQ(unwritable.err, "pgmconv: " + nowhere + ": cannot write image\n");

    // A file-size limit cuts the write short: the old file stays whole.
    const auto limited = run({ "/bin/sh", "-c",
        "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$1\" \"$2\"", pgmconv, dir.file("b.pgm"), out });
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "pgmconv: " + out + ": cannot write image\n");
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

} // namespace
