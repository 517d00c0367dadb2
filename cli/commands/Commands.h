#pragma once
#include <string>
#include <vector>

#include "cli/commands/RunOptions.h"

namespace vantor::cli {

struct SimulateOptions {
    std::string model;
    std::string link;
    std::string id;
    std::string base;
    int answerOnTry = 1;
    std::string faults;
    std::vector<std::string> extra;
    std::string dump;
    bool once = false;
    bool noPacing = false;
    double adapterLatencyMs = 0;
    int count = 1;
    // --replay: a recorded session played instead of a model, its pauses divided by replaySpeed.
    std::string replay;
    double replaySpeed = 1;
};

struct SilabsOptions {
    std::string port;
    std::string file;
    int byteDelayMs = 0;
    bool save = false;
    std::string outputDir;
    bool json = false;
    std::string record;
    // As for flash: the keys whose signatures are trusted, and whether a signature is required.
    std::vector<std::string> trustedKeys;
    bool requireSignature = false;
    bool allowLegacySignatures = false;
};

struct PackOptions {
    std::string format = "egret";
    std::string manifest;
    std::vector<std::string> entries;
    std::string output;
};

struct HistoryOptions {
    std::string history;
    std::string since, port, model, result, sha256;
    bool json = false;
    bool csv = false;
    bool sync = false;
};

// Each returns the process exit status: 0 success, 1 failure, 2 usage error.
int RunModels(bool json);
int RunPorts();
int RunVerify(const RunOptions& options);
int RunFlash(const RunOptions& options);
int RunInfo(const RunOptions& options);
int RunSimulate(const SimulateOptions& options);
int RunDemo();
int RunSilabs(const SilabsOptions& options);
int RunPack(const PackOptions& options);
int RunHistory(const HistoryOptions& options);

}  // namespace vantor::cli
