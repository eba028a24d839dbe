#include "hardware/usb_bridge_transport.h"

// Placeholder until the bridge protocol is in: nothing is sent.
bool NvmeOverBridgeTester(StorageDevice&, NvmePassThroughBlock&, uint32_t, uint32_t, bool, bool) { return false; }
