// What tests of out-of-process servers ask about the server process: who listens on its socket, and
// whether it has ended; and which threads run in the test's own process.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vireola::testing {

// The process listening on the socket at `path`; 0 when none listens.
inline pid_t ListeningPid(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        cred.pid = 0;
    close(fd);
    return cred.pid;
}

// Waits (at most a minute) until a process has ended; a pidfd becomes readable when it does.
inline bool ProcessEnded(pid_t pid) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return true;  // already gone
    pollfd p{fd, POLLIN, 0};
    bool ended = poll(&p, 1, 60000) == 1;
    close(fd);
    return ended;
}

// How many threads of this process carry the name (as the thread set it, at most 15 characters).
inline int ThreadsNamed(const std::string& name) {
    int count = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        count += comm == name;
    }
    return count;
}

// Whether no thread of the name is left, waiting (at most 10 s) for those that are ending: a joined
// thread stays listed a moment, while the kernel finishes its exit.
inline bool NoThreadNamed(const std::string& name) {
    for (int i = 0; i < 1000 && ThreadsNamed(name) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ThreadsNamed(name) == 0;
}

}  // namespace vireola::testing
