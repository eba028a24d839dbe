#pragma once
// A production run without the window, as the benchmark and the fault-scenario
// tests drive it: the window's part of the run without widgets, the ports of
// the port map, the program's start-up on a program folder, and the run
// controller wired as the window wires it.
#include <QString>
#include <cstdint>

#include "production/gui_synchronizer.h"
#include "production/port_card_parameters.h"
#include "production/port_map.h"
#include "production/run_controller.h"
#include "production/run_window.h"
#include "production/tester_power.h"

namespace headless {

// The window's part without widgets.
class HeadlessWindow : public RunWindow {
public:
    RunOptions ChosenRunOptions() const override {
        RunOptions o;
        o.flashPartName = flashPart;
        o.configurationName = configName;
        o.msid = page.msid;
        return o;
    }
    void ProcessEvents() override;
    bool FlashListChange() override;
    // The program's export with no steps of its own: the builder fills the
    // template from the configuration.
    bool SaveFileForLinuxBin(FirmwareImageBuffers& images) override;

    QString flashPart, configName;
    PortCardTexts page;  // the parameter page's texts a port's build reads
};

// The ports of the station's port map.
class MapPorts : public RunPorts {
public:
    explicit MapPorts(StationPorts& station) : station_(station) {}
    PortMapEntry* ReadyEntry(int port) override;
    int CountWithDevice() override;
    uint32_t SelectedMask() const override;

private:
    StationPorts& station_;
};

// The sample station's files in root (a folder name ending in '/'), the
// stand-in libraries of builtDir beside the program, and the program's
// executable and folder pointed there. False with *why when a step fails.
bool WriteProgramFolder(const QString& root, const QString& builtDir, QString* why);

// The program's start-up on the program folder: the log folders, the station
// settings, the configuration chosen in the list (its FailTimeOut replaced by
// failTimeOut), the pretest libraries, the tester and the port map, with the
// ports of selectedMask chosen in the station's ports. *configName: the
// configuration's name. False with *why when a step fails.
bool StartProgram(StationPorts& station, const char* failTimeOut, uint32_t selectedMask, QString* configName,
                  QString* why);

// The run controller and the window's part as the window wires them: the flash
// part and the parameter page's texts from the loaded configuration, each
// port's build fed from the page (its start serial advanced port by port), on
// the station's ports that the program's start-up mapped (the caller keeps
// them while the run lives).
struct HeadlessRun {
    HeadlessRun(const QString& configName, StationPorts& station);
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    HeadlessWindow window;
    MapPorts ports;
    QtGuiSynchronizer sync;
    WindowRunFlags flags;
    TesterPower power;
    RunController run;
};

}  // namespace headless
