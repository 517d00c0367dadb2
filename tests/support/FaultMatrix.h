#pragma once
// The pieces that every family's fault matrix shares: the three ways a line fails at a protocol
// step, how each is put into a simulator's fault plan, and a table of cases built from one row
// per step.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"
#include "sim/FaultPlan.h"

namespace vantor::testing {

enum class LineFault {
    Silence,    // the scanner says nothing from this step on
    WrongByte,  // the scanner answers the step with a byte it never sends there
    Dropped,    // the line goes dead just before the host finishes the step's command
};

inline const char* nameOf(LineFault f) {
    switch (f) {
        case LineFault::Silence:
            return "Silence";
        case LineFault::WrongByte:
            return "WrongByte";
        case LineFault::Dropped:
            return "Dropped";
    }
    return "?";
}

// What the host must end with for one cell: the error triple it reports and how long, on the
// virtual clock, it may wait after the scanner reached the step.
struct Outcome {
    int32_t number;
    std::string source;
    std::string description;
    double maxSeconds;
    // How many times the control tries the step's phase (entry into flash mode is tried four times,
    // 5 s apart); each later try may again take as long as the first took to the step and after it.
    int attempts = 1;
    // A loop that only the user can end (the NEC wake-up): the cell asks for a cancel this many
    // seconds into the flash and expects the cancel's outcome. 0 = no cancel.
    double cancelAfter = 0;
    // A box that the protocol shows on its own before the outcome's box; empty when there is none.
    std::string boxBefore = {};
    // The protocol lets this fault pass by design (the table says why): the flash still succeeds.
    bool succeeds = false;
};

// A fault that the protocol is meant to ride out.
inline Outcome ridesOut() {
    Outcome o{0, "", "", 0};
    o.succeeds = true;
    return o;
}

// One protocol step of a family (named as its simulator names it) with the outcome of each fault.
struct StepRow {
    std::string step;
    // The row of the control's step display that the step belongs to.
    int displayRow;
    // The byte the faulty scanner answers with.
    uint8_t wrongByte;
    Outcome silence;
    Outcome wrong;
    Outcome dropped;
};

struct FaultCell {
    StepRow row;
    LineFault fault;
    const Outcome& outcome() const {
        return fault == LineFault::Silence ? row.silence : fault == LineFault::WrongByte ? row.wrong : row.dropped;
    }
};

// What gtest shows for a cell (in failure messages and --gtest_list_tests): the step and the fault,
// not a dump of the object's bytes.
inline void PrintTo(const FaultCell& cell, std::ostream* os) { *os << '"' << cell.row.step << "\" " << nameOf(cell.fault); }

// Every step with every fault: the matrix.
inline std::vector<FaultCell> cellsOf(const std::vector<StepRow>& rows) {
    std::vector<FaultCell> cells;
    for (const auto& r : rows)
        for (LineFault f : {LineFault::Silence, LineFault::WrongByte, LineFault::Dropped}) cells.push_back({r, f});
    return cells;
}

// A readable test name: the step with its blanks and dashes dropped, and the fault.
inline std::string cellName(const ::testing::TestParamInfo<FaultCell>& info) {
    std::string name;
    bool upper = true;
    for (char c : info.param.row.step) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name + "_" + nameOf(info.param.fault);
}

// Where in a fault-free run the scanner reached a step first; nullptr when it never did.
inline const sim::DeviceModel::StepSeen* firstSeen(const std::vector<sim::DeviceModel::StepSeen>& seen,
                                                   const std::string& step) {
    for (const auto& s : seen)
        if (s.step == step) return &s;
    return nullptr;
}

// Puts the cell's fault into a plan. A dropped line needs the byte count at which the scanner
// reached the step in a fault-free run: the line dies one byte before it.
inline void applyFault(sim::FaultPlan& plan, const FaultCell& cell,
                       const std::vector<sim::DeviceModel::StepSeen>& reference) {
    switch (cell.fault) {
        case LineFault::Silence:
            plan.silent(cell.row.step);
            break;
        case LineFault::WrongByte:
            plan.answer(cell.row.step, cell.row.wrongByte);
            break;
        case LineFault::Dropped: {
            const auto* at = firstSeen(reference, cell.row.step);
            if (!at) {
                ADD_FAILURE() << "the fault-free run never reached " << cell.row.step;
                return;
            }
            plan.dropAfter(at->bytesReceived - 1);
            break;
        }
    }
}

}  // namespace vantor::testing
