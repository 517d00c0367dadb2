// A C++ host that embeds the Vantor flash control through its C interface, found with
// find_package(Vantor). Run: cmake-consumer PORT FILE [MODEL]
#include <vantor/vantor.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// What the host learns while the control works.
struct Progress {
    // Starts at -1 so the first download report, even at 0 %, counts as a new tenth and is
    // printed.
    int lastTenth = -1;
    std::string lastBox;
};

void onEvent(void* user, int kind, float percent) {
    auto* p = static_cast<Progress*>(user);
    if (kind != VANTOR_EVENT_DOWNLOAD_PROGRESS) {
        // Download progress is handled below; other kinds numbered above
        // VANTOR_EVENT_FILE_VERIFY_PROGRESS are printed by name, and the rest are dropped.
        if (kind > VANTOR_EVENT_FILE_VERIFY_PROGRESS) std::printf("%s\n", vantor_event_name(kind));
        return;
    }
    // Percent is truncated to whole tenths: 37.9 gives 37, then 3, printed as "download  30 %"
    // once; later reports from 30 up to 39.9 print nothing.
    int tenth = static_cast<int>(percent) / 10;
    if (tenth != p->lastTenth) std::printf("download %3d %%\n", tenth * 10);
    p->lastTenth = tenth;
}

void onMessage(void* user, const char* text) {
    // Only the latest message is kept, each one overwriting the one before.
    static_cast<Progress*>(user)->lastBox = text;
    std::fprintf(stderr, "%s\n", text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PORT FILE [MODEL]\n", argv[0]);
        return 2;
    }
    // The destroy function is the deleter, so the control is released on every return below.
    std::unique_ptr<vantor_pylonx, void (*)(vantor_pylonx*)> control(vantor_pylonx_create(), vantor_pylonx_destroy);
    if (!control) return 1;
    Progress progress;
    // The same Progress pointer is handed back as `user` to both callbacks.
    vantor_pylonx_set_event_callback(control.get(), onEvent, &progress);
    vantor_pylonx_set_message_callback(control.get(), onMessage, &progress);

    // The && chain runs model, port, verify and flash in that order, stopping at the first step
    // that does not return VANTOR_OK. MODEL defaults to 1.
    bool ok = vantor_pylonx_set_model(control.get(), argc > 3 ? std::stoi(argv[3]) : 1) == VANTOR_OK &&
              vantor_pylonx_set_port(control.get(), argv[1]) == VANTOR_OK &&
              vantor_pylonx_verify(control.get(), argv[2]) == VANTOR_OK &&
              vantor_pylonx_flash(control.get()) == VANTOR_OK;
    if (!ok) {
        // The error details are read back from the control and describe the step that stopped the
        // chain.
        std::fprintf(stderr, "failed: error %d (%s): %s\n", static_cast<int>(vantor_pylonx_error_number(control.get())),
                     vantor_pylonx_error_source(control.get()), vantor_pylonx_error_description(control.get()));
        return 1;
    }
    // Reached only when all four steps returned VANTOR_OK.
    std::printf("flashed with libvantor %s\n", vantor_version());
    return 0;
}
