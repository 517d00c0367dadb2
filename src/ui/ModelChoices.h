#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::ui {

// One entry of a window's model list.
struct ModelChoice {
    int32_t value = 0;   // a ScannerType value, or kSiLabsChoice
    std::string name;    // the ScannerType name ("Kestrel_N"), or "SiLabs"
    std::string family;  // the protocol family as a technician knows it ("NEC V850ES")
    std::string label;   // what the list shows: "Kestrel_N (40) - NEC V850ES"
};

// A group of files a browse dialog offers: "Motorola S-record" and {"*.mot", "*.s19", ...}.
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;
};

// The models a window offers and what each of them takes. The same list and the same filters in the
// Qt and the Win32 window.
class ModelChoices {
public:
    // The entry that stands for the SiLabs coprocessor control rather than a ScannerType.
    static constexpr int32_t kSiLabsChoice = -1;

    // Every model that makes a protocol object, in the enumeration's order, then the coprocessor.
    static const std::vector<ModelChoice>& All();
    // The entry with this value (the first of two names that share one).
    static const ModelChoice* Find(int32_t value);
    // A ScannerType name in any case, its number, or "SiLabs".
    static std::optional<int32_t> Parse(const std::string& text);

    // The files the model's protocol takes, then "All files". Unknown values get "All files" alone.
    static std::vector<FileFilter> Filters(int32_t value);
    // "Motorola S-record (*.mot;*.s19)" and so on, as one line per filter.
    static std::string FilterLabel(const FileFilter& f);
};

}  // namespace vantor::ui
