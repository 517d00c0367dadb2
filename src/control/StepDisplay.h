#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace vantor {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb kGray{128, 128, 128};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlack{0, 0, 0};

// Positions are in twips (15 to a pixel), as the control's surface is laid out.
struct Frame {
    std::string name;
    bool visible = false;
};

struct Label {
    std::string name;
    std::string text;
    Rgb color = kBlack;
    bool visible = true;
    int left = 0;
    int top = 0;
};

// A check mark (k < 4) or a red cross (k >= 4) beside a row.
struct StepImage {
    std::string name;
    bool check = true;
    bool visible = false;
    int left = 0;
    int top = 0;
};

struct ProgressBar {
    std::string name;
    float value = 0;
    bool visible = true;
    int left = 0;
    int top = 0;
    int width = 1455;
};

// The plain data behind the control's step display. The control changes it; hosts draw it when
// they get a turn.
struct StepDisplay {
    StepDisplay();

    Frame fraFlash{"fraFlash", false};
    Frame Frame1{"Frame1", true};
    Label lblHeading;
    std::array<Label, 4> lblStep;
    Label lblFileProgress;
    std::array<StepImage, 8> imgStep;
    ProgressBar BootDownloadProgress;
    ProgressBar OverallProgress;
    ProgressBar DownloadProgress;
    Frame fraVerify{"fraVerify", false};
    ProgressBar VerifyProgress;
    Label Label1;

    // Checked access: an index outside the array is error 9.
    Label& step(int k);
    StepImage& image(int k);

    static constexpr int kRowTop[4] = {360, 960, 1560, 2160};
    static constexpr int kMarkLeft = 3720;
    static constexpr int kBarLeft = 2520;
};

}  // namespace vantor
