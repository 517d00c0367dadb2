/*
 * Checks the model list the windows offer. Each entry's label reads "Name (number) - description",
 * and the SiLabs coprocessor choice is always the last entry. The list must match exactly the
 * models for which the protocol factory can build an object. Text given for a model is parsed by
 * name in any case or by number. For each model, the Browse dialog's file filters must offer only
 * the formats that model's protocol reads, followed by an "All files" entry.
 */
#include "ui/ModelChoices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "control/ProtocolFactory.h"
#include "control/ScannerType.h"

namespace vantor::ui {
namespace {

TEST(ModelChoicesTest, EveryEntryNamesItsFamilyAndTheCoprocessorComesLast) {
    const auto& all = ModelChoices::All();
    ASSERT_FALSE(all.empty());
    // The coprocessor is not a scanner type, so it is added after the scanner models under its own
    // value.
    EXPECT_EQ(all.back().value, ModelChoices::kSiLabsChoice);
    EXPECT_EQ(all.back().label, "SiLabs coprocessor");
    struct Case {
        int32_t value;
        const char* label;
    } cases[] = {{Kestrel, "Kestrel (1) - Kestrel"},     {Rook, "Rook (7) - 3917"},
                 {Plover, "Plover (9) - 481X"},          {Pipit, "Pipit (11) - Pipit"},
                 {Egret, "Egret (12) - Egret"},          {KestrelBluetooth, "KestrelBluetooth (8) - Bluetooth cradle"},
                 {Kestrel_N, "Kestrel_N (40) - NEC V850ES"}};
    for (const Case& c : cases) {
        // `Find` returns a pointer into the list, and null when a value is not listed.
        const ModelChoice* m = ModelChoices::Find(c.value);
        ASSERT_NE(m, nullptr) << c.value;
        EXPECT_EQ(m->label, c.label);
    }
}

TEST(ModelChoicesTest, TheListHoldsExactlyTheModelsThatMakeAProtocolObject) {
    std::set<int32_t> listed;
    // Leaves out the coprocessor choice because it has no entry in `ScannerTypes()`.
    for (const ModelChoice& m : ModelChoices::All())
        if (m.value != ModelChoices::kSiLabsChoice) listed.insert(m.value);
    for (const ScannerTypeInfo& t : ScannerTypes())
        EXPECT_EQ(listed.count(t.value) == 1, MakeProtocolForModel(t.value) != nullptr) << t.name;
    // Neither of these types builds a protocol object, so neither can be found in the list.
    EXPECT_EQ(ModelChoices::Find(Avocet2Coprocessor), nullptr);
    EXPECT_EQ(ModelChoices::Find(Unknown), nullptr);
}

// "21" and "0" are valid numbers but no listed model has them, so they parse to nothing, the same
// as an unknown name or empty text.
TEST(ModelChoicesTest, ParseTakesNamesInAnyCaseNumbersAndSiLabs) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {{"Kestrel", Kestrel},    {"kestrel_n", Kestrel_N}, {"40", Kestrel_N},
                 {"SILABS", ModelChoices::kSiLabsChoice},          {"siLabs", ModelChoices::kSiLabsChoice},
                 {"21", std::nullopt},    {"0", std::nullopt},      {"Nightingale", std::nullopt},
                 {"", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ModelChoices::Parse(c.text), c.value) << c.text;
}

// Skips the "All files" entry: its *.* would otherwise match every pattern and hide a filter that
// is missing.
bool offers(const std::vector<FileFilter>& filters, const std::string& pattern) {
    for (const FileFilter& f : filters)
        if (f.description != "All files" &&
            std::find(f.patterns.begin(), f.patterns.end(), pattern) != f.patterns.end())
            return true;
    return false;
}

// Each case names one pattern the model's filters must offer and one they must not offer. The
// catch-all entry is always last.
TEST(ModelChoicesTest, TheBrowseFilterOffersWhatTheModelsProtocolReads) {
    struct Case {
        int32_t value;
        const char* takes;
        const char* refuses;
    } cases[] = {{Kestrel, "*.mot", "*.hex"},          {Rook, "*.s19", "*.pkg"},
                 {Pipit, "*.hex", "*.mot"},            {Egret, "*.pkg", "*.mot"},
                 {KestrelBluetooth, "*.quv", "*.pkg"}, {Kestrel_N, "*.bin", "*.quv"},
                 {ModelChoices::kSiLabsChoice, "*.hex", "*.mot"}};
    for (const Case& c : cases) {
        auto filters = ModelChoices::Filters(c.value);
        EXPECT_TRUE(offers(filters, c.takes)) << c.value;
        EXPECT_FALSE(offers(filters, c.refuses)) << c.value;
        EXPECT_EQ(filters.back().description, "All files");
    }
    // A value with no model still gets a working dialog filter: just the catch-all entry.
    auto unknown = ModelChoices::Filters(12345);
    ASSERT_EQ(unknown.size(), 1u);
    // `FilterLabel` adds the patterns, joined by ';', in parentheses after the description.
    EXPECT_EQ(ModelChoices::FilterLabel(unknown[0]), "All files (*.*)");
    EXPECT_EQ(ModelChoices::FilterLabel(ModelChoices::Filters(Pipit)[0]), "Intel HEX (*.hex;*.obj)");
}

}  // namespace
}  // namespace vantor::ui
