// The main program's usage reports: advertisement impressions and clicks, the program's start, a
// request for a missing lyric, a shared song and a login. Each queueing function hands one report to
// the process's report sender; the callers ignore the results.
//
// Every value of a report is escaped for the query (EscapeUrlText), so no value can add keys to it.
#pragma once

#include <string>

#include "interfaces/bedrock.h"
#include "interfaces/login.h"
#include "platform/atl/atlcom.h"

// The operating-system text of the start-up report: "<major>.<minor>_<x86|x64>_<service pack>",
// spaces made "_".
std::u16string GetOSVersionString();

// The five reports; ready at once, their query fragment built when the sender asks for it. A content
// that cannot be allocated answers E_OUTOFMEMORY.
class ATL_NO_VTABLE CUsageReport : public CComObjectRootEx<CComMultiThreadModel>, public IFeedbacker {
public:
    BEGIN_COM_MAP(CUsageReport)
    COM_INTERFACE_ENTRY(IFeedbacker)
    END_COM_MAP()

    LONG IsReadyToCommitFeedbackContent() override { return 1; }
    HRESULT GetFeedbackContent(LPWSTR* content) override;

protected:
    virtual std::u16string Content() = 0;
};

class ATL_NO_VTABLE CADInfoFeedbacker : public CUsageReport {
public:
    void InitFeedbacker(LPCWSTR adType, LPCWSTR actionType, LPCWSTR adInfo, LPCWSTR adUrl);

protected:
    std::u16string Content() override;

private:
    std::u16string m_adType, m_actionType, m_adInfo, m_adUrl;
};

class ATL_NO_VTABLE CBootFeedbacker : public CUsageReport {
protected:
    std::u16string Content() override;
};

// The empty-lyric and share-song reports: one song identifier.
class ATL_NO_VTABLE CSongIdFeedbacker : public CUsageReport {
public:
    void InitFeedbacker(ISongInfo* song);

protected:
    std::u16string m_songId;
};

class ATL_NO_VTABLE CEmptyLyricFeedbacker : public CSongIdFeedbacker {
protected:
    std::u16string Content() override;
};

class ATL_NO_VTABLE CShareSongFeedbacker : public CSongIdFeedbacker {
protected:
    std::u16string Content() override;
};

class ATL_NO_VTABLE CUserLogInFeedbacker : public CUsageReport, public ILoginFeedbacker {
public:
    BEGIN_COM_MAP(CUserLogInFeedbacker)
    COM_INTERFACE_ENTRY(IFeedbacker)
    COM_INTERFACE_ENTRY(ILoginFeedbacker)
    END_COM_MAP()

    HRESULT InitFeedbacker(LPWSTR uid, LPWSTR utype, LONG bLoginSuc, LONG bAutoLogin) override;

protected:
    std::u16string Content() override;

private:
    std::u16string m_uid, m_utype;
    LONG m_loginSuc = 0, m_autoLogin = 0;
};

// E_FAIL without a sender; S_FALSE (E_FAIL for the boot and login reports) when the report cannot be
// made; S_OK once queued. Null texts are empty.
HRESULT SendAdInfoFeedback(LPCWSTR adType, LPCWSTR actionType, LPCWSTR adInfo, LPCWSTR adUrl);
HRESULT SendBootFeedback();
// A null song sends an empty identifier.
HRESULT SendEmptyLyricFeedback(ISongInfo* song);
// S_FALSE for a null song.
HRESULT SendShareSongFeedback(ISongInfo* song);
// Always reports a successful login.
HRESULT SendUserLogInFeedback(LPCWSTR uid, LPCWSTR utype, LONG bAutoLogin);
