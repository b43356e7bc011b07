// A drag source of another toolkit (a script of testing/drag_sources/, run by the system's Python), as
// a program of its own on the test's X server (`display`, or DISPLAY of the environment when empty);
// what it prints comes through a pipe. Ended (SIGTERM) when this goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace vireola::testing {

class ToolkitDragSource {
public:
    // script: the file name in testing/drag_sources/ (root: the testing folder); its window's top-left
    // at x, y offers the files.
    ToolkitDragSource(const std::string& root, const std::string& script, int x, int y,
                      const std::vector<std::string>& files, const std::string& display = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args = {"/usr/bin/python3", root + "/drag_sources/" + script,
                                         std::to_string(x), std::to_string(y)};
        args.insert(args.end(), files.begin(), files.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Made before the fork: the child of a process with threads only calls exec.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (display.empty() || std::strncmp(*e, "DISPLAY=", 8) != 0)
                env.push_back(*e);
        if (!display.empty())
            env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            dup2(fds[1], 1);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~ToolkitDragSource() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    // The process, which toolkits name in their windows' _NET_WM_PID.
    pid_t Pid() const { return pid_; }
    ToolkitDragSource(const ToolkitDragSource&) = delete;
    ToolkitDragSource& operator=(const ToolkitDragSource&) = delete;

    // True once a whole line was printed (then in *line) or the program ended (then *line holds what
    // it printed last, maybe nothing); false while neither happened yet.
    bool TakeLine(std::string* line) {
        char c;
        ssize_t n;
        while ((n = read(out_, &c, 1)) == 1) {
            if (c == '\n') {
                line->swap(buffer_);
                buffer_.clear();
                return true;
            }
            buffer_ += c;
        }
        if (n == 0 || out_ < 0) {
            line->swap(buffer_);
            buffer_.clear();
            return true;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace vireola::testing
