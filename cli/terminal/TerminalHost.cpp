/*
 * Acts as the control's host at the command line. doEvents runs onTurn and, at most once, turns an
 * interrupt or the --cancel-after time into a note on stderr, a JSON record and onCancel.
 * messageBox and askYesNo call beforeOutput first, so an in-place display moves aside, write to
 * stderr, and mirror each box or answer to JSON when a writer is set. Interrupts are caught from
 * construction until destruction.
 */
#include "cli/terminal/TerminalHost.h"

#include <iostream>

#include "cli/commands/Explain.h"
#include "cli/output/JsonWriter.h"
#include "cli/terminal/Console.h"

namespace vantor::cli {

namespace {
// Boxes keep the system's own text; lines are shown as the box would show them.
std::string boxLines(const std::string& text) {
    // Drops every carriage return, so CRLF text prints as single line breaks.
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}
}  // namespace

void TerminalHost::setOpenPortDescriptor(intptr_t handle) { setPortToCloseOnInterrupt(handle); }

TerminalHost::TerminalHost(Options options) : options_(options), start_(std::chrono::steady_clock::now()) {
    catchInterrupts();
}

TerminalHost::~TerminalHost() { releaseInterrupts(); }

void TerminalHost::doEvents() {
    if (onTurn) onTurn();
    bool timeUp = options_.cancelAfter &&
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() >= *options_.cancelAfter;
    // cancelSent_ makes this happen once; later interrupts or the timer are not reported here
    // again.
    if (!cancelSent_ && (interrupts() > 0 || timeUp)) {
        cancelSent_ = true;
        if (beforeOutput) beforeOutput();
        std::cerr << "\nCancel requested" << (timeUp ? " (--cancel-after)" : "")
                  << "; press Ctrl-C again to stop at once." << std::endl;
        if (options_.json) options_.json->emit("cancel", {{"reason", std::string(timeUp ? "timeout" : "interrupt")}});
        if (onCancel) onCancel();
    }
}

void TerminalHost::messageBox(const std::string& text) {
    ++boxes_;
    lastBox_ = text;
    if (beforeOutput) beforeOutput();
    std::cerr << "\n+-- message ---------------------------------------------\n";
    std::string body = boxLines(text);
    size_t pos = 0;
    // The <= test prints a final empty "| " line after a trailing newline and one "| " line for
    // empty text; "a\nb" prints "| a" then "| b".
    while (pos <= body.size()) {
        size_t nl = body.find('\n', pos);
        std::cerr << "| " << body.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos) << "\n";
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    std::cerr << "+--------------------------------------------------------" << std::endl;
    std::string hint = hintFor ? hintFor(text) : "";
    if (!hint.empty()) std::cerr << hint << std::endl;
    // Every report with a number the table explains points to it; a program reads the number.
    const auto explained = ExplainedNumber(text);
    if (explained) std::cerr << ExplainHint(text) << std::endl;
    if (!options_.json) return;
    std::vector<std::pair<std::string, JsonWriter::Value>> fields = {{"text", text}};
    if (explained) fields.emplace_back("error", static_cast<long long>(*explained));
    if (!hint.empty()) fields.emplace_back("hint", hint);
    options_.json->emit("message", fields);
}

bool TerminalHost::askYesNo(const std::string& text) {
    bool answer = false;
    std::string how;
    if (beforeOutput) beforeOutput();
    // A --yes or --no answer wins over asking, a terminal is asked next, and without either the
    // answer is No.
    if (options_.answer) {
        answer = *options_.answer;
        how = answer ? "--yes" : "--no";
        std::cerr << "\n? " << boxLines(text) << "\n  " << (answer ? "Yes" : "No") << " (" << how << ")" << std::endl;
    } else if (inputIsTerminal()) {
        how = "terminal";
        for (;;) {
            std::cerr << "\n? " << boxLines(text) << "\n  [y/n] " << std::flush;
            std::string line;
            // End of input leaves the answer No; any line other than the accepted yes or no
            // spellings asks again.
            if (!std::getline(std::cin, line)) break;
            if (line == "y" || line == "Y" || line == "yes") {
                answer = true;
                break;
            }
            if (line == "n" || line == "N" || line == "no") break;
        }
    } else {
        how = "no terminal";
        std::cerr << "\n? " << boxLines(text) << "\n  No (no terminal to ask and neither --yes nor --no given)"
                  << std::endl;
    }
    // "by" records how the answer was reached: the flag, the terminal, or no terminal.
    if (options_.json) options_.json->emit("question", {{"text", text}, {"answer", answer}, {"by", how}});
    return answer;
}

}  // namespace vantor::cli
