// The IUnknown of the built-in readers: one object answering ISoundReader, ISoundSeekSkip and,
// through its tag part, ISoundContent.
#pragma once

#include "interfaces/sound_addin.h"
#include "playback/codecs/com_object.h"
#include "playback/std_content_base.h"

class CReaderObject
    : public vireola::com::Counted<vireola::com::Implements<ISoundReader, CStdContentBase, ISoundSeekSkip>,
                                   ISoundReader, ISoundContent, ISoundSeekSkip> {
public:
    // A reader whose seeks land on the time asked has nothing to add to the millisecond answer.
    HRESULT GetSeekSkip(ULONGLONG* frames) override {
        if (!frames)
            return E_POINTER;
        *frames = 0;
        return S_FALSE;
    }
    // The built-in readers need no notice of playing, pausing or stopping.
    HRESULT OnPlay(LONG) override { return S_OK; }
    HRESULT OnPause() override { return S_OK; }
    HRESULT OnStop() override { return S_OK; }

protected:
    CReaderObject() = default;
};

// The creator of a built-in reader: a fixed name and filter.
template <class Reader>
class CBuiltInReaderCreator : public vireola::com::Object<IReaderCreator> {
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
