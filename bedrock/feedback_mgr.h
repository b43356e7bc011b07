// CFeedbackMgr: the usage-report sender (class FeedbackMgr), one per process. Reporters are queued
// and a worker sends the first ready one every 500 ms as an HTTP GET of the report URL followed by
// the reporter's own query fragment. The answer is not read; a failed report is dropped.
#pragma once

#include <list>
#include <mutex>
#include <string>

#include "common/com_class_factory_singleton_new.h"
#include "common/thread.h"
#include "interfaces/bedrock.h"
#include "platform/atl/atlcom.h"

class CFeedbackMgr : public CComObjectRootEx<CComMultiThreadModel>,
                     public CComCoClass<CFeedbackMgr, &CLSID_FeedbackMgr>,
                     public IFeedbackMgr,
                     public CThread {
public:
    DECLARE_CLASSFACTORY_SINGLETON_NEW(CFeedbackMgr)
    BEGIN_COM_MAP(CFeedbackMgr)
    COM_INTERFACE_ENTRY(IFeedbackMgr)
    END_COM_MAP()

    CFeedbackMgr();
    // Drops the reporters still queued.
    ~CFeedbackMgr() override;
    // Starts the worker once the object is whole; a worker that cannot start leaves an object that
    // queues but never sends.
    HRESULT FinalConstruct();
    // Stops the worker (aborting a report in flight).
    void FinalRelease();

    HRESULT ConfigFeedbackUrl(LPCWSTR feedbackURL) override;
    HRESULT AddFeedbackObject(IFeedbacker* feedbacker) override;
    HRESULT GetFeedbackTemplate(LPWSTR* url) override;

    DWORD Run() override;

    // The pause between two rounds of the worker; the sender sends at most one report per round.
    static constexpr DWORD kRoundMs = 500;

private:
    std::u16string BaseUrl();
    // Removes and returns the first ready reporter, or null.
    CComPtr<IFeedbacker> TakeReady();
    void Send(IFeedbacker* feedbacker);

    std::mutex m_urlLock;
    std::u16string m_baseUrl;
    std::mutex m_queueLock;
    std::list<CComPtr<IFeedbacker>> m_queue;
};
