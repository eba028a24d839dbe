#pragma once
// The companion diagnostics tool "HandyRigs_5520.exe" in the folder "HdRig" of
// the program folder, started for one port's drive after its settings file
// "AP_Setting.cfg" was written.
#include <QString>
#include <functional>

class StationPorts;

// The tool and its settings file in the program folder.
QString HandyRigToolPath();
QString HandyRigSettingsPath();

// Writes the eleven keys of [Setting] into the settings file (other keys stay):
// MPMode, Device (the port's controller object's device name), SheetCnt,
// ActiveSheet and SheetName_0..6. False when the port has no controller
// object in the station's port map or the file refused the write.
bool HandyRigDefaultSetting(const StationPorts& station, int port);

// Nothing (false) when the port has no controller object or the tool is not
// there; otherwise writes the settings, lets the window process its pending
// messages once, starts the tool in its folder with two empty arguments after
// its name, and waits until it has ended.
bool OpenHandyRig(const StationPorts& station, int port, const std::function<void()>& processEvents = {});
