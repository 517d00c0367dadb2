/*
 * Runs the Win32 main window of the firmware updater. It builds a form of child controls and sends
 * the user's choices to one of two library handles: the scanner protocol object, or the SiLabs
 * coprocessor object. Each handle owns a step-display child window, and only one of them is shown
 * at a time. The user picks a port, a model and a file, then Verify sets `verified_`, which is the
 * only thing that enables Flash. Both operations run to the end inside the button's command, and
 * `busy_` locks the form meanwhile. Progress events come back through `OnEvent` into the log and
 * the status line. A close requested while busy is held back through `closeAfterRun_` until the
 * running operation returns. `create` must come before `prefill` and `run`.
 */
#include "WinHostWindow.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/WinText.h"
#include "ports/PortList.h"
#include "ui/ModelChoices.h"
#include "ui/WinDpi.h"

namespace vantor::wingui {

namespace {

using Id = ui::HostOptions::Id;

// The window class is registered under this name in `create`, and the window is then created from
// it.
const wchar_t kClassName[] = L"VantorHostWindow";
// The Qt window's surface size, in pixels at 96 dots an inch (the step display's 4440 by 3120 twips).
constexpr int kViewWidth = 296;
// Sizes below are in pixels at 96 dots an inch, and `scaled` converts them to the window's own
// DPI.
constexpr int kViewHeight = 208;
constexpr int kMargin = 10;
constexpr int kRow = 26;
constexpr int kLabelWidth = 96;
constexpr int kButtonWidth = 88;
constexpr int kFieldHeight = 23;
// The log list keeps at most this many lines and drops the oldest first.
constexpr int kLogLines = 500;

// All text is held as UTF-8 and only converted to UTF-16 at the Win32 calls.
std::wstring wide(const std::string& s) { return vantor::wideFromUtf8(s); }

std::string narrow(const std::wstring& w) { return vantor::utf8FromWide(w); }

// Reads into a buffer one longer than the text so the terminator fits, then trims the buffer back
// to the text length.
std::string textOf(HWND h) {
    int n = GetWindowTextLengthW(h);
    std::wstring w(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(h, w.data(), n + 1);
    w.resize(static_cast<size_t>(n));
    return narrow(w);
}

// Trims only spaces and tabs. Text made only of those becomes empty.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// "COM7" or "com7" -> "7"; anything else unchanged (a number, or the name of a device).
std::string portArgument(const std::string& text) {
    // Needs at least one character after "COM", all of them digits. "COM" alone or "COM7a" is
    // returned unchanged.
    if (text.size() > 3 && _strnicmp(text.c_str(), "COM", 3) == 0 &&
        text.find_first_not_of("0123456789", 3) == std::string::npos)
        return text.substr(3);
    return text;
}

// Milestones that go to the log. Null means the kind is not a milestone, and `OnEvent` then tries
// it as a progress kind.
const char* eventText(int kind) {
    switch (kind) {
        case VANTOR_EVENT_BOOT_DOWNLOAD_BEGIN: return "Boot-loader download begins";
        case VANTOR_EVENT_BOOT_DOWNLOAD_COMPLETE: return "Boot-loader download complete";
        case VANTOR_EVENT_SOFTWARE_DOWNLOAD_BEGIN: return "Software download begins";
        case VANTOR_EVENT_SOFTWARE_DOWNLOAD_COMPLETE: return "Software download complete";
        default: return nullptr;
    }
}

// Progress kinds, named for the status line. Any other kind gives null and is ignored.
const char* progressName(int kind) {
    switch (kind) {
        case VANTOR_EVENT_DOWNLOAD_PROGRESS: return "Download";
        case VANTOR_EVENT_BOOT_DOWNLOAD_PROGRESS: return "Boot loader";
        case VANTOR_EVENT_FILE_PROGRESS: return "Overall";
        case VANTOR_EVENT_FILE_VERIFY_PROGRESS: return "Verifying";
        default: return nullptr;
    }
}

}  // namespace

// Both handles are made at once because the model list can switch between them at any time. The
// event callback gets `this` as its user pointer, so the window must outlive the protocol handle.
WinHostWindow::WinHostWindow() {
    pylonX_ = vantor_pylonx_create();
    siLabs_ = vantor_silabs_create();
    if (pylonX_) vantor_pylonx_set_event_callback(pylonX_, &WinHostWindow::OnEvent, this);
    // Every flash (and every refused file) leaves a record in the default place: VANTOR_HISTORY,
    // else %LOCALAPPDATA%\Vantor\history.db, as the command and the Qt window keep theirs.
    if (pylonX_) {
        vantor_pylonx_set_history_application(pylonX_, "win32");
        // An empty path selects the default record place.
        vantor_pylonx_set_history(pylonX_, "");
    }
}

WinHostWindow::~WinHostWindow() {
    // The step displays go with their handles.
    vantor_pylonx_destroy(pylonX_);
    vantor_silabs_destroy(siLabs_);
    if (font_) DeleteObject(font_);
}

// Returns false if registering the class or creating the window fails. Otherwise it builds the
// controls, sets the font for the window's DPI and lays them out before the window is first shown.
bool WinHostWindow::create(int show) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WinHostWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) return false;
    const std::string title = baseTitle();
    // The dialog keyboard (Tab, mnemonics) reaches the controls through IsDialogMessage, which needs
    // the window to be a control parent.
    hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, wide(title).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            CW_USEDEFAULT, CW_USEDEFAULT, 860, 640, nullptr, nullptr, wc.hInstance, this);
    if (!hwnd_) return false;
    dpi_ = ui::DpiOf(hwnd_);
    build();
    dpiChanged(dpi_);
    // The size given at creation is not scaled. Once the DPI is known, the window is resized to
    // 880 by 660 pixels at 96 DPI, scaled to its screen.
    SetWindowPos(hwnd_, nullptr, 0, 0, scaled(880), scaled(660), SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(hwnd_, show);
    UpdateWindow(hwnd_);
    // The port field gets the first focus because choosing a port is the first step.
    SetFocus(GetDlgItem(hwnd_, kPort));
    return true;
}

// Children start at a 10 by 10 placeholder; `layout` gives them their real places. The id is
// passed as the menu handle so that `GetDlgItem` can find the control.
HWND WinHostWindow::control(const wchar_t* cls, const std::string& text, DWORD style, int id, DWORD exStyle) {
    return CreateWindowExW(exStyle, cls, wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, hwnd_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

void WinHostWindow::build() {
    // Created in tab order: each caption just before the field its mnemonic leads to.
    const DWORD tab = WS_TABSTOP;
    // The Win32 test reads these calls from the source: every shared caption must go through a
    // STATIC or BUTTON call without SS_NOPREFIX.
    control(L"STATIC", ui::HostOptions::kPort, SS_LEFT, kPortLabel);
    control(L"COMBOBOX", "", tab | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, kPort);
    control(L"BUTTON", ui::HostOptions::kRefresh, tab | BS_PUSHBUTTON, kRefresh);
    control(L"STATIC", ui::HostOptions::kModel, SS_LEFT, kModelLabel);
    HWND model = control(L"COMBOBOX", "", tab | CBS_DROPDOWNLIST | WS_VSCROLL, kModel);
    control(L"STATIC", ui::HostOptions::kFile, SS_LEFT, kFileLabel);
    control(L"EDIT", "", tab | ES_AUTOHSCROLL, kFile, WS_EX_CLIENTEDGE);
    control(L"BUTTON", ui::HostOptions::kBrowse, tab | BS_PUSHBUTTON, kBrowse);
    // SS_NOPREFIX shows the summary exactly as given, so an '&' in a file ID is shown rather than
    // read as a mnemonic.
    control(L"STATIC", "", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, kSummary);
    control(L"STATIC", ui::HostOptions::Of(Id::BootFile).caption, SS_LEFT, kBootLabel);
    control(L"EDIT", "", tab | ES_AUTOHSCROLL, kBootFile, WS_EX_CLIENTEDGE);
    control(L"BUTTON", ui::HostOptions::kBrowseBoot, tab | BS_PUSHBUTTON, kBrowseBoot);
    // The same control-to-option pairs are used to create the boxes and to attach their tips, so
    // the two always match.
    const std::pair<int, Id> boxes[] = {{kUserMode, Id::UserMode},       {kInternalMode, Id::InternalMode},
                                        {kEraseAll, Id::EraseAll},       {kCoProcessor, Id::CoProcessor},
                                        {kSaveFile, Id::SaveFile}};
    for (const auto& [id, option] : boxes) control(L"BUTTON", ui::HostOptions::Of(option).caption, tab | BS_AUTOCHECKBOX, id);
    control(L"STATIC", ui::HostOptions::Of(Id::BytesPerWrite).caption, SS_LEFT, kBytesLabel);
    control(L"EDIT", "", tab | ES_AUTOHSCROLL, kBytes, WS_EX_CLIENTEDGE);
    control(L"STATIC", ui::HostOptions::Of(Id::BootBaud).caption, SS_LEFT, kBaudLabel);
    control(L"EDIT", "", tab | ES_AUTOHSCROLL, kBaud, WS_EX_CLIENTEDGE);
    control(L"BUTTON", ui::HostOptions::kVerify, tab | BS_PUSHBUTTON, kVerify);
    // Flash is the default button: Enter flashes once a file has passed Verify.
    control(L"BUTTON", ui::HostOptions::kFlash, tab | BS_DEFPUSHBUTTON, kFlash);
    control(L"BUTTON", ui::HostOptions::kCancel, tab | BS_PUSHBUTTON, kCancel);
    control(L"LISTBOX", "", tab | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, kLog, WS_EX_CLIENTEDGE);
    control(L"STATIC", "Choose the port, the model and the firmware file, then Verify.", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS,
            kStatus);

    // The combo box is not sorted, so the entries keep the list's order. Each item stores the
    // model value, and `selectedModel` and `selectModel` read that value rather than the position.
    for (const ui::ModelChoice& c : ui::ModelChoices::All()) {
        auto index = SendMessageW(model, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(c.label).c_str()));
        SendMessageW(model, CB_SETITEMDATA, index, static_cast<LPARAM>(c.value));
    }
    SendMessageW(GetDlgItem(hwnd_, kPort), CB_LIMITTEXT, 260, 0);
    // Each library creates its own step display as a child of this window. `layout` only moves
    // these windows and never changes their size.
    pylonXView_ = static_cast<HWND>(vantor_pylonx_create_window(pylonX_, hwnd_, 0, 0));
    siLabsView_ = static_cast<HWND>(vantor_silabs_create_window(siLabs_, hwnd_, 0, 0));
    // Tooltips: what each option means, as the Qt window tells it.
    HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, hwnd_,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, 400);
    auto tip = [&](int id, const char* text) {
        static std::vector<std::wstring> texts;
        texts.push_back(wide(text));
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        // TTF_IDISHWND with the control's handle as `uId`, together with TTF_SUBCLASS, lets the
        // tooltip watch the mouse over that control by itself.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = hwnd_;
        ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(hwnd_, id));
        ti.lpszText = texts.back().data();
        SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    };
    tip(kPort, ui::HostOptions::kPortTip);
    for (const auto& [id, option] : boxes) tip(id, ui::HostOptions::Of(option).tip);
    tip(kBootFile, ui::HostOptions::Of(Id::BootFile).tip);
    tip(kBytes, ui::HostOptions::Of(Id::BytesPerWrite).tip);
    tip(kBaud, ui::HostOptions::Of(Id::BootBaud).tip);

    refreshPorts();
    // CB_SETCURSEL sends no selection notification, so `modelChanged` is called directly to set
    // the view, the protocol object and the buttons for the first model.
    selectModel(1);
    modelChanged();
}

// Called at creation and whenever the window moves to a screen with another DPI. It remakes the
// font, applies it to every child and lays the form out again.
void WinHostWindow::dpiChanged(UINT dpi) {
    dpi_ = dpi;
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
    LOGFONTW f = m.lfMessageFont;
    // The system's message font is given at the system's DPI; this window may stand on another screen.
    f.lfHeight = MulDiv(f.lfHeight ? f.lfHeight : -12, static_cast<int>(dpi_), static_cast<int>(ui::DpiOf(nullptr)));
    HFONT old = font_;
    font_ = CreateFontIndirectW(&f);
    // The two step displays draw their own text and are left out of the font change.
    for (HWND c = GetWindow(hwnd_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (c != pylonXView_ && c != siLabsView_) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    // The old font is deleted only after every child has been given the new one, so no control is
    // left holding a deleted font.
    if (old) DeleteObject(old);
    layout();
}

// Places the rows from the top down with a running `y`, each one row height apart, then gives the
// log whatever height is left above the status line.
void WinHostWindow::layout() {
    RECT client;
    GetClientRect(hwnd_, &client);
    const int w = client.right, h = client.bottom;
    const int m = scaled(kMargin), row = scaled(kRow), fh = scaled(kFieldHeight), lw = scaled(kLabelWidth);
    const int bw = scaled(kButtonWidth);
    auto place = [&](int id, int x, int y, int cx, int cy) {
        // Sizes are kept at least 1 pixel, so a very small window never passes a zero or negative
        // size.
        SetWindowPos(GetDlgItem(hwnd_, id), nullptr, x, y, std::max(cx, 1), std::max(cy, 1), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    const int fieldLeft = m + lw;
    const int fieldRight = w - m - bw - scaled(6);
    int y = m;
    // Moves the label down 4 pixels to line it up with the field's text. `dropHeight` makes a
    // combo box's list open that much lower. A button of 0 lets the field reach the right margin.
    auto labelled = [&](int label, int field, int button, int dropHeight = 0) {
        place(label, m, y + scaled(4), lw - scaled(6), fh);
        place(field, fieldLeft, y, (button ? fieldRight : w - m) - fieldLeft, fh + dropHeight);
        if (button) place(button, w - m - bw, y, bw, fh);
        y += row;
    };
    labelled(kPortLabel, kPort, kRefresh, scaled(200));
    labelled(kModelLabel, kModel, 0, scaled(300));
    labelled(kFileLabel, kFile, kBrowse);
    place(kSummary, fieldLeft, y, w - m - fieldLeft, fh);
    y += row;
    labelled(kBootLabel, kBootFile, kBrowseBoot);
    // Half of the field column, used to put two check boxes side by side.
    const int half = (w - m - fieldLeft) / 2;
    place(kUserMode, fieldLeft, y, half, fh);
    place(kInternalMode, fieldLeft + half, y, half, fh);
    y += row;
    place(kEraseAll, fieldLeft, y, half, fh);
    place(kCoProcessor, fieldLeft + half, y, half, fh);
    y += row;
    place(kSaveFile, fieldLeft, y, w - m - fieldLeft, fh);
    y += row;
    place(kBytesLabel, fieldLeft, y + scaled(4), scaled(110), fh);
    place(kBytes, fieldLeft + scaled(112), y, scaled(70), fh);
    place(kBaudLabel, fieldLeft + scaled(200), y + scaled(4), scaled(80), fh);
    place(kBaud, fieldLeft + scaled(282), y, scaled(90), fh);
    y += row + scaled(4);
    place(kVerify, m, y, bw, fh + scaled(2));
    place(kFlash, m + bw + scaled(6), y, bw, fh + scaled(2));
    place(kCancel, m + 2 * (bw + scaled(6)), y, bw, fh + scaled(2));
    y += row + scaled(8);
    // The control keeps its own size; the log takes what the window has left.
    const int statusTop = h - m - fh;
    for (HWND v : {pylonXView_, siLabsView_})
        if (v) SetWindowPos(v, nullptr, m, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int logLeft = m + scaled(kViewWidth) + m;
    // The log sits to the right of the step display's fixed width. It is never shorter than the
    // display, even if that makes it run past the status line in a short window.
    place(kLog, logLeft, y, w - m - logLeft, std::max(statusTop - scaled(6) - y, scaled(kViewHeight)));
    place(kStatus, m, statusTop + scaled(3), w - 2 * m, fh);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void WinHostWindow::prefill(const ui::Prefill& p) {
    // The comma makes both calls depend on the condition. `modelChanged` runs even when the value
    // is not in the list, in which case the selection stays as it was.
    if (p.model) selectModel(*p.model), modelChanged();
    // Setting the file text sends EN_CHANGE, which only matters if a verification is on record.
    if (p.port) SetDlgItemTextW(hwnd_, kPort, wide(*p.port).c_str());
    if (p.file) SetDlgItemTextW(hwnd_, kFile, wide(*p.file).c_str());
    if (p.simulate)
        log("No simulated scanner here: run `vantor simulate --link` on Linux and give Wine's COM port the link.");
}

// IsDialogMessage must see each message first, so Tab, Enter and the mnemonics work. The loop ends
// at WM_QUIT (a result of 0) or at an error (-1), and returns the code given to PostQuitMessage.
int WinHostWindow::run() {
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(hwnd_, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return static_cast<int>(m.wParam);
}

void WinHostWindow::refreshPorts() {
    HWND port = GetDlgItem(hwnd_, kPort);
    // CB_RESETCONTENT also clears the edit text, so the typed text is saved here and put back
    // afterwards.
    const std::string typed = textOf(port);
    SendMessageW(port, CB_RESETCONTENT, 0, 0);
    for (const PortInfo& p : ListSerialPorts()) {
        const std::string entry = p.device + " - " + p.description;
        auto index = SendMessageW(port, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(entry).c_str()));
        // Each item stores the port's number, which `applyPort` uses when an entry is picked from
        // the list.
        SendMessageW(port, CB_SETITEMDATA, index, static_cast<LPARAM>(p.number));
    }
    SetWindowTextW(port, wide(typed).c_str());
}

int WinHostWindow::selectedModel() const {
    HWND model = GetDlgItem(hwnd_, kModel);
    auto index = SendMessageW(model, CB_GETCURSEL, 0, 0);
    // Returns 0 when nothing is selected.
    if (index == CB_ERR) return 0;
    return static_cast<int>(SendMessageW(model, CB_GETITEMDATA, index, 0));
}

// Finds the item by its stored value, not by its position. It returns false and leaves the
// selection unchanged when no item has that value.
bool WinHostWindow::selectModel(int value) {
    HWND model = GetDlgItem(hwnd_, kModel);
    const auto count = SendMessageW(model, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (static_cast<int>(SendMessageW(model, CB_GETITEMDATA, i, 0)) == value) {
            SendMessageW(model, CB_SETCURSEL, i, 0);
            return true;
        }
    return false;
}

bool WinHostWindow::siLabsSelected() const { return selectedModel() == ui::ModelChoices::kSiLabsChoice; }

void WinHostWindow::modelChanged() {
    // A different model invalidates any earlier verification, so Flash is disabled until Verify
    // passes again.
    verified_ = false;
    showSummary(false);
    const bool siLabs = siLabsSelected();
    if (pylonXView_) ShowWindow(pylonXView_, siLabs ? SW_HIDE : SW_SHOW);
    if (siLabsView_) ShowWindow(siLabsView_, siLabs ? SW_SHOW : SW_HIDE);
    // A new model makes a new protocol object, which knows no file yet.
    if (!siLabs && vantor_pylonx_set_model(pylonX_, selectedModel()) != VANTOR_OK)
        showError("The model could not be selected.", vantor_pylonx_error_number(pylonX_),
                  vantor_pylonx_error_source(pylonX_), vantor_pylonx_error_description(pylonX_));
    updateButtons();
}

// Builds the dialog's filter list: pairs of label and patterns, each ending in a NUL. The extra
// NUL added at the end closes the list.
void WinHostWindow::browse(bool bootFile) {
    std::wstring filter;
    if (bootFile) {
        filter = std::wstring(L"Boot-loader image (*.bin)") + L'\0' + L"*.bin" + L'\0' + L"All files (*.*)" + L'\0' + L"*.*" + L'\0';
    } else {
        for (const ui::FileFilter& f : ui::ModelChoices::Filters(selectedModel())) {
            std::string patterns;
            // Joins the patterns with ';', for example "*.hex;*.obj".
            for (const std::string& p : f.patterns) patterns += (patterns.empty() ? "" : ";") + p;
            filter += wide(ui::ModelChoices::FilterLabel(f)) + L'\0' + wide(patterns) + L'\0';
        }
    }
    filter += L'\0';
    const int field = bootFile ? kBootFile : kFile;
    std::wstring path = wide(textOf(GetDlgItem(hwnd_, field)));
    // The path is padded to a larger buffer, so the dialog opens at the current text and has room
    // for a longer result.
    path.resize(MAX_PATH * 4, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrTitle = bootFile ? L"Boot-loader file" : L"Firmware file";
    // OFN_NOCHANGEDIR keeps the process's working directory as it was after the dialog closes.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetOpenFileNameW(&ofn)) SetDlgItemTextW(hwnd_, field, path.c_str());
}

// Works out the port argument and gives it to the handle for the selected model. It returns false
// after telling the user when the field is empty or the library refuses the port.
bool WinHostWindow::applyPort() {
    HWND port = GetDlgItem(hwnd_, kPort);
    std::string text = trim(textOf(port));
    // A listed port reads "COM7 - USB Serial Port (COM7)": its number is the item's.
    const auto listed = SendMessageW(port, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide(text).c_str()));
    // An exact match with a list entry is replaced by that entry's stored number. Example: "COM7 -
    // USB Serial Port (COM7)" becomes "7".
    if (listed != CB_ERR) text = std::to_string(SendMessageW(port, CB_GETITEMDATA, listed, 0));
    if (text.empty()) {
        info("Choose the serial port that the scanner is connected to.");
        return false;
    }
    const std::string arg = portArgument(text);
    const bool siLabs = siLabsSelected();
    if ((siLabs ? vantor_silabs_set_port(siLabs_, arg.c_str()) : vantor_pylonx_set_port(pylonX_, arg.c_str())) == VANTOR_OK)
        return true;
    if (siLabs)
        showError("The port could not be selected.", vantor_silabs_error_number(siLabs_), vantor_silabs_error_source(siLabs_),
                  vantor_silabs_error_description(siLabs_));
    else
        showError("The port could not be selected.", vantor_pylonx_error_number(pylonX_), vantor_pylonx_error_source(pylonX_),
                  vantor_pylonx_error_description(pylonX_));
    return false;
}

bool WinHostWindow::checked(int id) const { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }

// Parses both number fields before calling any setter, so a bad field leaves the protocol object
// unchanged. The coprocessor uses none of these options.
bool WinHostWindow::applyOptions() {
    if (siLabsSelected()) return true;
    const auto bytes = ui::HostOptions::ParseBytesPerWrite(textOf(GetDlgItem(hwnd_, kBytes)));
    const auto baud = ui::HostOptions::ParseBootBaud(textOf(GetDlgItem(hwnd_, kBaud)));
    if (!bytes || !baud) {
        // When both fields are bad, the boot baud is reported first and gets the focus.
        info(ui::HostOptions::Problem(!baud ? Id::BootBaud : Id::BytesPerWrite));
        SetFocus(GetDlgItem(hwnd_, !baud ? kBaud : kBytes));
        return false;
    }
    vantor_pylonx_set_user_mode(pylonX_, checked(kUserMode));
    vantor_pylonx_set_internal(pylonX_, checked(kInternalMode));
    vantor_pylonx_set_erase_all(pylonX_, checked(kEraseAll));
    vantor_pylonx_set_coprocessor(pylonX_, checked(kCoProcessor));
    vantor_pylonx_set_save_copy(pylonX_, checked(kSaveFile));
    vantor_pylonx_set_boot_file(pylonX_, trim(textOf(GetDlgItem(hwnd_, kBootFile))).c_str());
    vantor_pylonx_set_bytes_per_write(pylonX_, *bytes);
    // A baud of 0 means the field was empty: the setter is skipped, so the family's own rate stays
    // in place.
    if (*baud > 0) vantor_pylonx_set_boot_baud(pylonX_, *baud);
    return true;
}

void WinHostWindow::verify() {
    // The options are checked before the port, so a bad number field is reported before any port
    // is opened.
    if (busy_ || !applyOptions() || !applyPort()) return;
    const std::string file = trim(textOf(GetDlgItem(hwnd_, kFile)));
    if (file.empty()) {
        info("Choose the firmware file first.");
        return;
    }
    setBusy(true, "Verifying");
    // The control shows its own box for a file it refuses; the window only records the outcome.
    const bool ok = siLabsSelected() ? vantor_silabs_verify(siLabs_, file.c_str(), checked(kSaveFile)) == VANTOR_OK
                                     : vantor_pylonx_verify(pylonX_, file.c_str()) == VANTOR_OK;
    // `verified_` is set only here, and it is what enables Flash in `updateButtons`.
    verified_ = ok;
    log((ok ? "File accepted: " : "File not accepted: ") + file);
    status(ok ? "The file is ready; press Flash to update the scanner." : "The file was not accepted.");
    showSummary(ok);
    finishOperation();
}

void WinHostWindow::flash() {
    // Flash runs only after a Verify that passed. The options and port are applied again because
    // the user may have changed them since.
    if (busy_ || !verified_ || !applyOptions() || !applyPort()) return;
    setBusy(true, "Flashing");
    log("Flash begins");
    const bool ok = siLabsSelected() ? vantor_silabs_flash(siLabs_, 0) == VANTOR_OK : vantor_pylonx_flash(pylonX_) == VANTOR_OK;
    // Only the protocol object keeps a record. The log shows either the problem with the record or
    // where it went.
    if (!siLabsSelected()) {
        const char* problem = vantor_pylonx_history_problem(pylonX_);
        log(problem && *problem ? std::string(problem) : "Recorded in " + std::string(vantor_pylonx_history(pylonX_)));
    }
    log(ok ? "Flash succeeded" : "Flash did not succeed");
    status(ok ? "The scanner was updated." : "The scanner was not updated.");
    finishOperation();
}

void WinHostWindow::cancel() {
    // Does nothing when no operation is running or when the coprocessor is selected, because only
    // the protocol object can be cancelled.
    if (!busy_ || siLabsSelected()) return;
    vantor_pylonx_cancel(pylonX_);
    // Nothing is set here; the flash stops inside the library.
    log("Cancel requested: the flash stops at its next chance (a download under way finishes first)");
}

void WinHostWindow::finishOperation() {
    setBusy(false);
    // A close that was held back while the operation ran happens now.
    if (closeAfterRun_) DestroyWindow(hwnd_);
}

// Closes at once when nothing is running. Otherwise the coprocessor must finish, while a flash on
// the protocol object can be cancelled after the user confirms.
void WinHostWindow::closeRequested() {
    if (!busy_) {
        DestroyWindow(hwnd_);
        return;
    }
    // The control is at work further up this thread's stack: the window closes once it has returned,
    // never under it.
    if (siLabsSelected()) {
        status("The coprocessor is being updated: wait for it to end before closing.");
        return;
    }
    // Once a close has been agreed, further close requests neither ask again nor cancel again.
    if (closeAfterRun_) return;
    // MB_DEFBUTTON2 makes No the default, so pressing Enter does not stop a running flash.
    if (MessageBoxW(hwnd_, wide(ui::HostOptions::kCloseQuestion).c_str(), L"Vantor", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    closeAfterRun_ = true;
    cancel();
}

std::string WinHostWindow::baseTitle() { return std::string("Vantor firmware update ") + vantor_version(); }

void WinHostWindow::setBusy(bool busy, const char* activity) {
    busy_ = busy;
    // The title (and so the taskbar) says what the window is doing while the control works.
    SetWindowTextW(hwnd_, wide(busy && activity ? std::string(activity) + " - " + baseTitle() : baseTitle()).c_str());
    updateButtons();
}

void WinHostWindow::updateButtons() {
    const bool siLabs = siLabsSelected();
    // Controls used by both models, locked only while an operation runs.
    for (int id : {kPort, kRefresh, kModel, kFile, kBrowse, kCoProcessor, kSaveFile, kVerify})
        EnableWindow(GetDlgItem(hwnd_, id), !busy_);
    // Options that only the protocol object uses, so they are also disabled while the coprocessor
    // is selected.
    for (int id : {kBootFile, kBrowseBoot, kUserMode, kInternalMode, kEraseAll, kBytes, kBaud})
        EnableWindow(GetDlgItem(hwnd_, id), !busy_ && !siLabs);
    EnableWindow(GetDlgItem(hwnd_, kFlash), !busy_ && verified_);
    // Only the main control can be stopped, and only while it runs.
    EnableWindow(GetDlgItem(hwnd_, kCancel), busy_ && !siLabs);
    // A disabled control cannot keep the focus: it moves to the button that can be pressed next.
    HWND focus = GetFocus();
    if (!focus || !IsWindowEnabled(focus)) {
        // Focus goes to Cancel while a flash can be stopped, to the log while the coprocessor
        // runs, and otherwise to Flash or Verify, whichever is the next step.
        int next = busy_ ? (siLabs ? kLog : kCancel) : verified_ ? kFlash : kVerify;
        SetFocus(GetDlgItem(hwnd_, next));
    }
}

// Clears the summary when there is no verification. Otherwise it fills the summary from the handle
// that verified the file, with null fields turned into empty text.
void WinHostWindow::showSummary(bool verified) {
    std::string text;
    if (verified && siLabsSelected()) {
        text = ui::HostOptions::FileSummary("", "", vantor_silabs_file_size(siLabs_));
    } else if (verified) {
        const char* id = vantor_pylonx_file_id(pylonX_);
        std::string fileId = id ? id : "";
        const char* base = vantor_pylonx_file_base_number(pylonX_);
        std::string baseNumber = base ? base : "";
        text = ui::HostOptions::FileSummary(fileId, baseNumber, vantor_pylonx_file_size(pylonX_));
    }
    SetDlgItemTextW(hwnd_, kSummary, wide(text).c_str());
}

void WinHostWindow::log(const std::string& line) {
    char stamp[16];
    std::time_t t = std::time(nullptr);
    // The 16-byte buffer holds "HH:MM:SS " and its terminator.
    std::strftime(stamp, sizeof stamp, "%H:%M:%S ", std::localtime(&t));
    HWND list = GetDlgItem(hwnd_, kLog);
    // Drops the first line before adding one once the limit is reached, so the list keeps at most
    // 500 lines.
    if (SendMessageW(list, LB_GETCOUNT, 0, 0) >= kLogLines) SendMessageW(list, LB_DELETESTRING, 0, 0);
    auto index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(stamp + line).c_str()));
    // Scrolls to the new line so the newest entry is always in view.
    SendMessageW(list, LB_SETTOPINDEX, index, 0);
}

void WinHostWindow::status(const std::string& text) { SetDlgItemTextW(hwnd_, kStatus, wide(text).c_str()); }

void WinHostWindow::info(const std::string& text) { MessageBoxW(hwnd_, wide(text).c_str(), L"Vantor", MB_OK | MB_ICONINFORMATION); }

void WinHostWindow::showError(const std::string& firstLine, int32_t number, const char* source, const char* description) {
    // Null source or description becomes empty text, so the box always shows all four lines.
    std::string text = firstLine + "\nError Number: " + std::to_string(number) + "\nError Source: " + (source ? source : "") +
                       "\nError Description: " + (description ? description : "");
    MessageBoxW(hwnd_, wide(text).c_str(), L"Vantor", MB_OK | MB_ICONWARNING);
}

// Receives the library's events on this thread, with `user` holding the window pointer registered
// in the constructor. Milestones go to the log and progress goes to the status line, for example
// "Download: 42.5%".
void WinHostWindow::OnEvent(void* user, int kind, float percent) {
    auto* self = static_cast<WinHostWindow*>(user);
    if (const char* text = eventText(kind)) {
        self->log(text);
    } else if (const char* name = progressName(kind)) {
        char line[64];
        std::snprintf(line, sizeof line, "%s: %.1f%%", name, percent);
        self->status(line);
    }
}

void WinHostWindow::command(int id, int code) {
    switch (id) {
        case kRefresh: refreshPorts(); break;
        case kBrowse: browse(false); break;
        case kBrowseBoot: browse(true); break;
        case kVerify: verify(); break;
        case kFlash: flash(); break;
        case kCancel: cancel(); break;
        case kModel:
            if (code == CBN_SELCHANGE) modelChanged();
            break;
        case kFile:
            // Any edit to the file path, including the one `browse` makes, drops a passed
            // verification, so Flash can never run on a file that was not verified.
            if (code == EN_CHANGE && verified_) {
                verified_ = false;
                showSummary(false);
                updateButtons();
            }
            break;
        default: break;
    }
}

LRESULT WinHostWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND: command(LOWORD(wp), HIWORD(wp)); return 0;
        // Enter presses Flash, as the dialog keyboard asks the window for its default button.
        case DM_GETDEFID: return MAKELRESULT(kFlash, DC_HASDEFID);
        case WM_SIZE: layout(); return 0;
        case WM_GETMINMAXINFO: {
            auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
            // Keeps the window large enough for every row of the form, at the window's DPI.
            mm->ptMinTrackSize = POINT{scaled(640), scaled(600)};
            return 0;
        }
        case WM_DPICHANGED: {
            const RECT* r = reinterpret_cast<const RECT*>(lp);
            // Uses the size the system suggests for the new screen, then rescales the font and
            // layout. HIWORD is the vertical DPI.
            SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
            dpiChanged(HIWORD(wp));
            return 0;
        }
        case WM_CLOSE: closeRequested(); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK WinHostWindow::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE is the first message that carries the creation parameter. Messages that arrive
    // before it, such as WM_GETMINMAXINFO, find no pointer and go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<WinHostWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = h;
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<WinHostWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self || !self->hwnd_) return DefWindowProcW(h, msg, wp, lp);
    return self->handle(msg, wp, lp);
}

}  // namespace vantor::wingui
