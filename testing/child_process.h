// A program under test run as a process of its own: started with an environment of the test's own,
// watched until what it shows holds, and waited for until it ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vireola::testing {

// Polls the condition until it holds; false when it never does within the (generous) time.
inline bool Eventually(const std::function<bool()>& condition, int seconds = 90) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// Ends a server process a test started and waits for it. An X server that takes the signal just
// before it goes to wait for its clients waits on: the signal comes again until the server has ended,
// and after 10 s it is killed.
inline void EndServer(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        if (i % 20 == 0)
            kill(pid, SIGTERM);
        const pid_t ended = waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || ended < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The variables that keep what a program stores (settings, data, its runtime socket) in `home`
// (runtime: rt, data, config), the runtime folder made private as the program expects it.
inline std::vector<std::string> HomeEnvironment(const std::filesystem::path& home) {
    std::filesystem::create_directory(home / "rt");
    chmod((home / "rt").c_str(), 0700);
    return {"XDG_RUNTIME_DIR=" + (home / "rt").string(), "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(), "HOME=" + home.string()};
}

// Starts `program` with the arguments and just the environment `env` (and the sanitizers' settings of
// the test's own, which `env` may replace); its standard error is appended to the file `errors` and its
// standard output written to the file `output` when they are named; it starts in `folder` when one is
// named. -1 when it could not be started.
inline pid_t StartProcess(const std::string& program, std::vector<std::string> args,
                          std::vector<std::string> env, const std::string& errors = {},
                          const std::string& output = {}, const std::string& folder = {}) {
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const std::string prefix = std::string(name) + "=";
        const char* value = std::getenv(name);
        if (value && std::none_of(env.begin(), env.end(),
                                  [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }))
            env.push_back(prefix + value);
    }
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The process's exit code (-100 - the signal when a signal ended it), or -1000 when it did not end
// within the time; then it is killed.
inline int ExitCode(pid_t pid, int seconds = 90) {
    int code = -1000;
    Eventually(
        [&] {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != pid)
                return false;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
            return true;
        },
        seconds);
    if (code == -1000) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return code;
}

}  // namespace vireola::testing
