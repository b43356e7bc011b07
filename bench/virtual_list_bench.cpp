// The virtual list of the play-list pages with 100,000 rows on a headless window: filling (the count
// set and the first paint with its rows filled), one page scrolled (layout and paint of the rows in
// view; goal: under 2 ms) and everything selected. The reference is the plain list, whose rows are
// all elements, scrolled the same way with 1,000 rows. Memory: the heap the list takes for 1,000 and
// for 100,000 rows, which should grow with the rows in view, not with the count.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "UILibs/ui_base/lists/bk_list_ex.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "bench/bench_support.h"
#include "platform/base/utf.h"
#include "testing/recording_host.h"

namespace {

constexpr int kRows = 100000;

std::string Row(const char* style) {
    return std::string("<list_row width=\"full\" height=\"30\" class=\"") + style +
           "\"><div width=\"200\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div>"
           "<div width=\"80\" height=\"full\"><text pos=\"0,0,-0,-0\"/></div></list_row>";
}

std::string Layout(bool virtualList) {
    const std::string rows = Row("odd") + Row("even");
    if (virtualList)
        return "<div><list_ex id=\"1\" pos=\"0,0,-0,-0\"><list_body_ex pos=\"0,0,-0,-0\" multselect=\"1\">" +
               rows + "</list_body_ex></list_ex></div>";
    return "<div><list id=\"1\" pos=\"0,0,-0,-0\"><list_body pos=\"0,0,-0,-0\" multselect=\"1\">" + rows +
           "</list_body></list></div>";
}

// The application's side: fills the rows in view from its titles.
class Filler : public INotify {
public:
    explicit Filler(IBkList* list) : m_list(list) {
        for (int i = 0; i < kRows; ++i)
            m_titles.push_back(u"Song title " + vireola::Utf8ToUtf16(std::to_string(i)));
    }
    BOOL OnNotify(BkNotifyEvent* e) override {
        if (e->code == 0x10000110)
            for (LONG_PTR r = e->param1; r <= e->param2; ++r)
                m_list->SetItemText(static_cast<int>(r), 0, 0, m_titles[r].c_str());
        return TRUE;
    }

private:
    IBkList* m_list;
    std::vector<std::u16string> m_titles;
};

struct View {
    vireola::testing::RecordingHost host;
    CBkList* list = nullptr;
    std::unique_ptr<Filler> filler;
    explicit View(bool virtualList) {
        host.Create(0, 0, 400, 600);
        host.LoadLayoutText(Layout(virtualList));
        list = dynamic_cast<CBkList*>(host.Find(1));
        filler = std::make_unique<Filler>(list);
        list->SetNotify(filler.get());
    }
    void Paint() {
        UpdateWindow(host.Hwnd());
        vireola::testing::RecordingHost::Pump();
    }
};

void Resources() {
    BkSkinPool::LoadSkinXmlText(
        "<skins><color name=\"odd\" bgup=\"FFFF00\" bgdown=\"FFFF00\" bguppush=\"0000FF\" "
        "bgdownpush=\"0000FF\"/>"
        "<color name=\"even\" bgup=\"00FFFF\" bgdown=\"00FFFF\" bguppush=\"0000FF\" "
        "bgdownpush=\"0000FF\"/></skins>");
    BkStyle::LoadStyleXmlText(
        "<style><class name=\"odd\" skin=\"odd\"/><class name=\"even\" skin=\"even\"/></style>");
}

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void VirtualFill100000(benchmark::State& state) {
    View view(true);
    auto* list = static_cast<CBkListEx*>(view.list);
    for (auto _ : state) {
        list->SetItemCount(kRows);
        view.Paint();
        state.PauseTiming();
        list->DeleteAllItems();
        view.Paint();
        state.ResumeTiming();
    }
}

template <bool kVirtual>
void PageScroll(benchmark::State& state) {
    View view(kVirtual);
    const int rows = kVirtual ? kRows : 1000;
    if (kVirtual)
        static_cast<CBkListEx*>(view.list)->SetItemCount(rows);
    else
        view.list->AddItems(0, rows);
    view.Paint();
    CBkScroll* bar = view.list->GetVScroll();
    int page = 0;
    for (auto _ : state) {
        page = (page + 1) % (rows * 30 / 600 - 1);
        bar->Scroll(SB_THUMBPOSITION, page * 600);
        view.Paint();
    }
    state.counters["row_elements"] = view.list->GetBody()->GetChildCount();
}

void VirtualPageScroll100000(benchmark::State& state) {
    PageScroll<true>(state);
}

void PlainListPageScroll1000(benchmark::State& state) {
    PageScroll<false>(state);
}

void VirtualSelectAll100000(benchmark::State& state) {
    View view(true);
    auto* list = static_cast<CBkListEx*>(view.list);
    list->SetItemCount(kRows);
    view.Paint();
    for (auto _ : state) {
        list->SelectAll();
        view.Paint();
        state.PauseTiming();
        list->ClearSelection();
        state.ResumeTiming();
    }
}

// Heap taken by a list of `rows` rows scrolled through from top to bottom, selection empty.
void VirtualHeap(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const size_t before = HeapInUse();
        {
            View view(true);
            auto* list = static_cast<CBkListEx*>(view.list);
            const size_t empty = HeapInUse();
            list->SetItemCount(rows);
            for (int offset = 0; offset < rows * 30; offset += rows * 3) {
                list->GetVScroll()->Scroll(SB_THUMBPOSITION, offset);
                view.Paint();
            }
            state.counters["list_heap_bytes"] = static_cast<double>(HeapInUse() - empty);
            state.counters["row_elements"] = list->GetBody()->GetChildCount();
        }
        benchmark::DoNotOptimize(before);
    }
}

}  // namespace

BENCHMARK(VirtualFill100000)->Unit(benchmark::kMillisecond);
BENCHMARK(VirtualPageScroll100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainListPageScroll1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(VirtualSelectAll100000)->Unit(benchmark::kMillisecond);
BENCHMARK(VirtualHeap)->Arg(1000)->Arg(kRows)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("VIREOLA_UI_BACKEND", "headless", 0);
    benchmark::Initialize(&argc, argv);
    Resources();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double virtualScroll = reporter.Time("VirtualPageScroll100000");
    const double plainScroll = reporter.Time("PlainListPageScroll1000");
    if (virtualScroll > 0 && plainScroll > 0)
        std::printf("page scroll: virtual list of 100,000 rows at %.2f x the plain list of 1,000\n",
                    virtualScroll / plainScroll);
    std::printf("goal: one page scroll under 2 ms; list heap the same for 1,000 and 100,000 rows\n");
    benchmark::Shutdown();
    return 0;
}
