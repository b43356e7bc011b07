#include "UILibs/ui_base/bk_text.h"
#include "platform/base/utf.h"

BOOL BkOpenUrl(const std::u16string& url) {
    if (!BkIsOpenableUrl(url)) {
        BkTraceLayout("link target refused:", vireola::Utf16ToUtf8(url));
        return FALSE;
    }
    // The shell layer of this program does not exist yet: nothing can be opened.
    BkTraceLayout("no shell to open", vireola::Utf16ToUtf8(url));
    return FALSE;
}
