/*
 * Sets up the step display's starting state: a heading, four step rows, eight marks beside the
 * rows, three download bars, and the verify frame's bar and label. Each element gets the name it
 * is known by and a position in twips, taken from the header's row and column constants.
 */
#include "control/StepDisplay.h"

#include "platform/Error.h"

namespace vantor {

StepDisplay::StepDisplay() {
    static const char* kStepTexts[4] = {"Scanner in Flash Mode", "Erasing old software", "Downloading new software",
                                        "Scanner in Scan Mode"};
    lblHeading = Label{"lblHeading", "Downloading software to scanner...", kBlack, true, 240, 0};
    // Row k's label sits at kRowTop[k]. All step texts start gray.
    for (int k = 0; k < 4; ++k)
        lblStep[k] = Label{"lblStep(" + std::to_string(k) + ")", kStepTexts[k], kGray, true, 240, kRowTop[k]};
    // Shares row 1 with OverallProgress, and both start hidden.
    lblFileProgress = Label{"lblFileProgress", "Overall Download Progress", kGray, false, 240, kRowTop[1]};
    // Marks 0 to 3 are checks and 4 to 7 are crosses. i % 4 puts check i and cross i + 4 on the
    // same row; for example, imgStep(5) sits beside row 1 at top 960. Every mark starts hidden.
    for (int i = 0; i < 8; ++i)
        imgStep[i] = StepImage{"imgStep(" + std::to_string(i) + ")", i < 4, false, kMarkLeft, kRowTop[i % 4]};
    BootDownloadProgress = ProgressBar{"BootDownloadProgress", 0, true, kBarLeft, kRowTop[0], 1455};
    OverallProgress = ProgressBar{"OverallProgress", 0, false, kBarLeft, kRowTop[1], 1455};
    DownloadProgress = ProgressBar{"DownloadProgress", 0, true, kBarLeft, kRowTop[2], 1455};
    VerifyProgress = ProgressBar{"VerifyProgress", 0, true, 240, 600, 3495};
    Label1 = Label{"Label1", "Please wait while verifying file...", kBlack, true, 240, 240};
}

Label& StepDisplay::step(int k) { return at(lblStep, k); }
StepImage& StepDisplay::image(int k) { return at(imgStep, k); }

}  // namespace vantor
