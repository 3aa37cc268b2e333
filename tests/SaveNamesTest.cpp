// How a save finds and names files: every kind of name where no /proc is
// mounted (containers, chroots), and the temporary files that a save killed
// by SIGKILL leaves.
#include "Pgm.h"
#include "SaveSupport.h"
#include "TestFiles.h"
#include "support/Files.h"
#include "support/Mounts.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace savetest;
using testsupport::readFile;
using testsupport::writeFile;

struct Name {
    const char* what;
    std::function<std::string(const std::string& dir)> prepare; // the name to save to
    const char* lands; // where the image is then, in dir
    std::vector<std::string> entries; // of dir afterwards
};

// Every kind of regular file and link a name can lead to, saved in dir.
void saveEveryKindOfName(const std::string& dir)
{
    const Name names[] = {
        { "a new file", [](const std::string& d) { return d + "/new.pgm"; }, "new.pgm",
            { "new.pgm" } },
        { "an existing file",
            [](const std::string& d) {
                writeFile(d + "/old.pgm", std::string(100, 'o'));
                return d + "/old.pgm";
            },
            "old.pgm", { "old.pgm" } },
        { "a file with two names",
            [](const std::string& d) {
                writeFile(d + "/a.pgm", "old");
                link((d + "/a.pgm").c_str(), (d + "/b.pgm").c_str());
                return d + "/a.pgm";
            },
            "b.pgm", { "a.pgm", "b.pgm" } },
        { "a link to a file",
            [](const std::string& d) {
                writeFile(d + "/real.pgm", "old");
                symlink("real.pgm", (d + "/link.pgm").c_str());
                return d + "/link.pgm";
            },
            "real.pgm", { "link.pgm", "real.pgm" } },
        { "a link to a link to a file in a subdirectory",
            [](const std::string& d) {
                mkdir((d + "/sub").c_str(), 0755);
                writeFile(d + "/sub/real.pgm", "old");
                symlink("sub/real.pgm", (d + "/inner").c_str());
                symlink((d + "/inner").c_str(), (d + "/outer").c_str());
                return d + "/outer";
            },
            "sub/real.pgm", { "inner", "outer", "sub" } },
        { "a link upwards from a subdirectory",
            [](const std::string& d) {
                mkdir((d + "/sub").c_str(), 0755);
                writeFile(d + "/up.pgm", "old");
                symlink("../up.pgm", (d + "/sub/up").c_str());
                return d + "/sub/up";
            },
            "up.pgm", { "sub", "up.pgm" } },
        { "a dangling link",
            [](const std::string& d) {
                symlink("made.pgm", (d + "/link.pgm").c_str());
                return d + "/link.pgm";
            },
            "made.pgm", { "link.pgm", "made.pgm" } },
        { "standard output on a file",
            [](const std::string& d) {
                const int fd = open((d + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(fd, 1);
                close(fd);
                return std::string("/dev/stdout");
            },
            "out", { "out" } },
    };
    for (const Name& name : names) {
        SCOPED_TRACE(name.what);
        testsupport::TempDir scene(dir);
        // Each case in a directory of its own, which the caller may write.
        ASSERT_EQ(chmod(scene.path().c_str(), 0755), 0);
        std::fflush(stdout);
        const int output = dup(1); // the case may take standard output
        const std::string target = name.prepare(scene.path());
        errno = 0;
        const bool saved = Pgm::save(target.c_str(), 3, 2, sixPixels);
        const int reason = errno;
        dup2(output, 1);
        close(output);
        EXPECT_TRUE(saved) << std::strerror(reason);
        EXPECT_EQ(readFile(scene.file(name.lands)), sixPixelImage);
        EXPECT_EQ(scene.entries(), name.entries);
    }
}

// In a child: as nobody, in a directory of nobody's own, the same names.
// Linux before 6.10 lets only a process with CAP_DAC_READ_SEARCH link an
// open file by its descriptor alone (AT_EMPTY_PATH), as it is refused here.
int saveEveryKindOfNameAsNobody(void* arg)
{
    const std::string& dir = *static_cast<std::string*>(arg);
    if (!becomeNobody() || !refuseCall(__NR_linkat, 4, AT_EMPTY_PATH, ENOENT))
        return 2;
    saveEveryKindOfName(dir);
    std::fflush(nullptr);
    return ::testing::Test::HasFailure() ? 1 : 0;
}

// Without /proc, where the descriptor of an open file cannot be turned back
// into its name, every kind of name saves as it does with /proc, for root
// and for a user without privileges (who cannot link an unnamed file by its
// descriptor alone).
TEST(SaveWithoutProc, EveryKindOfName)
{
    const auto dir = sharedDir();
    if (!dir)
        GTEST_SKIP() << "no directory for temporary files that user nobody can reach";
    std::string nobodys = dir->file("nobody");
    ASSERT_EQ(mkdir(nobodys.c_str(), 0755), 0);
    const std::string note = testfiles::inPrivateMounts([&](std::string& note) {
        note = testsupport::hideProc();
        if (!note.empty())
            return;
        ASSERT_NE(access("/proc/self/fd", F_OK), 0);
        saveEveryKindOfName(dir->path());
        ASSERT_EQ(chown(nobodys.c_str(), 65534, 65534), 0);
        EXPECT_EQ(testfiles::inChild(saveEveryKindOfNameAsNobody, &nobodys), 0);
    });
    if (!note.empty())
        GTEST_SKIP() << note;
}

// The number of a process that has ended.
pid_t endedProcess()
{
    testsupport::Child child([] { return 0; });
    EXPECT_TRUE(testfiles::finish(child).exited(0));
    return child.pid();
}

// The name of the n-th temporary file of process pid for target.
std::string temporaryOf(const std::string& target, pid_t pid, int n = 0)
{
    return "." + target + ".saving-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

// What a save killed by SIGKILL leaves beside its target is removed by the
// next save of that target: files of exactly the temporaries' pattern, owned
// by the caller, whose process has ended and which no process holds locked
// (as a save in another PID namespace, where the number is another
// process's, holds its own). Nothing else goes.
TEST(SaveTemporaries, TheNextSaveRemovesThoseOfEndedProcesses)
{
    enum class Make { File, Directory, Link, TwoNames, Locked, OtherOwner };
    struct Left {
        std::string name;
        Make make;
        bool removed;
    };
    const pid_t ended = endedProcess(), alive = getpid();
    const std::string was = std::to_string(ended);
    const Left left[] = {
        { temporaryOf("target.pgm", ended), Make::File, true },
        { temporaryOf("target.pgm", ended, 7), Make::File, true },
        { temporaryOf("target.pgm", alive), Make::File, false },
        { temporaryOf("other.pgm", ended), Make::File, false },
        { temporaryOf("target.pgm", ended) + ".bak", Make::File, false },
        { "target.pgm.saving-" + was + "-0.tmp", Make::File, false },
        { ".target.pgm.saving-" + was + "-x.tmp", Make::File, false },
        { ".target.pgm.saving--0.tmp", Make::File, false },
        { ".target.pgm.saving-" + was + ".tmp", Make::File, false },
        { ".target.pgm.saving-+" + was + "-0.tmp", Make::File, false },
        { temporaryOf("target.pgm", ended, 1), Make::Directory, false },
        { temporaryOf("target.pgm", ended, 2), Make::Link, false },
        { temporaryOf("target.pgm", ended, 3), Make::TwoNames, false },
        { temporaryOf("target.pgm", ended, 4), Make::Locked, false },
        { temporaryOf("target.pgm", ended, 5), Make::OtherOwner, false },
    };
    testsupport::TempDir dir;
    const std::string target = dir.file("target.pgm");
    writeFile(target, "the old image");
    std::vector<std::string> kept = { "target.pgm" };
    std::vector<int> locks;
    for (const Left& l : left) {
        const std::string path = dir.file(l.name);
        switch (l.make) {
        case Make::Directory:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        case Make::Link:
            ASSERT_EQ(symlink("target.pgm", path.c_str()), 0);
            break;
        default:
            writeFile(path, "P5\n3\n"); // a save cut short
        }
        if (l.make == Make::TwoNames) {
            ASSERT_EQ(link(path.c_str(), dir.file("second name").c_str()), 0);
            kept.push_back("second name");
        }
        if (l.make == Make::Locked) {
            locks.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
        }
        if (l.make == Make::OtherOwner && (geteuid() != 0 || chown(path.c_str(), 65534, 65534)))
            continue; // only root can give a file away
        if (!l.removed)
            kept.push_back(l.name);
    }
    std::sort(kept.begin(), kept.end());
    ASSERT_TRUE(Pgm::save(target.c_str(), 3, 2, sixPixels));
    EXPECT_EQ(dir.entries(), kept);
    EXPECT_EQ(readFile(target), sixPixelImage);
    for (int fd : locks)
        close(fd);
}

// Saves path in a child that is killed as it renames the complete new file
// over the target, which so stays beside it under a temporary name.
void saveKilledAtRename(const std::string& path)
{
    testsupport::Child child([&] {
        if (!killAtCalls({ __NR_rename, __NR_renameat, __NR_renameat2 }))
            return 2;
        return Pgm::save(path.c_str(), 3, 2, sixPixels) ? 0 : 1;
    });
    EXPECT_TRUE(testfiles::finish(child).signalled(SIGSYS));
}

// Names of up to 255 bytes that share their first 200: what a killed save
// of one leaves is removed by the next save of that one only.
TEST(SaveTemporaries, LongNamesKeepTheirTemporariesApart)
{
    const std::string shared(200, 'n');
    const std::string names[] = { shared + std::string(50, 'a') + ".pgm",
        shared + std::string(50, 'b') + ".pgm" };
    testsupport::TempDir dir;
    std::vector<std::string> left; // what each killed save left
    for (const std::string& name : names) {
        writeFile(dir.file(name), "the old image");
        std::vector<std::string> before = dir.entries();
        saveKilledAtRename(dir.file(name));
        std::vector<std::string> after = dir.entries(), added;
        std::set_difference(
            after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        ASSERT_EQ(added.size(), 1u);
        EXPECT_LE(added[0].size(), 255u);
        left.push_back(added[0]);
    }
    ASSERT_NE(left[0], left[1]);
    // The first name's save takes its own leftover only, then the second's.
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(Pgm::save(dir.file(names[i]).c_str(), 3, 2, sixPixels));
        std::vector<std::string> expected = { names[0], names[1] };
        if (i == 0)
            expected.push_back(left[1]);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.entries(), expected);
    }
}

} // namespace
