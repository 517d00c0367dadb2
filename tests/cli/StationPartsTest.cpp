// The station's parts that need no process: reading the children's --json lines back, following a
// port through them, the table fitted to a width, and the command line of each port's process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cli/output/JsonLine.h"
#include "cli/output/JsonWriter.h"
#include "cli/station/StationOptions.h"
#include "cli/station/StationPort.h"
#include "cli/station/StationTable.h"

namespace vantor::cli {
namespace {

// Captures what write emits into a growing memory buffer; the writer is destroyed in its own scope
// before fclose, and the trailing newline is dropped so the result is one parseable line.
std::string written(const std::function<void(JsonWriter&)>& write) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    {
        JsonWriter w(f);
        write(w);
    }
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A line that fails to parse is recorded as a test failure, and an empty JsonLine is returned so
// the test can go on.
JsonLine parsed(const std::string& text) {
    auto line = JsonLine::parse(text);
    EXPECT_TRUE(line.has_value()) << text;
    return line.value_or(JsonLine{});
}

TEST(JsonLine, ReadsBackWhatTheWriterWrote) {
    std::string text = written([](JsonWriter& w) {
        w.emit("message", {{"text", std::string("Line one\r\n\"quoted\" \\ tab\t\x01 caf\xc3\xa9")},
                           {"percent", 42.5}, {"exit", 1LL}, {"ok", false}});
    });
    // emit puts type and t ahead of the four given fields, hence six, with type first and t
    // second.
    JsonLine line = parsed(text);
    EXPECT_EQ(line.type(), "message");
    EXPECT_EQ(line.text("text"), "Line one\r\n\"quoted\" \\ tab\t\x01 caf\xc3\xa9");
    EXPECT_DOUBLE_EQ(line.number("percent"), 42.5);
    EXPECT_EQ(line.number("exit"), 1);
    // The second argument is the default used when the key is missing, so the stored false must
    // win over true here.
    EXPECT_FALSE(line.flag("ok", true));
    // With -1 as the default, a missing t would fail this check rather than pass as 0.
    EXPECT_GE(line.number("t", -1), 0);
    ASSERT_EQ(line.fields().size(), 6u);
    EXPECT_EQ(line.fields()[0].first, "type");
    EXPECT_EQ(line.fields()[1].first, "t");
}

TEST(JsonLine, RefusesWhatIsNotOneFlatObject) {
    for (const char* bad : {"", "{", "}", "[1]", "{\"a\":}", "{\"a\":1,}", "{\"a\":null}", "{\"a\":{\"b\":1}}",
                            "{\"a\":\"open}", "{\"a\":1} trailing", "{\"a\":\"\\q\"}", "{\"a\":\"\\u12\"}", "{a:1}",
                            "{\"a\":-}", "{\"a\":tru}"})
        EXPECT_FALSE(JsonLine::parse(bad).has_value()) << bad;
    EXPECT_TRUE(JsonLine::parse(" { } ").has_value());
    EXPECT_EQ(parsed("{\"a\":\"\\u00e9\\/\"}").text("a"), "\xc3\xa9/");
}

// A port followed through the lines a flash process writes.
TEST(StationPort, FollowsTheStepsProgressRateAndResult) {
    StationPort port("/dev/ttyUSB3");
    port.started(100);
    EXPECT_EQ(port.result(), StationPort::Result::Running);
    // take returns whether the shown step changed: a verify display frame shows "Loading file", a
    // file line changes nothing, and a step only counts when it is reached or done, not pending.
    EXPECT_TRUE(port.take(parsed(R"({"type":"display","t":0.1,"frame":"verify","visible":true})")));
    EXPECT_EQ(port.step(), "Loading file");
    EXPECT_FALSE(port.take(parsed(R"({"type":"file","t":0.2,"path":"a.mot","name":"A","id":"000A","base":"1","size":20480})")));
    EXPECT_TRUE(port.take(parsed(R"({"type":"step","t":0.3,"row":0,"label":"Scanner in Flash Mode","state":"reached"})")));
    EXPECT_EQ(port.step(), "Scanner in Flash Mode");
    EXPECT_EQ(port.stepState(), "reached");
    EXPECT_FALSE(port.take(parsed(R"({"type":"step","t":0.3,"row":1,"label":"Erasing old software","state":"pending"})")));
    EXPECT_TRUE(port.take(parsed(R"({"type":"step","t":2.0,"row":2,"label":"Downloading new software","state":"reached"})")));
    // The percentage stays negative until the first DownloadProgress event, so no bar is drawn
    // yet.
    EXPECT_LT(port.percent(), 0) << "no bar until the first progress";
    port.take(parsed(R"({"type":"event","t":2.0,"name":"DownloadProgress","percent":0})"));
    port.take(parsed(R"({"type":"event","t":3.0,"name":"DownloadProgress","percent":10})"));
    port.take(parsed(R"({"type":"event","t":4.0,"name":"DownloadProgress","percent":20})"));
    EXPECT_DOUBLE_EQ(port.percent(), 20);
    // 10 percent of the 20480-byte file each second is 2048 bytes a second; the 80 percent left,
    // 16384 bytes, then takes 8 seconds.
    EXPECT_DOUBLE_EQ(port.bytesPerSecond(), 2048);  // 10 % of 20480 bytes a second
    EXPECT_DOUBLE_EQ(port.secondsLeft(), 8);
    EXPECT_TRUE(port.take(parsed(R"({"type":"step","t":12,"row":2,"label":"Downloading new software","state":"done"})")));
    EXPECT_EQ(port.stepState(), "done");
    port.take(parsed(R"({"type":"result","t":13,"command":"flash","ok":true,"exit":0})"));
    // The duration runs from the start time given to started(): 113.5 minus 100 is 13.5 seconds.
    port.ended(0, "", 113.5);
    EXPECT_EQ(port.result(), StationPort::Result::Succeeded);
    EXPECT_DOUBLE_EQ(port.seconds(), 13.5);
    EXPECT_EQ(port.error(), "");
}

// The error comes from the control's report as its description plus "(error N)", else from a plain
// message with its leading line break trimmed, else from the last line of standard error, else
// from the exit status; an exit of 0 without an ok result still fails, named by its status.
TEST(StationPort, AFailureIsNamedByTheControlsReportOrWhatTheProcessLastSaid) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int exit;
        std::string stderrTail;
        std::string error;
    } cases[] = {
        {"control's report",
         {R"({"type":"message","t":1,"text":"The software download failed.\r\nError Number: 6004\r\nError Source: clsKestrel.DownloadSoftware\r\nError Description: The scanner could not validate the checksum and returned 0x15."})",
          R"({"type":"result","t":1,"command":"flash","ok":false,"exit":1})"},
         1, "", "The scanner could not validate the checksum and returned 0x15. (error 6004)"},
        {"plain box",
         {R"({"type":"message","t":1,"text":"\r\nFlash procedure canceled."})"}, 1, "", "Flash procedure canceled."},
        {"no message: standard error",
         {}, 2, "vantor: unknown model 'x'\nsecond line\n", "second line"},
        {"nothing at all", {}, 139, "", "the flash process ended with status 139"},
        {"exit 0 but a failed result", {R"({"type":"result","t":1,"command":"flash","ok":false,"exit":1})"}, 0, "",
         "the flash process ended with status 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationPort port("p");
        port.started(0);
        for (const auto& l : c.lines) port.take(parsed(l));
        port.ended(c.exit, c.stderrTail, 1);
        EXPECT_EQ(port.result(), StationPort::Result::Failed);
        EXPECT_EQ(port.error(), c.error);
    }
}

// The long by-id device path is cut to fit, so no line goes past the width; RATE is dropped below
// 100 columns and LEFT below 80, while PORT, the percentage and FAILED always stay.
TEST(StationTable, FitsItsWidthAndDropsColumnsInOrder) {
    StationPort running("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    running.started(0);
    running.take(parsed(R"({"type":"file","t":0,"size":10240})"));
    running.take(parsed(R"({"type":"step","t":1,"row":2,"label":"Downloading new software","state":"reached"})"));
    running.take(parsed(R"({"type":"event","t":1,"name":"DownloadProgress","percent":0})"));
    // 50 percent of 10240 bytes in the two seconds from t 1 to t 3 is 2560 bytes a second, shown
    // as 2.5 KiB/s; the 5120 bytes left take 2 seconds, shown as 0:02.
    running.take(parsed(R"({"type":"event","t":3,"name":"DownloadProgress","percent":50})"));
    StationPort failed("/dev/ttyUSB1");
    failed.started(0);
    failed.take(parsed(R"({"type":"step","t":1,"row":0,"label":"Scanner in Flash Mode","state":"failed"})"));
    failed.ended(1, "", 2);
    std::vector<const StationPort*> rows{&running, &failed};
    StationTable table(stdout, StationTable::Mode::Quiet, false);
    for (int width : {120, 100, 80, 60, 40}) {
        SCOPED_TRACE(width);
        auto lines = table.lines(rows, width);
        ASSERT_EQ(lines.size(), 3u);
        for (const auto& l : lines) EXPECT_LE(static_cast<int>(l.size()), width) << l;
        EXPECT_NE(lines[0].find("PORT"), std::string::npos);
        EXPECT_NE(lines[1].find(" 50%"), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find("FAILED"), std::string::npos) << lines[2];
        EXPECT_EQ(lines[0].find("RATE") != std::string::npos, width >= 100) << lines[0];
        if (width >= 100) {
            EXPECT_NE(lines[1].find("2.5 KiB/s"), std::string::npos) << lines[1];
        }
        EXPECT_EQ(lines[0].find("LEFT") != std::string::npos, width >= 80) << lines[0];
        if (width >= 80) {
            EXPECT_NE(lines[1].find("0:02"), std::string::npos) << lines[1];
        }
    }
    EXPECT_NE(table.lines(rows, 120)[1].find("Downloading new software"), std::string::npos);
}

// {port} is replaced with the device's base name, and a pattern without it gets "-name" before its
// extension or at its end; characters such as spaces and semicolons become underscores, and a base
// name of ".." becomes "port".
TEST(StationOptions, TraceFilesAndPortNames) {
    struct {
        const char* pattern;
        const char* device;
        const char* file;
    } cases[] = {
        {"trace-{port}.txt", "/dev/ttyUSB0", "trace-ttyUSB0.txt"},
        {"logs/{port}/{port}.log", "/dev/ttyACM1", "logs/ttyACM1/ttyACM1.log"},
        {"logs/trace.txt", "/dev/ttyUSB2", "logs/trace-ttyUSB2.txt"},
        {"trace", "3", "trace-3"},
        {"t-{port}", "/tmp/a b;rm -rf x", "t-a_b_rm_-rf_x"},
        {"t-{port}", "/dev/..", "t-port"},
    };
    for (auto& c : cases) EXPECT_EQ(TraceFileFor(c.pattern, c.device), c.file) << c.pattern << " " << c.device;
    // Commas and runs of spaces both separate ports, empty entries are dropped, and a wildcard
    // entry is kept as given.
    EXPECT_EQ(SplitPortList("/dev/ttyUSB0,/dev/ttyUSB1  /dev/ttyACM*,,"),
              (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM*"}));
}

// Each option added clears one usage error or raises the next: a station needs --yes or --no,
// --trace needs --trace-file, --count needs --watch, --watch excludes -p, and a watch pattern may
// only use wildcards below a fixed folder.
TEST(StationOptions, UsageErrors) {
    RunOptions o;
    o.model = "Kestrel";
    o.file = "a.mot";
    o.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    EXPECT_TRUE(IsStation(o));
    EXPECT_NE(StationUsageError(o).find("--yes or --no"), std::string::npos);
    o.no = true;
    EXPECT_EQ(StationUsageError(o), "");
    o.trace = true;
    EXPECT_NE(StationUsageError(o).find("--trace-file"), std::string::npos);
    o.traceFile = "t-{port}.txt";
    EXPECT_EQ(StationUsageError(o), "");
    o.count = 2;
    EXPECT_NE(StationUsageError(o).find("--count goes with --watch"), std::string::npos);
    o.watch = "/dev/ttyUSB*";
    EXPECT_NE(StationUsageError(o).find("without -p"), std::string::npos);
    o.ports.clear();
    EXPECT_EQ(StationUsageError(o), "");
    o.watch = "/dev/*/ttyUSB*";
    EXPECT_NE(StationUsageError(o).find("fixed folder"), std::string::npos);

    // A single -p port alone is not a station, but the same port given as a port list makes one.
    RunOptions one;
    one.ports = {"/dev/ttyUSB0"};
    EXPECT_FALSE(IsStation(one));
    one.portLists = {"/dev/ttyUSB0"};
    EXPECT_TRUE(IsStation(one));
}

TEST(StationOptions, EachPortsProcessGetsTheSameOptionsAndNoNameIsTakenForAnOption) {
    RunOptions o;
    o.model = "Kestrel_N";
    o.file = "-firmware.mot";
    o.userMode = true;
    o.bootBaud = 19200;
    o.yes = true;
    o.trace = true;
    o.traceFile = "t-{port}.txt";
    o.cancelAfter = 90;
    o.save = true;
    // The port goes in as --port=, so "--help" stays a value, and "--" comes before the file so
    // "-firmware.mot" is not read as an option; the trace-file pattern is expanded for this port,
    // --application=station is added, and save is not passed on.
    auto args = ChildArguments(o, "--help");
    EXPECT_EQ(args, (std::vector<std::string>{"flash", "--port=--help", "--model=Kestrel_N", "--json", "--user-mode",
                                              "--boot-baud=19200", "--yes", "--trace", "--trace-file=t---help.txt",
                                              "--cancel-after=90", "--application=station", "--", "-firmware.mot"}));
}

// An explicit history address is passed as --history and --no-history is passed as given; with
// neither, no history option is passed, so each child picks its address as it would on its own.
TEST(StationOptions, EachPortRecordsWhereTheStationWasToldAndAnAddressFromTheEnvironmentStaysThere) {
    RunOptions o;
    o.model = "Kestrel";
    o.file = "fw.mot";
    o.history = "postgresql://line7@db/records";
    auto args = ChildArguments(o, "/dev/ttyUSB0");
    EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
              (std::vector<std::string>{"--application=station", "--history=postgresql://line7@db/records", "--", "fw.mot"}));
    o.history.clear();
    o.noHistory = true;
    args = ChildArguments(o, "/dev/ttyUSB0");
    EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
              (std::vector<std::string>{"--application=station", "--no-history", "--", "fw.mot"}));
    o.noHistory = false;
    args = ChildArguments(o, "/dev/ttyUSB0");
    for (const auto& a : args) EXPECT_EQ(a.find("--history"), std::string::npos) << a;
}

// --watch --count N counts flashes: a device that went away and came back is flashed and counted
// again, and the summary then says how many flashes on how many ports.
TEST(StationTable, TheSummaryCountsFlashesAndNamesPortsWhenADeviceCameBack) {
    // Each flash counts once toward succeeded or failed; when a device name repeats, the headline
    // says "N flashes on M ports", otherwise "N ports", with "port" singular for one.
    auto ended = [](const std::string& device, int exit) {
        StationPort p(device);
        p.started(0);
        p.ended(exit, exit ? "no answer" : "", 1);
        return p;
    };
    StationPort a = ended("/dev/ttyUSB0", 0), b = ended("/dev/ttyUSB1", 1), again = ended("/dev/ttyUSB0", 0);
    EXPECT_EQ(StationTable::headline({&a, &b}), "Summary: 2 ports, 1 succeeded, 1 failed");
    EXPECT_EQ(StationTable::headline({&a}), "Summary: 1 port, 1 succeeded, 0 failed");
    EXPECT_EQ(StationTable::headline({&a, &b, &again}), "Summary: 3 flashes on 2 ports, 2 succeeded, 1 failed");
    EXPECT_EQ(StationTable::headline({&a, &again}), "Summary: 2 flashes on 1 port, 2 succeeded, 0 failed");
}

}  // namespace
}  // namespace vantor::cli
