/*
 * Keeps a list of child pids and reaps them on one background thread, which sleeps in poll on the
 * children's process descriptors and on an eventfd. One lock guards the list and the stop flag;
 * the thread holds it except while it sleeps. Adding a child starts the thread, or wakes it so
 * that the new descriptor joins the poll set. Ending sets the flag, wakes and joins the thread,
 * then makes one last pass.
 */
#include "platform/kernel/child_reaper.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vireola::kernel {
namespace {

class ChildReaper {
public:
    void Add(pid_t pid) {
        std::lock_guard<std::mutex> guard(lock_);
        // Without a process descriptor (an old kernel) the child is looked at every second.
        children_.push_back({pid, static_cast<int>(syscall(SYS_pidfd_open, pid, 0))});
        if (!thread_.joinable()) {
            if (wake_ < 0)
                wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            stop_ = false;
            try {
                // If no thread can be made, the child stays listed: the next Add tries again, and
                // End still reaps it if it has ended by then.
                thread_ = std::thread([this] { Run(); });
                return;
            } catch (const std::system_error&) {
            }
        }
        Wake();
    }

    void End() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
            Wake();
            // Taken out under the lock but joined without it, as Run needs the lock to see stop_
            // and return.
            thread = std::move(thread_);
        }
        if (thread.joinable())
            thread.join();
        std::lock_guard<std::mutex> guard(lock_);
        ReapEndedLocked();
    }

private:
    struct Child {
        pid_t pid;
        int pidfd;  // -1 when none could be had
    };

    void Wake() {
        if (wake_ >= 0) {
            const uint64_t one = 1;
            (void)!write(wake_, &one, sizeof one);
        }
    }

    // Drops the children that have ended (reaping them) and those that are no children of ours.
    void ReapEndedLocked() {
        std::erase_if(children_, [](const Child& child) {
            const pid_t got = waitpid(child.pid, nullptr, WNOHANG);
            // Zero means still running. A failure other than EINTR, such as ECHILD for a child
            // already reaped elsewhere, drops the entry.
            if (got == 0 || (got < 0 && errno == EINTR))
                return false;
            if (child.pidfd >= 0)
                close(child.pidfd);
            return true;
        });
    }

    void Run() {
        pthread_setname_np(pthread_self(), "child reaper");
        std::vector<pollfd> fds;
        std::unique_lock<std::mutex> guard(lock_);
        while (!stop_) {
            ReapEndedLocked();
            fds.assign(1, pollfd{wake_, POLLIN, 0});
            bool blind = false;
            for (const Child& child : children_) {
                if (child.pidfd >= 0)
                    fds.push_back({child.pidfd, POLLIN, 0});
                else
                    blind = true;
            }
            guard.unlock();
            // A negative wake_ is skipped by poll, so the one-second timeout then has to notice
            // new children and stop_.
            poll(fds.data(), fds.size(), blind || wake_ < 0 ? 1000 : -1);
            uint64_t count;
            (void)!read(wake_, &count, sizeof count);
            guard.lock();
        }
    }

    std::mutex lock_;
    std::vector<Child> children_;
    std::thread thread_;
    int wake_ = -1;
    bool stop_ = false;
};

ChildReaper& TheReaper() {
    static auto* reaper = new ChildReaper;  // lives as long as the process
    return *reaper;
}

}  // namespace

void ReapWhenEnded(pid_t pid) {
    TheReaper().Add(pid);
}

void EndReaping() {
    TheReaper().End();
}

}  // namespace vireola::kernel
