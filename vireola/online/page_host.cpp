/*
 * Reads a page's address from the settings, chooses the window a page is made in, and moves a
 * page's window into or out of the skin element that holds it.
 */
#include "vireola/online/page_host.h"

#include "UILibs/ui_base/core/bk_real_ctrl.h"
#include "platform/atl/atlbase.h"
#include "platform/com/task_text.h"
#include "vireola/program_folders.h"

bool ReadPageAddress(LPCWSTR key, std::u16string* address) {
    CComPtr<IResourceSettings> texts;
    QueryResourceSettings(&texts);
    if (!texts)
        return false;
    LPWSTR url = nullptr;
    if (SUCCEEDED(texts->GetUrl(key, &url)))
        *address = vireola::TakeTaskText(url);
    else
        CoTaskMemFree(url);
    return true;
}

HWND PageParent(CBkDialog* dialog) {
    return dialog->GetRealWndParent() ? dialog->GetRealWndParent() : dialog->m_hWnd;
}

BOOL HostPageWindow(CBkDialog* dialog, int id, HWND page) {
    auto* holder = dynamic_cast<CBkRealCtrl*>(dialog->FindChildByCmdID(id));
    // The cast gives null for a missing element as well as for one of another type. A null page
    // passes, since null is how a page is taken out.
    if (!holder || (page && !::IsWindow(page)))
        return FALSE;
    holder->SetRealWnd(page);
    holder->UpdatePosition();
    return TRUE;
}
