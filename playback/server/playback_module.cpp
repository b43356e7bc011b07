// Entry points of libplayback.so: the SoundCore class, its only class served by activation, over the
// process's codec registry.
#include "platform/atl/atlcom.h"
#include "playback/codecs/sound_codec_registry.h"
#include "playback/sound_core.h"

namespace {

class CPlaybackModule : public CAtlDllModuleT<CPlaybackModule> {};
CPlaybackModule _AtlModule;

HRESULT CreateReader(IStream* stream, ISoundReader** reader, LPCWSTR extension, DWORD flags,
                     ISoundDecoder** decoder, WAVEFORMATEX* decodedFormat) {
    return CSoundCodecRegistry::Get().CreateReader(stream, reader, extension, flags, decoder, decodedFormat);
}
bool IsFileSupported(LPCWSTR fileName) {
    return CSoundCodecRegistry::Get().IsFileSupported(fileName);
}
std::u16string FilterText() {
    return CSoundCodecRegistry::Get().GetFilterText();
}
std::u16string ExtensionText() {
    return CSoundCodecRegistry::Get().GetExtensionText();
}

const SoundCodecs kRegistryCodecs{CreateReader, IsFileSupported, FilterText, ExtensionText};

struct UseRegistry {
    UseRegistry() { CSoundCore::SetDefaultCodecs(&kRegistryCodecs); }
} g_useRegistry;

}  // namespace

OBJECT_ENTRY_AUTO(CLSID_SoundCore, CSoundCore)

VIREOLA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return _AtlModule.DllGetClassObject(rclsid, riid, ppv);
}

VIREOLA_COM_EXPORT HRESULT DllCanUnloadNow() {
    return _AtlModule.DllCanUnloadNow();
}
