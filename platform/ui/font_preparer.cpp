// Fonts loaded on a thread of their own while the start goes on. Loading a font (matching it, reading
// its file and shaping tables, measuring it) takes milliseconds, and a first paint needs several. pango
// font maps are used by one thread at a time, so the preparing thread fills a map of its own and hands
// it over whole: the asking thread draws with it from its first text on.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/ui/ui_cairo.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/winuser_extras.h"

namespace vireola::ui {
namespace {

thread_local bool t_textBegun = false;  // this thread has laid a text out

// A font map of the text library runs font configuration work on a thread of its own, which takes the
// name of the thread that made the map and ends some time after the map has gone (after the work
// queued to it). Named so, it can be waited for: the library offers no way to join it.
constexpr char kLibraryThreadName[] = "font config";
// The preparing thread's name: a thread the library starts later for the map's work, while a font is
// loaded, takes it.
constexpr char kPreparerName[] = "font preparer";

// Once the preparing thread has been joined, any thread of these names is the library's.
bool LibraryThreadRuns() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == kLibraryThreadName || name == kPreparerName)
            return true;
    }
    return false;
}

class FontPreparer {
public:
    ~FontPreparer() { End(); }

    void End() {
        PangoFontMap* map = Stop();
        if (!map)
            return;
        g_object_unref(map);
        // The map's own thread ends once it has done what was queued to it; a few seconds at most.
        for (int i = 0; i < 5000 && LibraryThreadRuns(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void Start(std::function<void(const LOGFONTW&)> warm) {
        std::lock_guard<std::mutex> hold(lock_);
        if (thread_.joinable() || t_textBegun)
            return;
        owner_ = std::this_thread::get_id();
        warm_ = std::move(warm);
        thread_ = std::thread([this] { Run(); });
    }

    void Queue(const LOGFONTW& lf) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!thread_.joinable() || stop_ || std::this_thread::get_id() != owner_)
                return;
            queue_.push_back(lf);
        }
        wake_.notify_one();
    }

    // On the asking thread: the font map becomes its own, once the font in hand is done.
    void HandOver() {
        if (std::this_thread::get_id() != Owner())
            return;
        PangoFontMap* map = Stop();
        if (!map)
            return;
        pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
        g_object_unref(map);
    }

private:
    std::thread::id Owner() {
        std::lock_guard<std::mutex> hold(lock_);
        return owner_;
    }

    // Ends the thread after the font in hand; the map it filled, which the caller owns, or null.
    PangoFontMap* Stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!thread_.joinable())
                return nullptr;
            stop_ = true;
            queue_.clear();
        }
        wake_.notify_one();
        // The thread's own layouts and contexts on the map are gone once it has ended.
        thread_.join();
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = false;
        return std::exchange(map_, nullptr);
    }

    void Run() {
        pthread_setname_np(pthread_self(), kLibraryThreadName);
        PangoFontMap* map = pango_cairo_font_map_new();
        pthread_setname_np(pthread_self(), kPreparerName);
        // Everything this thread lays out uses the map, as the asking thread's texts will.
        pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
        for (;;) {
            LOGFONTW lf;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [this] { return stop_ || !queue_.empty(); });
                if (stop_)
                    break;
                lf = queue_.front();
                queue_.pop_front();
            }
            warm_(lf);
        }
        pango_cairo_font_map_set_default(nullptr);
        std::lock_guard<std::mutex> hold(lock_);
        map_ = map;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    std::thread::id owner_;
    std::function<void(const LOGFONTW&)> warm_;
    std::deque<LOGFONTW> queue_;
    PangoFontMap* map_ = nullptr;
    bool stop_ = false;
};

FontPreparer& ThePreparer() {
    static FontPreparer preparer;
    return preparer;
}

}  // namespace

void PrepareFonts(std::function<void(const LOGFONTW&)> warm) {
    ThePreparer().Start(std::move(warm));
}

void PrepareFontOf(const LOGFONTW& lf) {
    ThePreparer().Queue(lf);
}

void EndFontPreparation() {
    ThePreparer().End();
}

void UsePreparedFonts() {
    if (t_textBegun)
        return;
    t_textBegun = true;
    ThePreparer().HandOver();
}

}  // namespace vireola::ui
