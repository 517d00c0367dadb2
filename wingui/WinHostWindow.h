#pragma once
#include <windows.h>

#include <string>

#include "ui/HostOptions.h"
#include "ui/Prefill.h"
#include "vantor/vantor.h"

namespace vantor::wingui {

// vantor-gui.exe's window: the same host as the Qt window, point for point, made of the system's own
// controls. The flash control's and the coprocessor control's step displays are the C interface's
// child windows; the control runs on this thread and its turns pump this window's messages, so the
// window stays responsive, Cancel reaches the control, and nothing needs a lock.
class WinHostWindow {
public:
    WinHostWindow();
    ~WinHostWindow();
    WinHostWindow(const WinHostWindow&) = delete;
    WinHostWindow& operator=(const WinHostWindow&) = delete;

    bool create(int show);
    void prefill(const ui::Prefill& p);
    // The message loop, with the dialog keyboard (Tab, mnemonics, Enter for Flash); the exit code.
    int run();

private:
    enum Ctl : int {
        kPortLabel = 100, kPort, kRefresh, kModelLabel, kModel, kFileLabel, kFile, kBrowse, kSummary, kBootLabel,
        kBootFile, kBrowseBoot, kUserMode, kInternalMode, kEraseAll, kCoProcessor, kSaveFile, kBytesLabel, kBytes,
        kBaudLabel, kBaud, kVerify, kFlash, kCancel, kLog, kStatus
    };

    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
    void command(int id, int code);

    HWND control(const wchar_t* cls, const std::string& text, DWORD style, int id, DWORD exStyle = 0);
    void build();
    void layout();
    void dpiChanged(UINT dpi);
    int scaled(int pixelsAt96) const { return MulDiv(pixelsAt96, static_cast<int>(dpi_), 96); }

    void refreshPorts();
    int selectedModel() const;
    bool selectModel(int value);
    bool siLabsSelected() const;
    void modelChanged();
    void browse(bool bootFile);
    bool applyPort();
    bool applyOptions();
    void verify();
    void flash();
    void cancel();
    void closeRequested();
    void finishOperation();
    void setBusy(bool busy, const char* activity = nullptr);
    static std::string baseTitle();
    void updateButtons();
    void showSummary(bool verified);
    bool checked(int id) const;

    void log(const std::string& line);
    void status(const std::string& text);
    void info(const std::string& text);
    void showError(const std::string& firstLine, int32_t number, const char* source, const char* description);
    static void OnEvent(void* user, int kind, float percent);

    HWND hwnd_ = nullptr;
    HWND pylonXView_ = nullptr;
    HWND siLabsView_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = 96;
    vantor_pylonx* pylonX_ = nullptr;
    vantor_silabs* siLabs_ = nullptr;
    bool busy_ = false;
    // The file that passed Verify for the selected model; a flash needs one.
    bool verified_ = false;
    // Close was confirmed while the control ran: the window closes when it returns.
    bool closeAfterRun_ = false;
    bool filling_ = false;
};

}  // namespace vantor::wingui
