/*
 * Builds the coprocessor control's step display already in its reset state, and can put it back
 * there later. The heading starts enabled and stays so. The four step captions start greyed out,
 * every result mark is hidden, and the bar is hidden at zero.
 */
#include "silabs/SiLabsDisplay.h"

namespace vantor {

// Each image's ok flag is set only here: the OK marks are checks and the Fail marks are crosses.
// reset changes only their visibility, never which kind of mark they are.
SiLabsDisplay::SiLabsDisplay()
    : lblFormHeading{"lblFormHeading", "Download software to SiLabs...", true},
      lblInPgmMode{"lblInPgmMode", "Enter program mode", false},
      lblErase{"lblErase", "Erase old software", false},
      lblPercentage{"lblPercentage", "Download new software", false},
      lblScanMode{"lblScanMode", "Exit program mode", false},
      imgScannerPGMOK{"imgScannerPGMOK", true, false},
      imgScannerPGMFail{"imgScannerPGMFail", false, false},
      imgEraseOK{"imgEraseOK", true, false},
      imgEraseFail{"imgEraseFail", false, false},
      imgPercentageOK{"imgPercentageOK", true, false},
      imgPercentageFail{"imgPercentageFail", false, false},
      imgScannerScanOK{"imgScannerScanOK", true, false},
      progress{"progress", 0, false, 0, 0, 1455} {}

// The heading and every caption's text are left as they are. Only enabled flags, the bar's
// visibility and value, and mark visibility go back.
void SiLabsDisplay::reset() {
    for (SiLabsLabel* l : {&lblInPgmMode, &lblErase, &lblPercentage, &lblScanMode}) l->enabled = false;
    progress.visible = false;
    progress.value = 0;
    for (SiLabsImage* i : {&imgScannerPGMOK, &imgScannerPGMFail, &imgEraseOK, &imgEraseFail, &imgPercentageOK,
                           &imgPercentageFail, &imgScannerScanOK})
        i->visible = false;
}

}  // namespace vantor
