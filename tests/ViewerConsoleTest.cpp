// The viewer's runs that open no window: what it prints on standard output
// and standard error when the image does not open.
#include "ViewerSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace viewertest;

struct ConsoleCase {
    const char* name;
    std::string program; // argv[0]
    std::vector<std::string> args;
    std::string output;
    // The name and the reason that standard error gives; any reason when
    // null (the library's own tests hold its wording).
    std::string shownName;
    const char* reason;
};

std::ostream& operator<<(std::ostream& os, const ConsoleCase& c) { return os << c.name; }

const std::string path512 = "(512)";

const char* const noSuchFile = "No such file or directory";

const ConsoleCase consoleCases[] = {
    { "NoArgumentNoDefaultImage", "./pgmview", {}, usage("./pgmview") + error, "kestrel.pgm",
        noSuchFile },
    { "TwoArguments", "/usr/bin/pgmview", { "a.pgm", "a.pgm" }, usage("/usr/bin/pgmview") + error,
        "kestrel.pgm", noSuchFile },
    { "OptionBeforePath", "pgmview", { "-iconic", "a.pgm" }, usage("pgmview") + error,
        "kestrel.pgm", noSuchFile },
    { "MissingFile", "pgmview", { "missing.pgm" }, error, "missing.pgm", noSuchFile },
    { "EmptyArgument", "pgmview", { "" }, error, "", noSuchFile },
    { "OptionAloneIsAPath", "pgmview", { "-geometry" }, error, "-geometry", noSuchFile },
    // "-" is a name like any other; the reason says where standard input is.
    { "DashIsAName", "pgmview", { "-" }, error, "-",
        "No such file or directory (standard input is /dev/stdin)" },
    { "NotAnImage", "pgmview", { "notes.txt" }, error, "notes.txt", nullptr },
    { "ColourImage", "pgmview", { "colour.ppm" }, error, "colour.ppm",
        "a colour (PPM) image: this viewer shows greyscale images; ppmtopgm converts one" },
    { "PathOf512Characters", "pgmview", { path512 }, error, path512,
        "the name is longer than 511 bytes" },
    { "MaximumValueAbove65535", "pgmview", { "deep.pgm" }, error, "deep.pgm", nullptr },
    { "WideRasterEndsEarly", "pgmview", { "short16.pgm" }, error, "short16.pgm", nullptr },
    { "WideTextSampleOutOfRange", "pgmview", { "big16.pgm" }, error, "big16.pgm", nullptr },
    // Not shown as its low 8 bits: refused as a wide image's sample is.
    { "TextSampleAbove255", "pgmview", { "big8.pgm" }, error, "big8.pgm",
        "sample 2 of 4 is out of the range 0 to 255 (byte offset 14)" },
    { "NoProgramName", "", {}, usage("pgmview") + error, "kestrel.pgm", noSuchFile },
    // Quoted as the tools quote names.
    { "NameWithAControlCharacter", "pgmview", { "a\nb.pgm" }, error, "'a'$'\\n''b.pgm'",
        noSuchFile },
};

class ViewerConsole : public ::testing::TestWithParam<ConsoleCase> { };

// Standard output holds the fixed error line; standard error says which
// file failed and why, as "pgmview: NAME: cannot read image: REASON".
TEST_P(ViewerConsole, PrintsExactlyAndFails)
{
    const ConsoleCase& c = GetParam();
    TempDir dir;
    writeP5(dir.file("a.pgm"), 3, 3, pattern(3, 3));
    testsupport::writeFile(dir.file("notes.txt"), "P3 not a grey map\n");
    testsupport::writeFile(dir.file("colour.ppm"), "P6\n1 1\n255\n\x10\x20\x30");
    testsupport::writeFile(dir.file("deep.pgm"), "P5\n1 1\n65536\n\x01\x00\x00\x00");
    testsupport::writeFile(dir.file("short16.pgm"), "P5\n2 2\n1023\n\x03\xff\x00\x01\x02");
    testsupport::writeFile(dir.file("big16.pgm"), "P2\n2 1\n1023\n7 65536\n");
    testsupport::writeFile(dir.file("big8.pgm"), "P2 2 2 255\n12 300 -1 256\n");
    std::vector<std::string> argv = { c.program };
    const std::string longName = longPath(dir, 512);
    for (const std::string& a : c.args)
        argv.push_back(a == path512 ? longName : a);
    // No server: no window may be needed.
    Process run(viewer, argv, dir.path(), ":31999", Extras{ {}, true });
    EXPECT_EQ(run.wait(30), 1);
    EXPECT_EQ(run.output(), c.output);
    const std::string start =
        "pgmview: " + (c.shownName == path512 ? longName : c.shownName) + ": cannot read image: ";
    const std::string& errors = run.errors();
    if (c.reason) {
        EXPECT_EQ(errors, start + c.reason + "\n");
    } else {
        EXPECT_EQ(errors.compare(0, start.size(), start), 0) << errors;
        EXPECT_GT(errors.size(), start.size() + 1) << "no reason";
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ViewerConsole, ::testing::ValuesIn(consoleCases),
    [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

// A "P5" raster is the file's last samples: bytes between the header and
// them are not part of the image, and the viewer says so in one line on
// standard error as soon as the image is read, before any window (here no
// server: GLUT then ends the run).
TEST(ViewerNotice, BytesThatAreNotPartOfTheImageAreTold)
{
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        { "P5\n3 2\n255\nabcdef\n",
            "1 byte between the header and the raster is not part of the image" },
        { "P5 2 1 1023\nJUNK\x01\x02\x03\x04",
            "4 bytes between the header and the raster are not part of the image" },
        { "P5\n3 2\n255\nabcdef", "" },
    };
    for (const auto& [bytes, notice] : cases) {
        SCOPED_TRACE(notice);
        testsupport::writeFile(dir.file("a\tb.pgm"), bytes);
        Process run(viewer, { "pgmview", "a\tb.pgm" }, dir.path(), ":31999", Extras{ {}, true });
        run.wait(30);
        EXPECT_EQ(run.output(), "");
        const std::string& errors = run.errors();
        const std::string line =
            notice.empty() ? "" : "pgmview: 'a'$'\\t''b.pgm': " + notice + "\n";
        EXPECT_EQ(errors.substr(0, line.size()), line) << errors;
        EXPECT_EQ(errors.find("not part of the image", line.size()), std::string::npos) << errors;
        EXPECT_EQ(errors.find("cannot read image"), std::string::npos) << errors;
    }
}

} // namespace
