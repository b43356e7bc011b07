// Sets the process ANSI code page for the length of a test.
#pragma once

#include "platform/base/codepage.h"

class ScopedCodePage {
public:
    explicit ScopedCodePage(UINT codePage) : m_previous(vireola::SetAnsiCodePage(codePage)) {}
    ~ScopedCodePage() { vireola::SetAnsiCodePage(m_previous); }
    ScopedCodePage(const ScopedCodePage&) = delete;
    ScopedCodePage& operator=(const ScopedCodePage&) = delete;

private:
    UINT m_previous;
};
