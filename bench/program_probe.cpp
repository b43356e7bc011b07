// Measures one start of a desktop program on an X server (bench/program_bench.sh runs it on Xvfb):
// the time from the start of the process to the first main window that shows a painted picture, the
// resident memory a while after that, and optionally the processor time over a span that follows.
// With "idle" for the settle time it waits instead until the program has used no processor time for
// 600 ms (its list is in) and reports the processor time spent from its start until then.
//
// Usage: program_probe <settle seconds | idle> <cpu seconds (0: none)> [click=W,H,X,Y ...] -- program
//        [arguments...]
// Each click presses the left button at (X, Y) inside the first shown window of W x H pixels (waited
// for), one second apart, once the program has painted; the settling starts after them.
// Prints "start_ms=… rss_kb=… cpu_percent=… start_cpu_ms=… exit_ms=… tree_procs=… tree_pss_kb=…
// tree_start_cpu_ms=… tree_cpu_percent=…" on one line. The program is ended with SIGTERM; exit_ms is
// the time it took to end. The tree_ figures count the program with every process it started (helpers
// and their own children): the processor time of the living ones and of those they have reaped, and
// the proportional memory (PSS, so pages they share count once) of the living ones.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A window counts as painted when its area on the screen holds many colours: a mapped but unpainted
// window shows one (its background, or the root's).
bool Painted(Display* dpy, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.width < 200 || a.height < 100)
        return false;
    const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
    int x = std::max(a.x, 0), y = std::max(a.y, 0);
    int width = std::min(a.x + a.width, sw) - x, height = std::min(a.y + a.height, sh) - y;
    if (width <= 0 || height <= 0)
        return false;
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, width, height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    std::set<unsigned long> colours;
    for (int j = 0; j < height && colours.size() < 16; j += 3)
        for (int i = 0; i < width && colours.size() < 16; i += 3)
            colours.insert(XGetPixel(image, i, j));
    XDestroyImage(image);
    return colours.size() >= 16;
}

bool AnyPainted(Display* dpy) {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < n && !found; ++i)
        found = Painted(dpy, children[i]);
    if (children)
        XFree(children);
    return found;
}

long RssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The text of /proc/<pid>/stat; empty when the process is gone, also when it ends while being read
// (a stream's read then throws).
std::string StatText(pid_t pid) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Fields 4 (the parent), 14 and 15 (user and system time), 16 and 17 (the same of reaped children)
// of /proc/<pid>/stat; false when the process is gone.
bool StatFields(pid_t pid, pid_t* parent, long long* own, long long* reaped) {
    const std::string text = StatText(pid);
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 2));
    std::string word;
    long long value[18] = {};
    for (int field = 3; field <= 17 && fields >> word; ++field)
        value[field] = std::atoll(word.c_str());
    *parent = static_cast<pid_t>(value[4]);
    *own = value[14] + value[15];
    *reaped = value[16] + value[17];
    return true;
}

// The process and its living descendants.
std::vector<pid_t> Tree(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> all;  // (pid, parent)
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t p = static_cast<pid_t>(std::atol(entry->d_name));
            pid_t parent = 0;
            long long own = 0, reaped = 0;
            if (p > 0 && StatFields(p, &parent, &own, &reaped))
                all.emplace_back(p, parent);
        }
        closedir(proc);
    }
    std::vector<pid_t> tree = {root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& [p, parent] : all)
            if (parent == tree[i])
                tree.push_back(p);
    return tree;
}

// Processor time of the tree in clock ticks: each living process's own, and what each has reaped.
long long TreeCpuTicks(pid_t root) {
    long long sum = 0;
    for (pid_t p : Tree(root)) {
        pid_t parent = 0;
        long long own = 0, reaped = 0;
        if (StatFields(p, &parent, &own, &reaped))
            sum += own + reaped;
    }
    return sum;
}

long TreePssKb(pid_t root, int* processes) {
    long sum = 0;
    const std::vector<pid_t> tree = Tree(root);
    *processes = static_cast<int>(tree.size());
    for (pid_t p : tree) {
        std::ifstream rollup("/proc/" + std::to_string(p) + "/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line))
            if (line.rfind("Pss:", 0) == 0)
                sum += std::atol(line.c_str() + 4);
    }
    return sum;
}

// User and system time of the process (all its threads), in clock ticks.
long long CpuTicks(pid_t pid) {
    const std::string text = StatText(pid);
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // After the name: field 3 (the state) first; utime and stime are fields 14 and 15.
    std::istringstream fields(text.substr(close + 2));
    std::string word;
    long long utime = 0, stime = 0;
    for (int field = 3; field <= 15 && fields >> word; ++field) {
        if (field == 14)
            utime = std::atoll(word.c_str());
        if (field == 15)
            stime = std::atoll(word.c_str());
    }
    return utime + stime;
}

struct Click {
    int w, h, x, y;
};

// The screen position of the first viewable top-level window of w x h; false when there is none.
bool FindWindow(Display* dpy, int w, int h, int* x, int* y) {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.width == w &&
            a.height == h) {
            *x = a.x;
            *y = a.y;
            found = true;
        }
    }
    if (children)
        XFree(children);
    return found;
}

bool Press(Display* dpy, const Click& click) {
    int x = 0, y = 0;
    for (int i = 0; i < 200 && !FindWindow(dpy, click.w, click.h, &x, &y); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!FindWindow(dpy, click.w, click.h, &x, &y))
        return false;
    XTestFakeMotionEvent(dpy, -1, x + click.x, y + click.y, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XFlush(dpy);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int dashes = 3;
    std::vector<Click> clicks;
    for (; dashes < argc && std::strcmp(argv[dashes], "--") != 0; ++dashes) {
        Click c{};
        if (std::sscanf(argv[dashes], "click=%d,%d,%d,%d", &c.w, &c.h, &c.x, &c.y) != 4)
            break;
        clicks.push_back(c);
    }
    if (dashes + 1 >= argc || std::strcmp(argv[dashes], "--") != 0) {
        std::fprintf(stderr, "usage: %s <settle s | idle> <cpu s> [click=W,H,X,Y ...] -- program [args...]\n",
                     argv[0]);
        return 2;
    }
    char** program = argv + dashes + 1;
    const bool untilIdle = std::strcmp(argv[1], "idle") == 0;
    const double settle = untilIdle ? 0 : std::atof(argv[1]);
    const double cpuSeconds = std::atof(argv[2]);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, program[0], nullptr, nullptr, program, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program[0]);
        return 2;
    }
    long startMs = -1;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (AnyPainted(dpy)) {
            startMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before it showed a window\n", program[0]);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (const Click& click : clicks)
        if (!Press(dpy, click))
            std::fprintf(stderr, "no window of %dx%d to click\n", click.w, click.h);
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    // The processor time until the program and its helpers have been idle for 600 ms (at most 10
    // minutes).
    long long ticks = CpuTicks(pid), treeTicks = TreeCpuTicks(pid);
    if (untilIdle) {
        int quiet = 0;
        for (int i = 0; i < 6000 && quiet < 6; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const long long now = CpuTicks(pid), treeNow = TreeCpuTicks(pid);
            quiet = treeNow - treeTicks <= 1 ? quiet + 1 : 0;  // a timer's tick is no work
            ticks = now;
            treeTicks = treeNow;
        }
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double startCpuMs = 1000.0 * static_cast<double>(ticks) / tick;
    const double treeStartCpuMs = 1000.0 * static_cast<double>(treeTicks) / tick;
    const long rss = RssKb(pid);
    int treeProcesses = 0;
    const long treePss = TreePssKb(pid, &treeProcesses);
    double cpuPercent = -1, treeCpuPercent = -1;
    if (cpuSeconds > 0) {
        const long long before = CpuTicks(pid), treeBefore = TreeCpuTicks(pid);
        const Clock::time_point from = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(cpuSeconds));
        const long long after = CpuTicks(pid), treeAfter = TreeCpuTicks(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - from).count();
        cpuPercent = 100.0 * static_cast<double>(after - before) / tick / wall;
        treeCpuPercent = 100.0 * static_cast<double>(treeAfter - treeBefore) / tick / wall;
    }
    const Clock::time_point ending = Clock::now();
    kill(pid, SIGTERM);
    long exitMs = -1;
    for (int i = 0; i < 20000; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            exitMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ending).count());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (exitMs < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::printf(
        "start_ms=%ld rss_kb=%ld cpu_percent=%.2f start_cpu_ms=%.0f exit_ms=%ld tree_procs=%d tree_pss_kb=%ld "
        "tree_start_cpu_ms=%.0f tree_cpu_percent=%.2f\n",
        startMs, rss, cpuPercent, startCpuMs, exitMs, treeProcesses, treePss, treeStartCpuMs, treeCpuPercent);
    std::fflush(stdout);
    XCloseDisplay(dpy);
    return startMs < 0 ? 1 : 0;
}
