/*
 * Opens a link through the shell once BkIsOpenableUrl accepts it; a refused link and a failed
 * start are both traced and answered with FALSE.
 */
#include "UILibs/ui_base/controls/bk_text.h"
#include "platform/base/utf.h"
#include "platform/shell/shellapi.h"

BOOL BkOpenUrl(const std::u16string& url) {
    if (!BkIsOpenableUrl(url)) {
        BkTraceLayout("link target refused:", vireola::Utf16ToUtf8(url));
        return FALSE;
    }
    const HINSTANCE result = ShellExecuteW(nullptr, u"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success by a value above 32.
    if (reinterpret_cast<INT_PTR>(result) <= 32) {
        BkTraceLayout("link target not opened:", vireola::Utf16ToUtf8(url));
        return FALSE;
    }
    return TRUE;
}
