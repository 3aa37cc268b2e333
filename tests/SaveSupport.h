// What the tests of Image::Pgm::save share: a small image and its file,
// checks on names, and children that save under limits a test sets.
#ifndef PGMVIEW_SAVESUPPORT_H
#define PGMVIEW_SAVESUPPORT_H

#include "Pgm.h"

#include "TestFiles.h"
#include "support/Files.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace savetest {

using Image::Pgm;

inline const unsigned char sixPixels[6] = { 0, 1, 0x0A, 0x80, 0xFE, 0xFF };
// The file Pgm::save(name, 3, 2, sixPixels) writes.
inline const std::string sixPixelImage =
    std::string("P5\n3\n2\n255\n") + std::string(reinterpret_cast<const char*>(sixPixels), 6);

// A fresh directory that every user can reach (below
// testsupport::sharedTempBase, mode 0755), or none where there is no such
// place.
inline std::unique_ptr<testsupport::TempDir> sharedDir()
{
    const std::string base = testsupport::sharedTempBase();
    if (base.empty())
        return nullptr;
    auto dir = std::make_unique<testsupport::TempDir>(base);
    EXPECT_EQ(chmod(dir->path().c_str(), 0755), 0) << dir->path();
    return dir;
}

inline bool isLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

inline struct stat statOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

struct LimitedSave {
    std::string path;
    rlim_t limit;
};

// In a child: ignore SIGXFSZ, cap the file size, save 3 x 2 pixels. Exits 0
// when save said false.
inline int saveUnderLimit(void* arg)
{
    const LimitedSave& job = *static_cast<LimitedSave*>(arg);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = { job.limit, job.limit };
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
    return Pgm::save(job.path.c_str(), 3, 2, sixPixels) ? 1 : 0;
}

// In a child: from now on the system call nr fails with reason, where its
// argument arg has one of the bits of mask set (with mask 0: always).
inline bool refuseCall(int nr, int arg, unsigned mask, int reason)
{
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    const sock_filter refuse =
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(reason));
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 1, 0),
        allow,
    };
    if (mask) {
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
            static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * arg)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, mask, 1, 0));
        filter.push_back(allow);
    }
    filter.push_back(refuse);
    const sock_fprog program = { static_cast<unsigned short>(filter.size()), filter.data() };
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// In a child: from now on the process is killed at once (no signal to hold
// off) when it makes any of the system calls nrs.
inline bool killAtCalls(const std::vector<int>& nrs)
{
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (int nr : nrs) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program = { static_cast<unsigned short>(filter.size()), filter.data() };
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// As on a file system that cannot make unnamed files.
inline bool refuseUnnamedFiles()
{
    return refuseCall(__NR_openat, 2, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP);
}

// In a child: from now on this process is user and group 65534 (nobody).
inline bool becomeNobody()
{
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// Saves path as user and group 65534, in a child.
inline int saveAsNobody(void* arg)
{
    const std::string& path = *static_cast<std::string*>(arg);
    if (!becomeNobody())
        return 2;
    return Pgm::save(path.c_str(), 3, 2, sixPixels) ? 0 : 1;
}

// Starts one child for each job, all held at a barrier until the last one
// is forked, so that their work overlaps; each exits with what its job
// returns. Waits for all of them; the sum of their exit statuses, where a
// child that did not exit counts 1000.
inline int atOnce(const std::vector<std::function<int()>>& jobs)
{
    int barrier[2];
    if (pipe2(barrier, O_CLOEXEC) != 0)
        return -1;
    std::vector<std::unique_ptr<testsupport::Child>> children;
    for (const auto& job : jobs)
        children.push_back(std::make_unique<testsupport::Child>([&] {
            close(barrier[1]);
            char byte;
            while (read(barrier[0], &byte, 1) < 0 && errno == EINTR) { }
            return job();
        }));
    close(barrier[0]);
    close(barrier[1]); // the children's reads end: they start
    int sum = 0;
    for (const auto& child : children) {
        const int status = testfiles::finish(*child).status();
        sum += status < 0 ? 1000 : status;
    }
    return sum;
}

} // namespace savetest

#endif
