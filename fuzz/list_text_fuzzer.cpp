// The stored text of a play list: read into a list, written out, and read and written once more,
// which must give the same text (what the list keeps it can write and read back). Read in pieces (as
// the store reads it), a text the list takes must give the list it gives read whole.
#include <algorithm>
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

// The list's text after reading `text` in pieces of `step` new bytes, what was not taken coming again
// at the head of the next; false when the pieces are refused.
bool ReadInPieces(const char* text, size_t size, size_t step, std::string* out) {
    CComObject<vireola::player::CSongList>* object = nullptr;
    if (FAILED(CComObject<vireola::player::CSongList>::CreateInstance(&object)))
        std::abort();
    CComPtr<ISongList> list(object);
    CComQIPtr<IPersistXMLPiecesUtf8> pieces(list);
    std::string held;
    size_t offset = 0;
    for (bool first = true;; first = false) {
        const size_t more = std::min(step, size - offset);
        held.append(text + offset, more);
        offset += more;
        const bool last = offset == size;
        ULONG used = 0;
        if (pieces->LoadPieceFromXMLUtf8(held.data(), ULONG(held.size()), first, last, &used) != S_OK)
            return false;
        if (last)
            break;
        if (used > held.size())
            std::abort();
        held.erase(0, used);
    }
    CComQIPtr<IPersistXMLUtf8> persist(list);
    char* saved = nullptr;
    ULONG length = 0;
    if (FAILED(persist->SaveToXMLUtf8(&saved, &length)) || !saved)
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
    std::string first, second, pieces;
    const bool whole = RoundTrip(reinterpret_cast<const char*>(data), size, &first);
    const size_t step = size ? 1 + data[size - 1] % 64 : 1;
    if (ReadInPieces(reinterpret_cast<const char*>(data), size, step, &pieces) && (!whole || pieces != first))
        std::abort();
    if (!whole)
        return 0;
    if (!RoundTrip(first.data(), first.size(), &second) || second != first)
        std::abort();
    return 0;
}
