#pragma once
// The vendor command of the PCIe tester control boards as the system sends it
// and the simulated boards answer it: a 16-byte CDB with operation code 0xF0,
// the action in byte 1, the slot code in byte 2, the flag in byte 3 and the
// reply length in byte 11; the status reply and the model page.
#include <cstddef>
#include <cstdint>

namespace testerboard {
inline constexpr uint8_t kOpcode = 0xF0;
inline constexpr uint8_t kCdbLength = 16;
// CDB fields.
inline constexpr size_t kAction = 1;
inline constexpr size_t kCode = 2;
inline constexpr size_t kFlag = 3;
inline constexpr size_t kReplyLength = 11;
// Actions and codes.
inline constexpr uint8_t kSlotPower = '@';
inline constexpr uint8_t kSlotLight = 'C';
inline constexpr uint8_t kSlotStatus = 'B';
inline constexpr uint8_t kModelPage = 4;
inline constexpr uint8_t kAllSlotsPower = 5;
inline constexpr uint8_t kAllSlotsLight = 5;
inline constexpr uint8_t kAllSlotsLightReset = 6;
// Status reply: "ZEL", then the slots' presence bytes (active low).
inline constexpr uint32_t kStatusBytes = 16;
inline constexpr char kStatusSignature[] = "ZEL";
inline constexpr size_t kStatusSignatureBytes = 3;
inline constexpr size_t kPresence0 = 4;
inline constexpr size_t kPresence1 = 5;
// Model page: five model characters.
inline constexpr uint32_t kModelPageBytes = 512;
inline constexpr size_t kModelOffset = 430;
inline constexpr size_t kModelBytes = 5;
inline constexpr int kKindEightSlot = 1;  // "QV870"
inline constexpr int kKindFourSlot = 2;   // "QV871"
// The slot code of byte 2 for a slot argument 0 to 8 (5 to 8 become 17 to 20); -1 outside.
inline int SlotCode(int slot) { return slot < 0 || slot > 8 ? -1 : slot <= 4 ? slot : slot + 12; }
}  // namespace testerboard

// The one-slot power board's power command: a 12-byte CDB 0xC0 'R' <1 on, 0 off> 0xFF, with
// 8 in byte 11; the board answers a 36-byte reply.
namespace powerboard {
inline constexpr uint8_t kOpcode = 0xC0;
inline constexpr uint8_t kCdbLength = 12;
inline constexpr size_t kTag = 1;
inline constexpr uint8_t kTagValue = 'R';
inline constexpr size_t kPower = 2;
inline constexpr size_t kMarker = 3;
inline constexpr uint8_t kMarkerValue = 0xFF;
inline constexpr size_t kLengthField = 11;
inline constexpr uint8_t kLengthValue = 8;
inline constexpr uint32_t kReplyBytes = 36;
}  // namespace powerboard
