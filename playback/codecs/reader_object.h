// The IUnknown of the built-in readers: one object answering ISoundReader and, through its tag
// part, ISoundContent.
#pragma once

#include <atomic>

#include "interfaces/sound_addin.h"
#include "playback/codecs/com_object.h"
#include "playback/std_content_base.h"

class CReaderObject : public ISoundReader, public CStdContentBase {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) {
            return E_POINTER;
        }
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ISoundReader)) {
            *ppv = static_cast<ISoundReader*>(this);
        } else if (riid == __uuidof(ISoundContent)) {
            *ppv = static_cast<ISoundContent*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // The built-in readers need no notice of playing, pausing or stopping.
    HRESULT OnPlay(LONG) override { return S_OK; }
    HRESULT OnPause() override { return S_OK; }
    HRESULT OnStop() override { return S_OK; }

protected:
    CReaderObject() = default;
    ~CReaderObject() override = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// The creator of a built-in reader: a fixed name and filter.
template <class Reader>
class CBuiltInReaderCreator : public CCodecObject<IReaderCreator> {
public:
    HRESULT CreateInstance(ISoundReader** reader) override { return CreateCodecObject<Reader>(reader); }
    HRESULT GetName(LPWSTR* name) override { return HandOutText(m_name, name); }
    HRESULT GetFilter(LPWSTR* filter) override { return HandOutText(m_filter, filter); }

protected:
    CBuiltInReaderCreator(const char16_t* name, const char16_t* filter) : m_name(name), m_filter(filter) {}

private:
    const char16_t* m_name;
    const char16_t* m_filter;
};
