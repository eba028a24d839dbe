#pragma once
// The loaded images of the tests that run workers without a run controller,
// and image slots of a test's own for the workers of a run: the run's inputs
// as the run start takes them, with these slots in place of the loaded
// images' slots.
#include <memory>

#include "production/barcode_scans.h"
#include "production/run.h"

namespace testutil {

// The images and tables that tests without a run controller load (the export,
// the load) and that their workers' run takes (a run controller keeps its
// own: RunController::FirmwareImages()). One set per test program; a test
// that fills it clears what it filled.
inline FirmwareImageBuffers& TestImages() {
    static FirmwareImageBuffers images;
    return images;
}

// The run's inputs as the run start takes them from TestImages(), with no
// barcode scan accepted.
inline std::shared_ptr<const RunInputs> TestRunInputs() { return TakeRunInputs(TestImages(), BarcodeScans{}); }

class TestImageSlots {
public:
    // The slots (all zero when first asked for).
    RunImageSlots& Slots() {
        if (!slots_) slots_ = std::make_shared<RunImageSlots>();
        return *slots_;
    }
    bool Set() const { return slots_ != nullptr; }
    // base with these slots (null base: the inputs as the run start takes them).
    std::shared_ptr<const RunInputs> Inputs(const std::shared_ptr<const RunInputs>& base = nullptr) const {
        auto in = std::make_shared<RunInputs>(base ? *base : *TestRunInputs());
        if (slots_) in->imageSlots = slots_;
        return in;
    }
    // The slots the workers read (to check that nothing wrote into them).
    std::shared_ptr<const RunImageSlots> Shared() const { return slots_; }

private:
    std::shared_ptr<RunImageSlots> slots_;
};

}  // namespace testutil
