#include "viewer/ViewerThreads.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace viewer {

namespace {

// A pass handed to the workers: its parts are taken one at a time, under the
// pool's lock, by the caller and by the workers that find it queued.
struct Pass {
    Pass(size_t count, unsigned parts, size_t grain, PartWork call, const void* work)
        : count(count), parts(parts), grain(grain), call(call), work(work)
    {
    }
    size_t count;
    unsigned parts;
    size_t grain;
    PartWork call;
    const void* work;
    unsigned taken = 1; // part 0 is the caller's
    unsigned done = 0;
    std::condition_variable finished;

    size_t start(unsigned part) const
    {
        return size_t(uint64_t(count) * part / parts) / grain * grain;
    }
    size_t end(unsigned part) const { return part + 1 == parts ? count : start(part + 1); }
    void run(unsigned part) const { call(work, start(part), end(part), part); }
};

// The viewer's worker threads: each waits for a queued pass, takes its parts
// while any are left, then waits again. Started as passes want them, never
// stopped: the pool lives as long as the process.
class Pool {
public:
    Pool()
    {
        pthread_attr_init(&detached_);
        pthread_attr_setdetachstate(&detached_, PTHREAD_CREATE_DETACHED);
    }

    void run(Pass& pass)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const unsigned helpers = pass.parts - 1;
        for (unsigned i = 0; i < helpers; ++i)
            queue_.push_back(&pass);
        while (idle_ + starting_ < helpers && workers_ < maxWorkers) {
            // The pool itself is the thread's argument: nothing is allocated
            // for it, so nothing is left over in a process forked from this
            // one (which has none of the workers).
            pthread_t thread;
            if (pthread_create(&thread, &detached_, &Pool::serveThread, this) != 0)
                break; // the caller takes what no worker does
            ++workers_;
            ++starting_;
        }
        wake_.notify_all();
        lock.unlock();
        pass.run(0);
        lock.lock();
        ++pass.done;
        unsigned part;
        while (take(pass, part)) {
            lock.unlock();
            pass.run(part);
            lock.lock();
            ++pass.done;
        }
        pass.finished.wait(lock, [&] { return pass.done == pass.parts; });
        // Nobody takes a part now: the entries left behind go.
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &pass), queue_.end());
    }

private:
    static constexpr unsigned maxWorkers = 64;

    static void* serveThread(void* pool)
    {
        static_cast<Pool*>(pool)->serve();
        return nullptr;
    }

    bool take(Pass& pass, unsigned& part)
    {
        if (pass.taken == pass.parts)
            return false;
        part = pass.taken++;
        return true;
    }

    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        --starting_;
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return !queue_.empty(); });
            --idle_;
            Pass& pass = *queue_.front();
            queue_.pop_front();
            unsigned part;
            while (take(pass, part)) {
                lock.unlock();
                pass.run(part);
                lock.lock();
                if (++pass.done == pass.parts)
                    pass.finished.notify_one();
            }
        }
    }

    pthread_attr_t detached_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pass*> queue_;
    unsigned workers_ = 0, idle_ = 0, starting_ = 0;
};

} // namespace

void runParts(size_t count, unsigned parts, size_t grain, PartWork call, const void* work)
{
    // Never destroyed: workers may still wait on it while the process ends.
    static Pool& pool = *new Pool;
    Pass pass(count, parts, grain, call, work);
    pool.run(pass);
}

unsigned passThreads(size_t count, unsigned maxThreads)
{
    if (count < (size_t(1) << 20))
        return 1;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t parts = count >> 19;
    return unsigned(std::max<size_t>(1, std::min<size_t>({ parts, maxThreads, cores })));
}

} // namespace viewer
