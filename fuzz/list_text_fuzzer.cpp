// The stored text of a play list: read into a list, written out, and read and written once more,
// which must give the same text (what the list keeps it can write and read back).
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_environment.h"
#include "platform/com/objbase.h"
#include "player/song_list.h"

namespace {

// The list's text after loading `text`; false when the list refuses it.
bool RoundTrip(const char* text, size_t size, std::string* out) {
    CComObject<vireola::player::CSongList>* object = nullptr;
    if (FAILED(CComObject<vireola::player::CSongList>::CreateInstance(&object)))
        std::abort();
    CComPtr<ISongList> list(object);
    CComQIPtr<IPersistXMLUtf8> persist(list);
    if (FAILED(persist->LoadFromXMLUtf8(text, static_cast<ULONG>(size))))
        return false;
    char* saved = nullptr;
    ULONG length = 0;
    if (FAILED(persist->SaveToXMLUtf8(&saved, &length)) || !saved || std::strlen(saved) != length)
        std::abort();
    out->assign(saved, length);
    CoTaskMemFree(saved);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string first, second;
    if (!RoundTrip(reinterpret_cast<const char*>(data), size, &first))
        return 0;
    if (!RoundTrip(first.data(), first.size(), &second) || second != first)
        std::abort();
    return 0;
}
