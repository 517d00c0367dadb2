// vantor-gui.exe: the Windows technician's window around the flash control.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "WinHostWindow.h"
#include "ui/Prefill.h"

namespace {

std::string narrow(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    return w;
}

// The arguments as Windows hands them over (UTF-16, quoted paths kept whole), without the program.
std::vector<std::string> arguments() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; argv && i < argc; ++i) args.push_back(narrow(argv[i]));
    LocalFree(argv);
    return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    const vantor::ui::Prefill prefill = vantor::ui::Prefill::Parse(arguments());
    // A window program has no console to print to: usage and mistakes are shown in a box.
    if (!prefill.error.empty() || prefill.help) {
        std::string text = prefill.error.empty() ? "" : "vantor-gui: " + prefill.error + "\n\n";
        MessageBoxW(nullptr, wide(text + vantor::ui::Prefill::Usage()).c_str(), L"Vantor",
                    MB_OK | (prefill.error.empty() ? MB_ICONINFORMATION : MB_ICONERROR));
        return prefill.error.empty() ? 0 : 2;
    }
    if (prefill.version) {
        MessageBoxW(nullptr, wide(std::string("vantor-gui ") + vantor_version()).c_str(), L"Vantor", MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    vantor::wingui::WinHostWindow window;
    if (!window.create(show)) {
        MessageBoxW(nullptr, L"The window could not be created.", L"Vantor", MB_OK | MB_ICONERROR);
        return 1;
    }
    window.prefill(prefill);
    return window.run();
}
