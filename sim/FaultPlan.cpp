/*
 * Turns the command-line fault text into the plan's builder calls, item by item, and stops at the
 * first bad item; items before it stay in the plan.
 */
#include "sim/FaultPlan.h"

#include <sstream>

namespace vantor::sim {

bool FaultPlan::parse(const std::string& text, std::string* error) {
    std::stringstream ss(text);
    std::string item;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    while (std::getline(ss, item, ';')) {
        // Empty items are skipped, so a trailing or doubled ';' is accepted.
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos) return fail("missing '=' in fault '" + item + "'");
        std::string step = item.substr(0, eq), what = item.substr(eq + 1);
        std::string kind = what.substr(0, what.find(':'));
        std::string arg = what.find(':') == std::string::npos ? "" : what.substr(what.find(':') + 1);
        try {
            // The step name "drop" takes its whole value as a byte count, as in "drop=100".
            if (step == "drop") {
                dropAfter(std::stol(what));
            } else if (kind == "answer") {
                // Base 0 accepts 0x15, 025 or 21 alike.
                answer(step, static_cast<uint8_t>(std::stoul(arg, nullptr, 0)));
            } else if (kind == "silent") {
                silent(step);
            } else if (kind == "corrupt") {
                corrupt(step);
            } else if (kind == "babble") {
                // Babble from text uses the builder's default count and no gap.
                babble(step, static_cast<uint8_t>(std::stoul(arg, nullptr, 0)));
            } else if (kind == "resend") {
                // "resend" without a count asks once.
                resend(step, arg.empty() ? 1 : std::stoi(arg));
            } else {
                return fail("unknown fault kind '" + kind + "'");
            }
        } catch (const std::exception&) {
            // The number conversions throw on non-numeric text, and each throw becomes this
            // message.
            return fail("bad number in fault '" + item + "'");
        }
    }
    return true;
}

}  // namespace vantor::sim
