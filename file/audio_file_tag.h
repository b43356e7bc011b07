// CAudioFileTag (class AudioFileTag): the common tag fields and the first picture of one local audio
// file, over TagLib.
#pragma once

#include <taglib/fileref.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/file.h"
#include "platform/atl/atlcom.h"

class ATL_NO_VTABLE CAudioFileTag : public CComObjectRootEx<CComSingleThreadModel>,
                                    public CComCoClass<CAudioFileTag, &CLSID_AudioFileTag>,
                                    public IAudioFileTag {
public:
    BEGIN_COM_MAP(CAudioFileTag)
    COM_INTERFACE_ENTRY(IAudioFileTag)
    END_COM_MAP()

    CAudioFileTag();
    ~CAudioFileTag();

    HRESULT Load(LPCWSTR filePath) override;
    // Reads the tags (not the audio properties) of the file at filePath from a stream already open on
    // it, which the object keeps; such an object is for reading, as Save writes the file at the path.
    HRESULT LoadForReading(IStream* stream, const std::u16string& filePath);
    // Title, artist and album at once, as their getters give them; false when nothing is loaded.
    bool GetSongTexts(std::u16string* title, std::u16string* artist, std::u16string* album) const;
    HRESULT Save() override;
    HRESULT GetFirstAttachedPicture(LPWSTR* mimeType, IStream** stream) override;

    HRESULT put_Title(LPCWSTR value) override;
    HRESULT get_Title(LPWSTR* value) override;
    HRESULT put_Artist(LPCWSTR value) override;
    HRESULT get_Artist(LPWSTR* value) override;
    HRESULT put_Album(LPCWSTR value) override;
    HRESULT get_Album(LPWSTR* value) override;
    HRESULT put_Comment(LPCWSTR value) override;
    HRESULT get_Comment(LPWSTR* value) override;
    HRESULT put_Genre(LPCWSTR value) override;
    HRESULT get_Genre(LPWSTR* value) override;
    HRESULT put_Year(int value) override;
    HRESULT get_Year(int* value) override;
    HRESULT put_Track(unsigned int value) override;
    HRESULT get_Track(unsigned int* value) override;

private:
    using Edit = std::function<void(TagLib::File&)>;

    TagLib::Tag* GetTag() const;
    // Applies the change now and keeps it for Save.
    HRESULT PutText(LPCWSTR value, const char* id3v2Frame,
                    void (TagLib::Tag::*setter)(const TagLib::String&));
    HRESULT PutNumber(unsigned int value, void (TagLib::Tag::*setter)(unsigned int));
    // E_FAIL without a tag, E_POINTER for a null value, else S_OK with what read gives.
    template <class Out, class Read>
    HRESULT GetField(Out* value, Read read) const;
    // Writes the kept changes into a copy of the file's bytes.
    HRESULT SaveInto(IStream* copy) const;

    class CStreamReader;

    std::unique_ptr<CStreamReader> m_reader;  // what m_file reads, when loaded from a stream
    TagLib::FileRef m_file;
    std::string m_path;  // UTF-8
    std::vector<Edit> m_edits;
};
