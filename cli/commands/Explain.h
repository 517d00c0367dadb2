#pragma once
#include <optional>
#include <string>

namespace vantor::cli {

struct ExplainOptions {
    std::string number;  // "" lists every number
    bool markdown = false;
};

// `vantor explain [NUMBER]`: what an error number means and what to do (0), an unknown number (1), a
// number that is not one (2). `--markdown` prints the whole table as docs/errors.md holds it.
int RunExplain(const ExplainOptions& options);

// The error number of a failure report ("Error Number: N" line) when the table explains it.
std::optional<int> ExplainedNumber(const std::string& report);
// The line after a failed command's report that points to the explanation
// ("Try: vantor explain 8006"), or "" when the report carries no number the table explains.
std::string ExplainHint(const std::string& report);
// The same line for an error's number ("" when the table does not explain it).
std::string ExplainHintFor(int number);

}  // namespace vantor::cli
