#pragma once
// The published port records that the workers a test makes without a run
// controller take their contexts from and hand them back to (a run controller
// keeps its own: RunController::PortRecord, ResultRecord). One set per test
// program; a test that uses them clears the ports it uses.
#include <memory>

#include "production/port_records.h"

namespace testutil {

inline const std::shared_ptr<PortRecords>& TestRecords() {
    static const std::shared_ptr<PortRecords> records = std::make_shared<PortRecords>();
    return records;
}

// The port's published context in those records.
inline PortContext& Published(int port) { return TestRecords()->Context(port); }

// Every port's published context cleared.
inline void ClearPublished() {
    for (int port = 0; port < kPortCount; ++port) ClearPortContext(TestRecords()->Context(port));
}

}  // namespace testutil
