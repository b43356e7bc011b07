/*
 * Looks up a language text by key through the settings objects, fills in the detail and hands the
 * result to the strip's class, giving up silently at the first step that fails.
 */
#include "vireola/notice/notice_text.h"

#include "interfaces/app_settings.h"
#include "interfaces/vireola.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"

void ShowNoticeText(const char16_t* key, const std::u16string& detail) {
    CComPtr<IAppSettings> settings;
    CComPtr<IResourceSettings> resources;
    LPWSTR found = nullptr;
    if (FAILED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(settings->GetResourceSettings(&resources)) || !resources ||
        FAILED(resources->GetText(key, &found))) {
        // Freeing null is harmless, so one exit serves a failure at each stage.
        CoTaskMemFree(found);
        return;
    }
    std::u16string text = vireola::TakeTaskText(found);
    if (size_t at = text.find(u"%s"); at != std::u16string::npos)
        text.replace(at, 2, detail);
    CComPtr<IStripeTipCtrl> tip;
    if (SUCCEEDED(tip.CoCreateInstance(CLSID_StripeTipCtrl, nullptr, CLSCTX_INPROC_SERVER)))
        tip->TipMessage(text.data());
}
