#pragma once
// The device-toggle runner: writes the device-toggle program the system carries
// to "DevToggle.exe" in the current working folder before each use and starts
// it without a window with one of its verbs: "restart", "rescan" or
// "chgproperty" with the PCIe switch's hardware identifier.
#include <QString>
#include <QStringList>
#include <cstdint>

inline constexpr const char* kDevToggleFileName = "DevToggle.exe";
// RestartDevices waits this long for the program before it gives up (and ends it).
inline constexpr uint32_t kDevToggleRestartLimitMs = 60000;
// Passes of the deletion loop and the wait after each.
inline constexpr int kDevToggleDeletePasses = 5;
inline constexpr uint32_t kDevToggleDeleteWaitMs = 500;

// The absolute path of "DevToggle.exe" in the current working folder.
QString DevTogglePath();
// True when "DevToggle.exe" was written.
bool WriteDevToggleProgram();
// "restart", waited for; the program file is deleted afterwards.
void RestartDevices();
// "rescan"; with removeAfter the deletion loop follows, without it the file stays.
void RescanDevices(bool removeAfter);
// "chgproperty" with "10B58618" for 12 slots per board, else "10B58748"; then the deletion loop.
void ChangeBridgeProperty(int slotsPerBoard);
// The parameter text of ChangeBridgeProperty: chgproperty "10B58748".
QString ChangeBridgePropertyParameters(int slotsPerBoard);
// A parameter text split into arguments the way the platform's command line is:
// blanks separate, double quotes group and are removed.
QStringList SplitParameters(const QString& parameters);
