// A div whose children come from another layout file of the skin package ("file src=...").
#pragma once

#include "UILibs/ui_base/layout/bk_div.h"

class TiXmlDocument;

class CBkFile : public CBkDiv {
public:
    // Deepest chain of included files; deeper ones, and a file that includes itself directly or
    // through others, are refused like a missing file (traced).
    static constexpr int kMaxIncludeDepth = 16;

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "file"; }
    IBkWnd* Clone() override { return new CBkFile(*this); }
    // 0 when the element part fails, "src" is missing or empty, or the file is not well-formed XML;
    // 1 with no children when the package has no such file; else the result of CreateChildren.
    BOOL Load(TiXmlElement* node) override;

    const std::string& GetSrc() const { return m_strSrc; }

private:
    std::string m_strSrc;
};

// Parses a layout text as UTF-8 XML. False for text that is not well-formed, and for nesting deeper
// than the element tree can hold, which is refused before the parser sees it.
bool BkParseLayoutXml(const std::string& text, TiXmlDocument& doc);
