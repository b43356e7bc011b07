// Logs how long a scope took, as one trace line with tag "DPT" when the scope ends.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

class CExecuteTime {
public:
    explicit CExecuteTime(LPCWSTR name);
    ~CExecuteTime();
    CExecuteTime(const CExecuteTime&) = delete;
    CExecuteTime& operator=(const CExecuteTime&) = delete;

private:
    std::u16string m_name;
    DWORD m_start;
};
