// A minimal audio add-in for the loading tests: creator 0 is a reader creator, creator 1 of an
// unknown kind; there is no creator 2. Built without the export (TEST_ADDIN_NO_EXPORT) or with an
// export that leaves its slot empty (TEST_ADDIN_NULL_ROOT) to show those failures.
#include "interfaces/sound_addin.h"
#include "playback/tests/test_object.h"

namespace {

class ReaderCreator : public TestObject<IReaderCreator> {
public:
    HRESULT CreateInstance(ISoundReader** reader) override { return reader ? E_OUTOFMEMORY : E_POINTER; }
    HRESULT GetName(LPWSTR* name) override { return name ? E_OUTOFMEMORY : E_POINTER; }
    HRESULT GetFilter(LPWSTR* filter) override { return filter ? E_OUTOFMEMORY : E_POINTER; }
};

class Root : public TestObject<ISoundAddIn> {
public:
    HRESULT GetCreator(LONG index, GUID* kind, IUnknown** creator) override {
        if (!kind || !creator)
            return E_POINTER;
        if (index == 0) {
            *kind = __uuidof(IReaderCreator);
            *creator = new ReaderCreator;
            return S_OK;
        }
        if (index == 1) {
            *kind = __uuidof(IUnknown);
            *creator = new Root;
            return S_OK;
        }
        return E_INVALIDARG;
    }
};

}  // namespace

#ifndef TEST_ADDIN_NO_EXPORT
extern "C" __attribute__((visibility("default"))) HRESULT vxaGetSoundAddIn(IUnknown** root) {
    if (!root)
        return E_POINTER;
#ifdef TEST_ADDIN_NULL_ROOT
    *root = nullptr;
#else
    *root = new Root;
#endif
    return S_OK;
}
#endif
