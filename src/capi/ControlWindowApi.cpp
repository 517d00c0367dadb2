// The controls' step displays as native child windows for C hosts. The window draws from the same
// layout as the Qt widgets; where the platform has no native child windows these return NULL.
#include <memory>

#include "capi/PylonXHandle.h"
#include "capi/SiLabsHandle.h"
#include "ui/StepLayout.h"
#include "ui/StepWindow.h"
#include "vantor/vantor.h"

namespace {

using vantor::ui::StepWindow;

void showBox(void* user, const char* text) { static_cast<StepWindow*>(user)->messageBox(text ? text : ""); }
int ask(void* user, const char* text) { return static_cast<StepWindow*>(user)->askYesNo(text ? text : "") ? 1 : 0; }
void turn(void* user) { static_cast<StepWindow*>(user)->pump(); }

// The bytes behind the download bar: the loaded file's size, or unknown before a file is loaded.
template <typename Control>
long fileBytes(Control& control) {
    try {
        return control.FileSize();
    } catch (...) {
        return 0;
    }
}

template <typename Handle, typename Display>
void* createWindow(Handle* c, void* parent, int x, int y, Display&& display) {
    if (!c || !parent || c->busy()) return nullptr;
    try {
        auto layout = std::make_shared<vantor::ui::StepLayout>();
        auto window = StepWindow::create(parent, x, y, [c, layout, display](double now) {
            layout->setDownloadBytes(fileBytes(*c->control));
            return layout->items(display(*c->control), now);
        });
        if (!window) return nullptr;
        c->host.setMessage(&showBox, window.get());
        c->host.setTurn(&turn, window.get());
        c->window = window;
        return window->handle();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

void* vantor_pylonx_create_window(vantor_pylonx* c, void* parent, int x, int y) {
    void* h = createWindow(c, parent, x, y, [](vantor::PylonX& ctl) -> const vantor::StepDisplay& { return ctl.display(); });
    if (h) c->host.setQuestion(&ask, std::static_pointer_cast<StepWindow>(c->window).get());
    return h;
}

void* vantor_silabs_create_window(vantor_silabs* c, void* parent, int x, int y) {
    return createWindow(c, parent, x, y,
                        [](vantor::QuvexSiLabs& ctl) -> const vantor::SiLabsDisplay& { return ctl.display(); });
}

}  // extern "C"
