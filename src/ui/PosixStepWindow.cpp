#include "ui/StepWindow.h"

namespace vantor::ui {

// No native child windows here: the Qt widgets are the desktop controls on this platform.
std::shared_ptr<StepWindow> StepWindow::create(void*, int, int, Source) { return nullptr; }

}  // namespace vantor::ui
