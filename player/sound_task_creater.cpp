#include "player/sound_task_creater.h"

#include "platform/kernel/file.h"
#include "player/com_text.h"
#include "player/local_sound_task.h"

namespace vireola::player {

HRESULT CSoundTaskCreater::CreateSoundTask(HWND hwnd, ISongInfo* songinfo, ISoundTask** songTask) {
    if (!songinfo || !songTask)
        return E_POINTER;
    *songTask = nullptr;
    LPWSTR pathText = nullptr;
    SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
    songinfo->get_LocalFilePath(&pathText);
    songinfo->get_SongFileSource(&source);
    std::u16string path = TakeTaskText(pathText);
    if (source == FILE_SOURCE_HTTP && (path.empty() || !PathFileExistsW(path.c_str())))
        return E_NOTIMPL;
    CComObject<CLocalSoundTask>* object = nullptr;
    HRESULT hr = CComObject<CLocalSoundTask>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    CComPtr<ISoundTask> task(object);
    hr = task->InitTask(hwnd, songinfo);
    if (FAILED(hr))
        return hr;
    *songTask = task.Detach();
    return S_OK;
}

HRESULT CSoundTaskCreater::Init(ICreaterListener* listener) {
    ObjectLock lock(this);
    if (inited_)
        return E_FAIL;
    inited_ = true;
    listener_ = listener;
    return S_OK;
}

HRESULT CSoundTaskCreater::Uninit() {
    ObjectLock lock(this);
    listener_.Release();
    inited_ = false;
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_SoundTaskCreater, CSoundTaskCreater)

}  // namespace vireola::player
