// The captions both windows share show their mnemonic as an underline, never as an '&': each has
// one '&' before a letter, and the Win32 window draws each through a control that reads it so.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ui/HostOptions.h"

namespace vantor::ui {
namespace {

std::vector<std::string> SharedCaptions() {
    std::vector<std::string> all = {HostOptions::kPort,   HostOptions::kRefresh,    HostOptions::kModel,
                                    HostOptions::kFile,   HostOptions::kBrowse,     HostOptions::kBrowseBoot,
                                    HostOptions::kVerify, HostOptions::kFlash,      HostOptions::kCancel};
    for (const auto& o : HostOptions::All()) all.push_back(o.caption);
    return all;
}

// The text a control shows for a caption read as a mnemonic: '&x' is x underlined, '&&' one '&'.
std::string Shown(const std::string& caption) {
    std::string shown;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

TEST(CaptionMnemonicTest, EverySharedCaptionHasOneMnemonicBeforeALetterAndShowsNoAmpersand) {
    for (const std::string& caption : SharedCaptions()) {
        SCOPED_TRACE(caption);
        const size_t amp = caption.find('&');
        ASSERT_NE(amp, std::string::npos);
        EXPECT_EQ(caption.find('&', amp + 1), std::string::npos);
        ASSERT_LT(amp + 1, caption.size());
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(caption[amp + 1])));
        EXPECT_EQ(Shown(caption).find('&'), std::string::npos);
    }
}

#ifndef _WIN32
// The Win32 window draws a STATIC with SS_NOPREFIX as it stands, '&' included: no caption with a
// mnemonic may go to one, and every shared caption must be one of its controls.
TEST(CaptionMnemonicTest, TheWin32WindowDrawsEveryCaptionWithItsMnemonic) {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/wingui/WinHostWindow.cpp");
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    ASSERT_FALSE(source.empty());
    // The caption is a string literal (commas and all) or an expression naming a shared caption.
    const std::regex call(R"re(control\(L"(STATIC|BUTTON)",\s*("(?:[^"\\]|\\.)*"|[^,]+),\s*([^,]+),)re");
    int captions = 0, noPrefix = 0;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string caption = (*it)[2], style = (*it)[3];
        const bool shared = caption.find("HostOptions::") != std::string::npos;
        if (style.find("SS_NOPREFIX") != std::string::npos) {
            ++noPrefix;
            EXPECT_FALSE(shared) << caption << " is drawn without its mnemonic";
            EXPECT_EQ(caption.find('&'), std::string::npos) << caption;
        } else if (shared) {
            ++captions;
        }
    }
    // Port, Refresh, Model, File, Browse, Boot loader, Browse, the option boxes (one call for all),
    // Bytes per write, Boot baud, Verify, Flash, Cancel.
    EXPECT_EQ(captions, 13);
    EXPECT_GE(noPrefix, 2);
}
#endif

}  // namespace
}  // namespace vantor::ui
