/*
 * Fills an element with children built from another layout text named by its "src" attribute. Load
 * stores the name, checks the enclosing includes, fetches the text and passes it through
 * BkParseLayoutXml, which measures nesting before the recursive parser sees it. Children created
 * from the text may be includes themselves, so Load can nest.
 */
#include "UILibs/ui_base/layout/bk_file.h"

#include <tinyxml.h>

#include <cstring>

#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "platform/base/codepage.h"

namespace {

// The parser recurses once per nesting level; text nested deeper than this is refused before it.
constexpr int kMaxXmlDepth = 10000;

// Element nesting of the text, counted without parsing (comments, declarations and quoted
// attribute values skipped).
int NestingDepth(const std::string& text) {
    int depth = 0, deepest = 0;
    size_t i = 0;
    const size_t n = text.size();
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            const size_t end = text.find("-->", i + 4);
            i = end == std::string::npos ? n : end + 3;
            continue;
        }
        const char next = i + 1 < n ? text[i + 1] : '\0';
        const bool closing = next == '/';
        const bool markup = next == '?' || next == '!';
        char quote = 0;
        size_t j = i + 1;
        // Looks for the '>' that ends the tag; one inside a quoted value does not count.
        for (; j < n; ++j) {
            const char c = text[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        const bool selfClosing = j < n && j > i && text[j - 1] == '/';
        // In "<a><b/><c></c></a>" a raises the depth to 1, b leaves it, c raises it to 2 and the
        // closing tags bring it back to 0, so the result is 2.
        if (closing)
            --depth;
        else if (!markup && !selfClosing && ++depth > deepest)
            deepest = depth;
        i = j;
    }
    return deepest;
}

std::u16string AnsiToWide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(n > 0 ? n : 0, u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

}  // namespace

bool BkParseLayoutXml(const std::string& text, TiXmlDocument& doc) {
    if (NestingDepth(text) > kMaxXmlDepth) {
        BkTraceLayout("nesting too deep in", "layout text");
        return false;
    }
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !doc.Error();
}

CBkWnd* CBkFile::NewByTag(const char* tag) {
    return BkNewIfTag<CBkFile>(tag, "file");
}

BOOL CBkFile::Load(TiXmlElement* node) {
    if (!CBkWnd::Load(node))
        return 0;
    const char* src = node->Attribute("src");
    if (!src || !*src)
        return 0;
    m_strSrc = src;
    int depth = 0;
    for (CBkWnd* p = GetParentWnd(); p; p = p->GetParentWnd()) {
        const CBkFile* file = dynamic_cast<CBkFile*>(p);
        if (!file)
            continue;
        // If a includes b and b includes a, the inner a finds its own name on the outer one and
        // stops. Names are compared exactly; a chain of differing names ends at kMaxIncludeDepth.
        if (file->m_strSrc == m_strSrc || ++depth >= kMaxIncludeDepth) {
            BkTraceLayout("include refused:", m_strSrc);
            // A refused include or a failed resource load still counts as loaded, just without
            // children; a missing "src" or unparsable text returns 0.
            return 1;
        }
    }
    std::string text;
    if (!BkResManager::LoadResourceXml(AnsiToWide(m_strSrc).c_str(), text))
        return 1;
    TiXmlDocument doc;
    if (!BkParseLayoutXml(text, doc))
        return 0;
    return CreateChildren(doc.RootElement());
}
