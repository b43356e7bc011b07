// Connection points, through which an object hands out its events, and property bags.
//
// Differs from Windows: nothing beyond the declarations; the ATL layer implements them.
#pragma once

#include "platform/com/oaidl.h"
#include "platform/com/unknwn.h"

struct IConnectionPointContainer;

typedef struct tagCONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
} CONNECTDATA, *LPCONNECTDATA;

struct IEnumConnections : IUnknown {
    virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};
VIREOLA_DEFINE_UUID(IEnumConnections, "b196b287-bab4-101a-b69c-00aa00341d07");
VIREOLA_GUID_CONST(IID_IEnumConnections, "b196b287-bab4-101a-b69c-00aa00341d07");

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};
typedef IConnectionPoint* LPCONNECTIONPOINT;
VIREOLA_DEFINE_UUID(IConnectionPoint, "b196b286-bab4-101a-b69c-00aa00341d07");
VIREOLA_GUID_CONST(IID_IConnectionPoint, "b196b286-bab4-101a-b69c-00aa00341d07");

struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};
VIREOLA_DEFINE_UUID(IEnumConnectionPoints, "b196b285-bab4-101a-b69c-00aa00341d07");
VIREOLA_GUID_CONST(IID_IEnumConnectionPoints, "b196b285-bab4-101a-b69c-00aa00341d07");

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};
typedef IConnectionPointContainer* LPCONNECTIONPOINTCONTAINER;
VIREOLA_DEFINE_UUID(IConnectionPointContainer, "b196b284-bab4-101a-b69c-00aa00341d07");
VIREOLA_GUID_CONST(IID_IConnectionPointContainer, "b196b284-bab4-101a-b69c-00aa00341d07");

// Named properties of an object, as its persistence and configuration read and write them.
struct IErrorLog : IUnknown {
    virtual HRESULT AddError(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};
VIREOLA_DEFINE_UUID(IErrorLog, "3127ca40-446e-11ce-8135-00aa004bb851");
VIREOLA_GUID_CONST(IID_IErrorLog, "3127ca40-446e-11ce-8135-00aa004bb851");

struct IPropertyBag : IUnknown {
    virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    virtual HRESULT Write(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};
VIREOLA_DEFINE_UUID(IPropertyBag, "55272a00-42cb-11ce-8135-00aa004bb851");
VIREOLA_GUID_CONST(IID_IPropertyBag, "55272a00-42cb-11ce-8135-00aa004bb851");
