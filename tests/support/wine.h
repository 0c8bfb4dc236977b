#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lumatap::test {

// Whether the tests run under Wine rather than Windows. Wine lacks a few things Windows
// has; each test that cannot run there says which.
inline bool underWine() {
#if defined(_WIN32)
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

} // namespace lumatap::test
