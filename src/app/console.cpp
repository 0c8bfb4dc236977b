#include "app/console.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumatap::app {

void print(Stream stream, const QString& text) {
#ifdef Q_OS_WIN
    // A program linked for the desktop has no console of its own, and its standard handles
    // are set only when its output was redirected. Started from a console, it writes to
    // that one, in UTF-16 (WriteConsoleW), whatever the console's code page.
    const DWORD which = stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    HANDLE handle = GetStdHandle(which);
    if ((handle == nullptr || handle == INVALID_HANDLE_VALUE) &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
        handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    }
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, text.utf16(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        const QByteArray bytes = text.toUtf8();
        WriteFile(handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
#else
    std::fputs(text.toUtf8().constData(), stream == Stream::Out ? stdout : stderr);
    std::fflush(stream == Stream::Out ? stdout : stderr);
#endif
}

} // namespace lumatap::app
