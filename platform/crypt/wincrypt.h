// CryptoAPI subset: a provider context and MD5 hashes, backed by OpenSSL's libcrypto.
//
// Differs from Windows:
// - Only PROV_RSA_FULL with the base or enhanced provider name (or none) and CALG_MD5 exist; there are
//   no keys. Other provider types answer NTE_PROV_TYPE_NOT_DEF, other names NTE_KEYSET_NOT_DEF,
//   other algorithms NTE_BAD_ALGID.
// - Key containers are names remembered by the process, not files of the user. A container must be
//   made with CRYPT_NEWKEYSET before it can be opened (NTE_BAD_KEYSET otherwise, as on a fresh
//   account); making one that exists answers NTE_EXISTS. CRYPT_VERIFYCONTEXT needs no container.
// - Failures return FALSE and set GetLastError to the NTE_ code (or ERROR_INVALID_PARAMETER,
//   ERROR_INVALID_HANDLE, ERROR_MORE_DATA), as on Windows. Stale or unknown handles are detected.
#pragma once

#include "platform/base/wintypes.h"

typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTHASH;
typedef ULONG_PTR HCRYPTKEY;
typedef unsigned int ALG_ID;

#define PROV_RSA_FULL 1

#define CRYPT_VERIFYCONTEXT 0xF0000000
#define CRYPT_NEWKEYSET 0x00000008
#define CRYPT_DELETEKEYSET 0x00000010

#define CALG_MD5 0x00008003

#define HP_ALGID 0x0001
#define HP_HASHVAL 0x0002
#define HP_HASHSIZE 0x0004

#define MS_DEF_PROV_W u"Microsoft Base Cryptographic Provider v1.0"
#define MS_ENHANCED_PROV_W u"Microsoft Enhanced Cryptographic Provider v1.0"

// CRYPT_DELETEKEYSET forgets the container and hands out no context (*phProv is 0).
BOOL CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags);
BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
// hKey must be 0 (MD5 takes no key) and dwFlags 0.
BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash);
// NTE_BAD_HASH_STATE once the value has been read.
BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags);
// HP_HASHVAL finishes the hash (reading it again gives the same value); a null pbData asks for the
// size only; a too small buffer answers ERROR_MORE_DATA with the size needed in *pdwDataLen.
BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags);
BOOL CryptDestroyHash(HCRYPTHASH hHash);
