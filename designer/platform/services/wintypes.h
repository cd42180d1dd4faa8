// Result codes, flags and small types shared by every layer. The program keeps the numeric values
// that its files, its automation clients and its tuning libraries exchange.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

using HRESULT = std::int32_t;
using BOOL = int;
using LONG = std::int32_t;    // 32-bit word values of the tuning interface
using ULONG = std::uint32_t;   // 32-bit on every platform: word counts and lengths of the tuning interface
using WORD32 = std::uint32_t;
using COLORREF = std::uint32_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Message box types and answers (the values of the Windows API the stored texts and callers assume).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_TYPEMASK = 0xF;
constexpr unsigned MB_ICONMASK = 0xF0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Strings handed across the tuning library boundary: UTF-8, allocated with malloc by the callee,
// freed by the caller with SysFreeString (one process heap, so either side may free).
using BSTR = char*;
inline BSTR SysAllocString(const char* text)
{
    if (!text) text = "";
    const std::size_t n = std::strlen(text) + 1;
    auto* s = static_cast<char*>(std::malloc(n));
    if (s) std::memcpy(s, text, n);
    return s;
}
inline void SysFreeString(BSTR s) { std::free(s); }
