// Stands in for a host program module ("vxactrl") that offers the add-in the service
// CreateStreamOnFile: a stream on the named file, opened with the mode asked for. It records each
// call, and a test may set how many bytes its streams write before writes fail (as a full disk) or
// make the opening fail.
#include <string>
#include <vector>

#include "platform/com/stream_base.h"

namespace {

struct Calls {
    std::vector<std::u16string> paths;
    std::vector<DWORD> modes;
    size_t writeBudget = SIZE_MAX;
    HRESULT openResult = S_OK;
} g_calls;

// The file stream, with writes that fail once the budget is spent.
class BudgetStream final : public vireola::com::StreamBase {
public:
    explicit BudgetStream(IStream* file) : file_(file) {}
    ~BudgetStream() override { file_->Release(); }

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override { return file_->Read(pv, cb, read); }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        if (written)
            *written = 0;
        if (g_calls.writeBudget < cb)
            return STG_E_MEDIUMFULL;
        g_calls.writeBudget -= cb;
        return file_->Write(pv, cb, written);
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        return file_->Seek(move, origin, position);
    }
    HRESULT SetSize(ULARGE_INTEGER size) override { return file_->SetSize(size); }
    HRESULT Stat(STATSTG* stat, DWORD flags) override { return file_->Stat(stat, flags); }

private:
    IStream* file_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT CreateStreamOnFile(LPCWSTR path, DWORD mode,
                                                                             IStream** stream) {
    g_calls.paths.push_back(path ? path : u"");
    g_calls.modes.push_back(mode);
    *stream = nullptr;
    if (FAILED(g_calls.openResult))
        return g_calls.openResult;
    IStream* file = nullptr;
    const HRESULT hr = SHCreateStreamOnFileW(path, mode, &file);
    if (FAILED(hr))
        return hr;
    *stream = new BudgetStream(file);
    return S_OK;
}

// Sets the bytes the next streams may write and what opening answers; clears the calls.
extern "C" __attribute__((visibility("default"))) void TestHostReset(size_t writeBudget, HRESULT openResult) {
    g_calls = Calls();
    g_calls.writeBudget = writeBudget;
    g_calls.openResult = openResult;
}

// The calls since the last reset: their count, and the path and mode of call `index`.
extern "C" __attribute__((visibility("default"))) size_t TestHostCall(size_t index, const char16_t** path,
                                                                      DWORD* mode) {
    if (index < g_calls.paths.size()) {
        *path = g_calls.paths[index].c_str();
        *mode = g_calls.modes[index];
    }
    return g_calls.paths.size();
}
