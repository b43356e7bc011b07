// The list manager's events as a page receives them: a sink without reference counting (the page's
// owner holds it) that follows only the playing song.
#pragma once

#include "interfaces/player.h"

namespace vireola::pages {

class CListManagerSink : public IListManagerEvents {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != __uuidof(IListManagerEvents))
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = static_cast<IListManagerEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnPlayModeChange(PlayMode) override { return S_OK; }
    HRESULT OnListChange() override { return S_OK; }

protected:
    ~CListManagerSink() = default;
};

}  // namespace vireola::pages
