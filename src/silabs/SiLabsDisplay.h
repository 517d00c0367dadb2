#pragma once
#include <array>
#include <string>

#include "control/StepDisplay.h"

namespace vantor {

// A step caption that is greyed out until its step starts.
struct SiLabsLabel {
    std::string name;
    std::string text;
    bool enabled = false;
};

// A result mark beside a step: a check (ok) or a cross, hidden until the step sets it.
struct SiLabsImage {
    std::string name;
    bool ok = true;
    bool visible = false;
};

// The plain data behind the coprocessor control's small step display. The control changes it;
// hosts draw it when they get a turn. A fresh display is in its reset state.
struct SiLabsDisplay {
    SiLabsDisplay();

    SiLabsLabel lblFormHeading;
    SiLabsLabel lblInPgmMode;
    SiLabsLabel lblErase;
    SiLabsLabel lblPercentage;
    SiLabsLabel lblScanMode;

    SiLabsImage imgScannerPGMOK;
    SiLabsImage imgScannerPGMFail;
    SiLabsImage imgEraseOK;
    SiLabsImage imgEraseFail;
    SiLabsImage imgPercentageOK;
    SiLabsImage imgPercentageFail;
    SiLabsImage imgScannerScanOK;

    ProgressBar progress;

    // Step labels in the order the run reaches them.
    std::array<const SiLabsLabel*, 4> steps() const { return {&lblInPgmMode, &lblErase, &lblPercentage, &lblScanMode}; }
    // All seven result images, in the order of the steps they belong to.
    std::array<const SiLabsImage*, 7> images() const {
        return {&imgScannerPGMOK, &imgScannerPGMFail, &imgEraseOK,      &imgEraseFail,
                &imgPercentageOK, &imgPercentageFail, &imgScannerScanOK};
    }

    // Step labels disabled, progress bar hidden at 0, every result image hidden.
    void reset();
};

}  // namespace vantor
