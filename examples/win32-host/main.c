/* A small Windows host in C that embeds the flash control's step display in its own window through
 * the C interface, verifies a firmware file and flashes it, as a station's own program would.
 *
 *   win32-host.exe PORT MODEL FILE        e.g.  win32-host.exe 3 1 C:\Firmware\app.mot  (1: Kestrel)
 *
 * The control's boxes and questions are the system's own, owned by this window; while the control
 * works its turns pump this thread's messages, so the window keeps drawing and its Cancel button
 * reaches the control. Exit status 0 when the scanner was flashed. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "vantor/vantor.h"

#define ID_CANCEL 1

static vantor_pylonx* control;
static int running;

static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wp) == ID_CANCEL && running) vantor_pylonx_cancel(control);
        return 0;
    case WM_CLOSE:
        /* Never under the running control: ask it to stop, and close once it has returned. */
        if (running) {
            vantor_pylonx_cancel(control);
            return 0;
        }
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

static int report(const char* what) {
    fprintf(stderr, "%s failed: %d %s: %s\n", what, (int)vantor_pylonx_error_number(control),
            vantor_pylonx_error_source(control), vantor_pylonx_error_description(control));
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: win32-host PORT MODEL-NUMBER FILE\n");
        return 2;
    }
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hCursor = LoadCursorW(NULL, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = L"VantorExampleHost";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowW(wc.lpszClassName, L"Vantor example host", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 360, 320, NULL, NULL, wc.hInstance, NULL);
    CreateWindowW(L"BUTTON", L"&Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 12, 240, 88, 26, hwnd,
                  (HMENU)(INT_PTR)ID_CANCEL, wc.hInstance, NULL);

    control = vantor_pylonx_create();
    if (!control) return 1;
    /* The control's display, placed in this window like any other child. */
    if (!vantor_pylonx_create_window(control, hwnd, 12, 12)) {
        fprintf(stderr, "the control's window could not be made\n");
        return 1;
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);

    int status = 0;
    running = 1;
    int32_t model = (int32_t)atoi(argv[2]);
    if (vantor_pylonx_set_model(control, model) != VANTOR_OK) status = report("set_model");
    else if (vantor_pylonx_set_port(control, argv[1]) != VANTOR_OK) status = report("set_port");
    else if (vantor_pylonx_verify(control, argv[3]) != VANTOR_OK) status = report("verify");
    else if (vantor_pylonx_flash(control) != VANTOR_OK) status = report("flash");
    else printf("flashed %ld bytes\n", (long)vantor_pylonx_file_size(control));
    running = 0;

    DestroyWindow(hwnd);
    MSG m;
    while (GetMessageW(&m, NULL, 0, 0) > 0) DispatchMessageW(&m);
    vantor_pylonx_destroy(control);
    return status;
}
