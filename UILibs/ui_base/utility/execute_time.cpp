/*
 * Takes a timeGetTime tick at construction and subtracts it at destruction, where unsigned
 * arithmetic keeps the difference right across one wrap of the counter.
 */
#include "UILibs/ui_base/utility/execute_time.h"

#include "common/d_trace.h"
#include "platform/base/wintime.h"

CExecuteTime::CExecuteTime(LPCWSTR name) : m_name(name ? name : u""), m_start(timeGetTime()) {}

CExecuteTime::~CExecuteTime() {
    CDTrace& trace = CDTrace::GetDefault();
    if (trace.IsTagEnabled(u"DPT"))
        trace.BeginLine("ExecutetTime", 34, "CExecuteTime::~CExecuteTime")
            .WriteLine(u"%s execute %d ms", m_name.c_str(), static_cast<int>(timeGetTime() - m_start));
}
