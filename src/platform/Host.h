#pragma once
#include <string>

namespace vantor {

// The window and message loop of whatever application embeds the control. The library calls it to
// give the host a turn while it waits and to show its boxes and questions.
class Host {
public:
    virtual ~Host() = default;
    virtual void doEvents() {}
    virtual void messageBox(const std::string& text);
    // True for Yes.
    virtual bool askYesNo(const std::string& text);
};

// The host that is in place until an application installs its own: boxes go to stderr and every
// question is answered No, so nothing destructive happens without a person or a script saying so.
class ConsoleHost : public Host {};

Host& host();
// Installs h as the host of the calling thread; nullptr restores the console host.
void setHost(Host* h);

}  // namespace vantor
