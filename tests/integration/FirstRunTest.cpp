// The first run of the command as a new user meets it: the live display in a terminal window of an
// ordinary width (a real pseudo-terminal, the screen a terminal would show), the overview, the
// version, the model list, and what to check when the scanner never answers.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands/SampleFirmware.h"
#include "sim/PtyDevice.h"
#include "sim/SiLabsLoaderModel.h"
#include "support/CliProcess.h"
#include "support/IntelHex.h"
#include "support/PtyProcess.h"
#include "support/ScratchDir.h"
#include "support/ScreenModel.h"

namespace vantor::testing {
namespace {

using cli::SampleFirmware;

const char* kHeading = "Downloading software to scanner...";
const char* kRows[] = {"Scanner in Flash Mode", "Erasing old software", "Downloading new software",
                       "Scanner in Scan Mode"};

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (auto& l : lines) all += l + "\n";
    return all;
}

int count(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
}

size_t find(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return lines.size();
}

// The screen after a run (lines that wrapped given whole), with the checks every live display must
// pass: every sequence understood, and none of the display's own lines wider than the window. Plain
// text of the command's own (a long path) may wrap like any terminal output; it is never redrawn.
std::vector<std::string> shown(const PtyProcess& run, int columns, const std::vector<std::string>& display) {
    ScreenModel screen(columns, 24);
    screen.feed(run.output());
    auto lines = screen.lines();
    EXPECT_TRUE(screen.unknownSequences().empty()) << joined(lines);
    for (auto& l : lines)
        for (auto& d : display)
            if (l.find(d) != std::string::npos) {
                EXPECT_LT(ScreenModel::width(l), columns) << l;
            }
    return lines;
}

const std::vector<std::string> kFlashDisplay = {"Please wait while verifying file...", kHeading, kRows[0], kRows[1],
                                                kRows[2], kRows[3]};

// The flash display's last drawing: the heading once, then the four rows, each with its check mark.
void expectFinishedDisplay(const std::vector<std::string>& lines) {
    const std::string all = joined(lines);
    ASSERT_EQ(count(lines, kHeading), 1) << all;
    size_t heading = find(lines, kHeading);
    ASSERT_GE(lines.size(), heading + 5) << all;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(lines[heading + 1 + k], std::string(" \u2714 ") + kRows[k]) << all;
    for (const char* row : kRows) EXPECT_EQ(count(lines, row), 1) << row << "\n" << all;
}

class DemoInATerminal : public ::testing::TestWithParam<int> {};

TEST_P(DemoInATerminal, ShowsTheHeadingOnceAndFourRowsWithNothingOverwritten) {
    const int columns = GetParam();
    PtyProcess demo({"demo"}, columns);
    ASSERT_EQ(demo.finish(120), 0) << demo.output();
    auto lines = shown(demo, columns, kFlashDisplay);
    const std::string all = joined(lines);
    expectFinishedDisplay(lines);
    // What the command wrote around the display is all there, in order.
    ASSERT_EQ(lines[0].rfind("Vantor demo: a simulated Kestrel scanner on /dev/pts/", 0), 0u) << all;
    EXPECT_EQ(count(lines, "Please wait while verifying file..."), 1) << all;
    size_t heading = find(lines, kHeading);
    EXPECT_EQ(lines[heading - 1], "FileSize:    16383") << all;
    EXPECT_EQ(lines[heading + 5], "Result: success") << all;
    EXPECT_LT(find(lines, "Name:        SAMPLEFW"), heading) << all;
    EXPECT_NE(find(lines, "  image in scanner:   matches the file (16384 of 16384 bytes)"), lines.size()) << all;
}

INSTANTIATE_TEST_SUITE_P(Widths, DemoInATerminal, ::testing::Values(80, 50),
                         [](const auto& info) { return std::to_string(info.param) + "Columns"; });

// The text of every line a live display drew from `from` on (what follows each erase-line sequence,
// up to the line's end), without colours.
std::vector<std::string> drawnLines(const std::string& output, size_t from) {
    static const std::regex colour("\x1b\\[[0-9;]*m");
    const std::string plain = std::regex_replace(output.substr(from), colour, "");
    std::vector<std::string> lines;
    for (size_t at = plain.find("\x1b[2K"); at != std::string::npos; at = plain.find("\x1b[2K", at)) {
        at += 4;
        lines.push_back(plain.substr(at, plain.find_first_of("\r\n\x1b", at) - at));
    }
    return lines;
}

TEST(ResizedTerminal, TheDisplayFollowsTheNewWidthAtOnce) {
    PtyProcess demo({"demo"}, 120);
    // At 120 columns the download row carries every figure.
    ASSERT_TRUE(demo.waitForOutput("KiB of 16.0 KiB", 60)) << demo.output();
    demo.resize(50);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    size_t afterResize = demo.output().size();
    ASSERT_EQ(demo.finish(120), 0) << demo.output();
    auto lines = drawnLines(demo.output(), afterResize);
    ASSERT_FALSE(lines.empty()) << demo.output().substr(afterResize);
    bool sawDownloadBar = false;
    for (auto& l : lines) {
        EXPECT_LT(ScreenModel::width(l), 50) << l;
        sawDownloadBar |= l.find("Downloading new software") != std::string::npos && l.find("%") != std::string::npos;
    }
    EXPECT_TRUE(sawDownloadBar) << "no download row was drawn after the resize:\n" << joined(lines);
}

class FirstRun : public ::testing::Test {
protected:
    std::string firmware() {
        return dir.write("app.mot", SampleFirmware::sRecords(SampleFirmware::image(4096 + 512), "first"));
    }
    ScratchDir dir;
};

TEST_F(FirstRun, TheVerifyBarFitsANarrowTerminal) {
    PtyProcess verify({"verify", "-m", "Kestrel", firmware()}, 50);
    ASSERT_EQ(verify.finish(60), 0) << verify.output();
    auto lines = shown(verify, 50, kFlashDisplay);
    ASSERT_EQ(count(lines, "Please wait while verifying file..."), 1) << joined(lines);
    size_t bar = find(lines, "Please wait while verifying file...");
    EXPECT_NE(lines[bar].find("] 100%"), std::string::npos) << lines[bar];
    EXPECT_EQ(lines[bar + 1], "File:        " + dir.path() + "/app.mot") << joined(lines);
}

TEST_F(FirstRun, TheSiLabsDisplayFitsANarrowTerminal) {
    sim::SiLabsLoaderModel model;
    sim::PtyDevice device(model);
    device.start();
    Bytes image(200);  // one record: its length is a byte
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 1);
    std::string file = dir.write("co.hex", IntelHex::data(0x0400, image) + IntelHex::end());
    PtyProcess silabs({"silabs", "-p", device.slavePath(), file}, 50);
    ASSERT_EQ(silabs.finish(60), 0) << silabs.output();
    device.stop();
    const char* rows[] = {"Enter program mode", "Erase old software", "Download new software", "Exit program mode"};
    auto lines = shown(silabs, 50, {"Download software to SiLabs...", rows[0], rows[1], rows[2], rows[3]});
    const std::string all = joined(lines);
    ASSERT_EQ(count(lines, "Download software to SiLabs..."), 1) << all;
    size_t heading = find(lines, "Download software to SiLabs...");
    ASSERT_GE(lines.size(), heading + 6) << all;
    // The coprocessor's control leaves its bar at 100 % on the download row.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(lines[heading + 1 + k].rfind(std::string(" \u2714 ") + rows[k], 0), 0u) << all;
    EXPECT_EQ(lines[heading + 5], "Result: success") << all;
    EXPECT_EQ(model.programmed(), image);
}

TEST_F(FirstRun, AQuestionInTheMiddleOfAFlashIsNotDrawnOver) {
    // A scanner of another identity than the file's: in internal mode the control asks whether to go on.
    std::string link = dir.path() + "/scanner";
    CliProcess scanner({"simulate", "-m", "Kestrel", "--link", link, "--once", "--id", "0001", "--base",
                        SampleFirmware::kBaseNumber});
    ASSERT_TRUE(scanner.waitForOutput("Press Ctrl-C", 10));
    PtyProcess flash({"flash", "-p", link, "-m", "Kestrel", "--user-mode", "--internal", "--no", firmware()}, 80);
    ASSERT_EQ(flash.finish(90), 1) << flash.output();
    auto lines = shown(flash, 80, kFlashDisplay);
    const std::string all = joined(lines);
    size_t question = find(lines, "? The ID within the file does not match the ID retreived from the scanner.");
    ASSERT_LT(question, lines.size()) << all;
    EXPECT_LT(question, find(lines, "  No (--no)")) << all;
    // The display as it stood is above the question, intact; the run's end is below it.
    size_t heading = find(lines, kHeading);
    ASSERT_LT(heading, question) << all;
    EXPECT_NE(lines[heading + 1].find(kRows[0]), std::string::npos) << all;
    EXPECT_EQ(lines.back(), "Result: failed") << all;
}

TEST_F(FirstRun, ATraceOnTheSameTerminalGetsPlainLines) {
    PtyProcess verify({"verify", "-m", "Kestrel", "--trace", firmware()}, 80);
    ASSERT_EQ(verify.finish(60), 0) << verify.output();
    EXPECT_EQ(verify.output().find("\x1b["), std::string::npos) << verify.output();
    EXPECT_NE(verify.output().find("  Verify 100%\r\n"), std::string::npos) << verify.output();
}

TEST_F(FirstRun, AloneItPrintsTheOverviewAndExitsWithTwo) {
    ProcessOutcome alone = runVantor({});
    EXPECT_EQ(alone.exitCode, 2);
    ProcessOutcome help = runVantor({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(alone.err, help.out) << "the same overview either way";
    EXPECT_EQ(help.err, "");
    for (const char* command : {"demo", "models", "ports", "verify", "flash", "info", "simulate", "silabs", "pack"}) {
        std::regex line(std::string("\n  ") + command + "( [^\n]*)?  +[a-z][^\n]+\n");
        EXPECT_TRUE(std::regex_search(help.out, line)) << command << "\n" << help.out;
        // Every command listed is one the command takes.
        EXPECT_EQ(runVantor({command, "--help"}).exitCode, 0) << command;
    }
    EXPECT_NE(help.out.find("Examples:\n  vantor demo\n"), std::string::npos) << help.out;
}

// The version as CMake's project() sets it, read from the source tree itself.
std::string projectVersion() {
    std::string fixtures = VANTOR_FIXTURES_DIR;
    std::ifstream in(fixtures.substr(0, fixtures.rfind("/tests/fixtures")) + "/CMakeLists.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex(R"(project\(vantor VERSION ([0-9]+\.[0-9]+\.[0-9]+))")));
    return m.size() > 1 ? m[1].str() : "?";
}

TEST_F(FirstRun, TheVersionIsTheProjectsOwn) {
    const std::string version = projectVersion();
    ProcessOutcome v = runVantor({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "vantor " + version + "\n");
    EXPECT_NE(runVantor({"--help"}).out.find("vantor " + version + ": "), std::string::npos);
    ProcessOutcome verify = runVantor({"verify", "-m", "Kestrel", "--json", firmware()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    std::string last = verify.out.substr(verify.out.rfind("{\"type\":\"result\""));
    EXPECT_NE(last.find("\"version\":\"" + version + "\""), std::string::npos) << last;
}

TEST_F(FirstRun, ModelsShowTheProtocolFamilyByItsName) {
    ProcessOutcome models = runVantor({"models"});
    ASSERT_EQ(models.exitCode, 0);
    EXPECT_EQ(models.out.find("cls"), std::string::npos) << models.out;
    struct Row {
        const char* model;
        const char* family;
    } rows[] = {{"Kestrel", "Kestrel"},          {"Pipit", "Pipit"},        {"Rook", "3917"},
                {"Plover", "481X"},              {"Kestrel_N", "NEC V850ES"}, {"KestrelBluetooth", "Bluetooth cradle"},
                {"Egret", "Egret"},              {"Unknown", "\\(no flash support\\)"}};
    for (const auto& r : rows) {
        std::regex line(std::string("\n") + r.model + " +[0-9]+  " + r.family + "\n");
        EXPECT_TRUE(std::regex_search(models.out, line)) << r.model << "\n" << models.out;
    }
    ProcessOutcome json = runVantor({"models", "--json"});
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_NE(json.out.find(R"("name":"Kestrel_N","value":40,"family":"NEC V850ES","class":"clsNEC_V850ES")"),
              std::string::npos)
        << json.out;
}

TEST_F(FirstRun, AScannerThatNeverAnswersGetsALineOfWhatToCheck) {
    // A port where nobody answers the boot loader's wake-up.
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string boot = dir.write("boot.bin", std::string(16, '\x5A'));
    ProcessOutcome info = runVantor({"info", "-p", name, "-m", "kestrel", "--boot-file", boot, "--json"}, 60);
    ::close(slave);
    ::close(master);
    EXPECT_EQ(info.exitCode, 1);
    // The system's own report, then the line.
    const std::string report = "Error Number: 8006\n| Error Source: clsScanner.EnterProgramMode\n"
                               "| Error Description: The scanner did not respond at command number 0.\n";
    size_t at = info.err.find(report);
    ASSERT_NE(at, std::string::npos) << info.err;
    std::string check = std::string("Hint: check that the scanner is on ") + name +
                        ", its cable is plugged in at both ends, it is powered on, and its model is Kestrel (-m).\n";
    EXPECT_NE(info.err.find(check + "Try: vantor explain 8006\n", at), std::string::npos) << info.err;
    // A program reading the JSON lines gets the number and the same line beside the report.
    check.pop_back();
    EXPECT_NE(info.out.find(R"(,"error":8006,"hint":")" + check + R"("})"), std::string::npos) << info.out;
}

TEST_F(FirstRun, AFailureWithANumberPointsToItsExplanation) {
    std::string text = SampleFirmware::sRecords(SampleFirmware::image(4096), "x");
    const size_t lineEnd = text.find('\n', text.find('\n') + 1);
    text[lineEnd - 2] = text[lineEnd - 2] == '0' ? '1' : '0';  // the second line's checksum is off
    ProcessOutcome verify = runVantor({"verify", "-m", "Kestrel", dir.write("damaged.mot", text)});
    EXPECT_EQ(verify.exitCode, 1);
    const size_t report = verify.err.find("| Error Number: 4002\n");
    ASSERT_NE(report, std::string::npos) << verify.err;
    EXPECT_NE(verify.err.find("\nTry: vantor explain 4002\n", report), std::string::npos) << verify.err;

    ProcessOutcome explain = runVantor({"explain", "4002"});
    EXPECT_EQ(explain.exitCode, 0);
    EXPECT_EQ(explain.out.rfind("4002: A checksum in the firmware file is wrong", 0), 0u) << explain.out;
    EXPECT_NE(explain.out.find("\nWhat to do: "), std::string::npos) << explain.out;
    // A negative number as the report shows it, not taken for an option.
    ProcessOutcome negative = runVantor({"explain", "-2147221502"});
    EXPECT_EQ(negative.exitCode, 0);
    EXPECT_EQ(negative.out.rfind("-2147221502 (0x80040002): ", 0), 0u) << negative.out << negative.err;
    EXPECT_EQ(runVantor({"explain", "4242"}).exitCode, 1);
    EXPECT_EQ(runVantor({"explain", "port"}).exitCode, 2);
    // A command that reports an error number of its own points to it too.
    ProcessOutcome pack = runVantor({"pack", "--format", "quv", "--entry", "x", "-o", dir.path() + "/p.quv"});
    EXPECT_EQ(pack.exitCode, 1);
    EXPECT_NE(pack.err.find("(error 5, ") , std::string::npos) << pack.err;
    EXPECT_NE(pack.err.find("\nTry: vantor explain 5\n"), std::string::npos) << pack.err;
    ProcessOutcome all = runVantor({"explain"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find("\n8008 "), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\n11003 "), std::string::npos) << all.out;
}

TEST_F(FirstRun, AFileThatIsRefusedGetsNoSuchLine) {
    Bytes image = SampleFirmware::image(4096 + 512);
    image[0xFFF] = 0x77;
    ProcessOutcome verify = runVantor({"verify", "-m", "Kestrel", dir.write("other.mot", SampleFirmware::sRecords(image, "x"))});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_NE(verify.err.find("+-- message"), std::string::npos);
    EXPECT_EQ(verify.err.find("Hint: check"), std::string::npos) << verify.err;
    // The refusal names no error number, so nothing points to one.
    EXPECT_EQ(verify.err.find("Try: vantor explain"), std::string::npos) << verify.err;
}

}  // namespace
}  // namespace vantor::testing
