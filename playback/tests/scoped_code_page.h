// Sets the process ANSI code page for the length of a test.
#pragma once

#include "platform/base/codepage.h"

class ScopedCodePage {
public:
    explicit ScopedCodePage(UINT codePage) : previous_(vireola::SetAnsiCodePage(codePage)) {}
    ~ScopedCodePage() { vireola::SetAnsiCodePage(previous_); }
    ScopedCodePage(const ScopedCodePage&) = delete;
    ScopedCodePage& operator=(const ScopedCodePage&) = delete;

private:
    UINT previous_;
};
