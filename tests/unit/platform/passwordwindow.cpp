// Another program's login window for the focus watch's tests: a plain edit and a password
// edit (ES_PASSWORD). WM_APP puts the focus in the plain one, WM_APP + 1 in the password one.
#include <windows.h>

namespace {

HWND gPlain = nullptr;
HWND gPassword = nullptr;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_APP:
        SetFocus(gPlain);
        return 0;
    case WM_APP + 1:
        SetFocus(gPassword);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, w, l);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW type{};
    type.lpfnWndProc = windowProc;
    type.hInstance = instance;
    type.lpszClassName = L"LumatapTestLogin";
    RegisterClassW(&type);
    HWND window = CreateWindowW(L"LumatapTestLogin", L"login", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                100, 100, 320, 140, nullptr, nullptr, instance, nullptr);
    gPlain = CreateWindowW(L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 280, 24, window,
                           nullptr, instance, nullptr);
    gPassword = CreateWindowW(L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_PASSWORD, 10, 50,
                              280, 24, window, nullptr, instance, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
