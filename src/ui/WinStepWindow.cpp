/*
 * Backs StepWindow on Windows with a child window whose procedure reaches its WinStepWindow
 * through the window's user data, set from the creation parameter on WM_NCCREATE. Drawing keeps a
 * copy of the layout's items: refresh asks the source for new items, keeps them only when they
 * differ from drawn_, and repaints at once, while paint renders drawn_ through an off-screen
 * bitmap. Refresh is driven by a 100 ms timer, by pump, which then drains the thread's message
 * queue, and by the boxes before they open. The font and the window's size follow the DPI and are
 * rebuilt whenever the parent's DPI changes.
 */
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/StepWindow.h"
#include "platform/WinText.h"
#include "ui/WinDpi.h"

namespace vantor::ui {

namespace {

const wchar_t kClassName[] = L"VantorStepDisplay";
// The title of every box, as the controls have always shown it.
const wchar_t kBoxTitle[] = L"Vantor";
// The control gives the host a turn for every byte it waits for; drawing that often would cost more
// than the line. Twenty-five pictures a second keep it moving.
constexpr double kRepaintSeconds = 0.04;
// Between the host's turns (and after an operation returns) the window still catches up.
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 100;
#ifndef WM_DPICHANGED_AFTERPARENT
constexpr UINT WM_DPICHANGED_AFTERPARENT = 0x02E3;
#endif

// Seconds on the steady clock, so throttling is unaffected when the time of day is set.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::wstring wide(const std::string& s) { return vantor::wideFromUtf8(s); }

// Queried on each call, so a switch of scheme shows on the next paint; false if the query fails.
bool highContrast() {
    HIGHCONTRASTW hc{};
    hc.cbSize = sizeof hc;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
}

// The module containing this function, whether executable or library; the reference count is left
// unchanged, so nothing needs freeing.
HMODULE thisModule() {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &m);
    return m;
}

class WinStepWindow : public StepWindow {
public:
    explicit WinStepWindow(Source source) : source_(std::move(source)) {}
    // Clearing the user data first means the messages DestroyWindow sends reach DefWindowProc and
    // never this object mid-destruction.
    ~WinStepWindow() override {
        if (hwnd_) {
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
        if (font_) DeleteObject(font_);
    }

    bool make(HWND parent, int x, int y);

    void* handle() const override { return hwnd_; }
    void refresh(bool force) override;
    void pump() override;
    void messageBox(const std::string& text) override;
    bool askYesNo(const std::string& text) override;

    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

private:
    // Twips to pixels at dpi_: the surface's 4440 twips are 296 pixels at 96 DPI and 444 at 144.
    int px(int twips) const { return MulDiv(twips, static_cast<int>(dpi_), 1440); }
    // A length given in 96-DPI pixels, rounded: 2.6 becomes 3 at 96 DPI and 4 (3.9) at 144.
    int scaled(double pixelsAt96) const { return static_cast<int>(std::lround(pixelsAt96 * dpi_ / 96.0)); }
    // Edges are converted rather than widths, so rects that touch in twips also touch in pixels.
    RECT rectOf(const TwipRect& r) const { return {px(r.left), px(r.top), px(r.left + r.width), px(r.top + r.height)}; }
    // The top-level window for boxes and dialog keys; the child itself if it has no root, null
    // without a window.
    HWND owner() const {
        HWND root = hwnd_ ? GetAncestor(hwnd_, GA_ROOT) : nullptr;
        return root ? root : hwnd_;
    }
    void dpiChanged();
    void paint(HDC dc, const RECT& client);
    void draw(HDC dc, const DrawItem& item);
    void text(HDC dc, RECT r, const std::string& s, COLORREF colour);
    void mark(HDC dc, const RECT& r, bool check);
    void bar(HDC dc, const RECT& r, float value);
    COLORREF colour(const DrawItem& item) const;

    Source source_;
    HWND hwnd_ = nullptr;
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    std::vector<DrawItem> drawn_;
    // Negative until the first refresh, which is therefore never throttled.
    double lastRefresh_ = -1;
};

bool WinStepWindow::make(HWND parent, int x, int y) {
    // Runs once per process; a class already registered counts as success, and a failure stays
    // cached.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &WinStepWindow::Proc;
        wc.hInstance = thisModule();
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered || !IsWindow(parent)) return false;
    // The parent's DPI sizes the window at creation; dpiChanged then re-reads it from the child.
    dpi_ = DpiOf(parent);
    const TwipRect s = StepLayout::Surface();
    // Passing this lets Proc set hwnd_ during creation, before CreateWindowExW returns.
    hwnd_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, px(s.width),
                            px(s.height), parent, nullptr, thisModule(), this);
    if (!hwnd_) return false;
    dpiChanged();
    // Items are fetched now so the first WM_PAINT has something to draw.
    drawn_ = source_(steadySeconds());
    SetTimer(hwnd_, kRefreshTimer, kRefreshMs, nullptr);
    return true;
}

void WinStepWindow::dpiChanged() {
    dpi_ = DpiOf(hwnd_);
    if (font_) DeleteObject(font_);
    // Arial at eight points, as the control's surface has always been drawn, at this window's DPI.
    font_ = CreateFontW(-MulDiv(8, static_cast<int>(dpi_), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        DEFAULT_PITCH | FF_SWISS, L"Arial");
    const TwipRect s = StepLayout::Surface();
    // At 120 DPI the surface becomes 370 by 260 pixels.
    SetWindowPos(hwnd_, nullptr, 0, 0, px(s.width), px(s.height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void WinStepWindow::refresh(bool force) {
    if (!hwnd_) return;
    const double now = steadySeconds();
    // An unforced call within 0.04 s of the last is dropped: after one at 1.000 s, 1.030 s is
    // skipped and 1.041 s runs.
    if (!force && lastRefresh_ >= 0 && now - lastRefresh_ < kRepaintSeconds) return;
    lastRefresh_ = now;
    std::vector<DrawItem> items = source_(now);
    // Uses DrawItem's defaulted equality, so an unchanged display costs no repaint.
    if (items == drawn_) return;
    drawn_ = std::move(items);
    InvalidateRect(hwnd_, nullptr, FALSE);
    // Paints synchronously, so the display moves even while the control waits and no message loop
    // runs.
    UpdateWindow(hwnd_);
}

void WinStepWindow::pump() {
    refresh(false);
    MSG m;
    // Drains, without blocking, the waiting messages of every window on the thread.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Not ours to swallow: the host's own loop sees it once the control returns.
            PostQuitMessage(static_cast<int>(m.wParam));
            // Breaking leaves the rest of the queue to the host's loop.
            break;
        }
        HWND root = owner();
        // Keyboard navigation of the host's dialog keeps working; messages it handles are not
        // dispatched again.
        if (root && IsDialogMessageW(root, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

void WinStepWindow::messageBox(const std::string& text) {
    // Forced past the throttle so the display behind the box is current.
    refresh(true);
    MessageBoxW(owner(), wide(text).c_str(), kBoxTitle, MB_OK);
}

bool WinStepWindow::askYesNo(const std::string& text) {
    refresh(true);
    // Closing the box without an answer (Esc) is not offered: the question needs Yes or No.
    return MessageBoxW(owner(), wide(text).c_str(), kBoxTitle, MB_YESNO | MB_DEFBUTTON1) == IDYES;
}

COLORREF WinStepWindow::colour(const DrawItem& item) const {
    switch (item.tone) {
        case Tone::Text: return GetSysColor(COLOR_BTNTEXT);
        case Tone::Dimmed: return GetSysColor(COLOR_GRAYTEXT);
        // A reached step is red; in high contrast the scheme's own emphasis keeps it readable.
        case Tone::Alert: return highContrast() ? GetSysColor(COLOR_HOTLIGHT) : RGB(255, 0, 0);
        case Tone::Exact: break;
    }
    // Exact draws the item's own colour.
    return RGB(item.colour.r, item.colour.g, item.colour.b);
}

void WinStepWindow::text(HDC dc, RECT r, const std::string& s, COLORREF c) {
    SetTextColor(dc, c);
    SetBkMode(dc, TRANSPARENT);
    std::wstring w = wide(s);
    // One line, ampersands shown as written, cut with an ellipsis at the rect's right edge.
    DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void WinStepWindow::mark(HDC dc, const RECT& r, bool check) {
    const COLORREF c = check ? RGB(0, 128, 0) : RGB(255, 0, 0);
    // The stroke scales with DPI but is never under 2 pixels.
    HPEN pen = CreatePen(PS_SOLID, std::max(2, scaled(2.6)), c);
    HGDIOBJ old = SelectObject(dc, pen);
    // Points in 96-DPI pixels inside the 16-pixel mark, offset from the rect's top left: (13.5,
    // 3.0) lands at (14, 3) at 96 DPI.
    auto at = [&](double x, double y) { return POINT{r.left + scaled(x), r.top + scaled(y)}; };
    if (check) {
        POINT p[3] = {at(2.5, 8.5), at(6.0, 12.5), at(13.5, 3.0)};
        Polyline(dc, p, 3);
    } else {
        POINT a[2] = {at(3.5, 3.5), at(12.5, 12.5)}, b[2] = {at(12.5, 3.5), at(3.5, 12.5)};
        Polyline(dc, a, 2);
        Polyline(dc, b, 2);
    }
    // The old pen goes back before this one is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void WinStepWindow::bar(HDC dc, const RECT& r, float value) {
    // NaN draws empty; 150 draws full, -5 empty.
    const double v = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 100.0);
    RECT inside = r;
    FillRect(dc, &inside, GetSysColorBrush(COLOR_WINDOW));
    // BF_ADJUST shrinks inside to within the edge, and the fill keeps one more pixel of margin.
    DrawEdge(dc, &inside, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    RECT filled = inside;
    InflateRect(&filled, -1, -1);
    // An inner width of 200 at 37.5 percent fills 75 pixels.
    filled.right = filled.left + static_cast<LONG>(std::lround((filled.right - filled.left) * v / 100.0));
    if (filled.right > filled.left) FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
}

void WinStepWindow::draw(HDC dc, const DrawItem& i) {
    using Kind = DrawItem::Kind;
    RECT r = rectOf(i.rect);
    switch (i.kind) {
        case Kind::Panel: FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE)); break;
        case Kind::Frame: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); break;
        case Kind::CaptionedFrame: {
            TEXTMETRICW tm{};
            GetTextMetricsW(dc, &tm);
            RECT edge = r;
            // The edge starts halfway down the caption's line, so the caption sits across the top
            // edge; the height is the font paint selected.
            edge.top += px(i.captionTop) + tm.tmHeight / 2;
            DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
            std::wstring w = wide(i.text);
            SIZE size{};
            GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &size);
            // The caption's own background hides the edge behind it.
            RECT behind{r.left + px(i.captionLeft) - 2, r.top + px(i.captionTop), r.left + px(i.captionLeft) + size.cx + 2,
                        r.top + px(i.captionTop) + tm.tmHeight};
            FillRect(dc, &behind, GetSysColorBrush(COLOR_BTNFACE));
            // Two pixels in from behind's left, so the text starts exactly at captionLeft.
            text(dc, RECT{behind.left + 2, behind.top, behind.right, behind.bottom}, i.text, colour(i));
            break;
        }
        case Kind::Text: text(dc, r, i.text, colour(i)); break;
        case Kind::Check: mark(dc, r, true); break;
        case Kind::Cross: mark(dc, r, false); break;
        case Kind::Bar: bar(dc, r, i.value); break;
    }
}

void WinStepWindow::paint(HDC target, const RECT& client) {
    // Drawn off screen first, so a display that changes twenty-five times a second does not flicker.
    const int w = client.right - client.left, h = client.bottom - client.top;
    HDC dc = CreateCompatibleDC(target);
    // At least one pixel square, so an empty client still gets a bitmap to select.
    HBITMAP bitmap = CreateCompatibleBitmap(target, std::max(w, 1), std::max(h, 1));
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font_);
    // Items follow the background in list order, later ones over earlier.
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    for (const DrawItem& i : drawn_) draw(dc, i);
    BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    // The original objects go back before the bitmap and DC are deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

LRESULT CALLBACK WinStepWindow::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // The earliest message carrying the creation parameter; messages before it have no user data
    // and go to DefWindowProc.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        static_cast<WinStepWindow*>(cs->lpCreateParams)->hwnd_ = h;
    }
    auto* self = reinterpret_cast<WinStepWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self) return DefWindowProcW(h, msg, wp, lp);
    switch (msg) {
        // Claims the erase, so nothing flashes before the off-screen picture is copied.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT client;
            // The whole client is redrawn whatever the update region.
            GetClientRect(h, &client);
            self->paint(dc, client);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_TIMER:
            if (wp == kRefreshTimer) self->refresh(false);
            return 0;
        case WM_SYSCOLORCHANGE:
        // Repaints with the current system colours and still passes the message on.
        case WM_SETTINGCHANGE: InvalidateRect(h, nullptr, FALSE); break;
        case WM_DPICHANGED_AFTERPARENT: self->dpiChanged(); return 0;
        // The last message: clearing hwnd_ stops refresh and the destructor from using a destroyed
        // window.
        case WM_NCDESTROY:
            KillTimer(h, kRefreshTimer);
            self->hwnd_ = nullptr;
            SetWindowLongPtrW(h, GWLP_USERDATA, 0);
            break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

std::shared_ptr<StepWindow> StepWindow::create(void* parent, int x, int y, Source source) {
    // Shared before make, so the pointer handed to the window stays valid as long as the handle
    // does.
    auto w = std::make_shared<WinStepWindow>(std::move(source));
    if (!w->make(static_cast<HWND>(parent), x, y)) return nullptr;
    return w;
}

}  // namespace vantor::ui
