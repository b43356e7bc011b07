#include "vireola/app/setting_texts.h"

#include "platform/atl/atlbase.h"
#include "platform/com/task_text.h"
#include "vireola/program_folders.h"

std::u16string SettingText(const char16_t* key) {
    CComPtr<IResourceSettings> resources;
    QueryResourceSettings(&resources);
    LPWSTR text = nullptr;
    // A key without a text comes back as itself (S_FALSE): not a text to show.
    if (!resources || resources->GetText(key, &text) != S_OK) {
        CoTaskMemFree(text);
        return {};
    }
    return vireola::TakeTaskText(text);
}
