#pragma once
// What the operator asked a run for: the kind of run, the ports and the run
// options the window shows. The window fills the options in one place
// (RunWindow::ChosenRunOptions) when a start is asked for; the run start
// takes the request once, and nothing of the run reads the window's choices
// again (the finish reads the run's request too). The barcode scans are the
// run controller's own (BarcodeScans).
#include <QString>
#include <cstdint>

// The file system chosen for the format at the run's end.
enum class FormatFileSystem : int { Fat32 = 0, Ntfs = 1, ExFat = 2 };

// A check box of the run options: its state and whether the page shows it
// (an option the configuration hides does not count, whatever its state).
struct RunOptionState {
    bool checked = false;
    bool shown = true;
    bool Chosen() const { return checked && shown; }
};

// The kind of run a start makes: each kind's button asks for its own.
enum class RunKind : uint8_t {
    Production,      // Start, Restart, repeat, line host, automatic start
    QcOnly,          // the QC button (and the starts after it until the firmware update)
    FirmwareUpdate,  // the firmware-update button
    BurnInReadBack,  // the burn-in page's read: the workers read the burn-in result only
};

// The run options of the window as the operator left them.
struct RunOptions {
    QString flashPartName;      // CMB_FlashList
    QString configurationName;  // CMB_ConfigList (empty: none)
    bool noResetCpu = false;    // CB_MpNoResetCPU
    bool eraseWholeCard = false;
    bool clearSmart = false;    // CheckBox_ClearSmart
    RunOptionState format;      // CB_Format
    FormatFileSystem fileSystem = FormatFileSystem::ExFat;
    QString formatLabel;        // EDT_FormatLabel
    RunOptionState testWritePerformance;
    RunOptionState downloadEfuseKey;
    RunOptionState programEfuseKey;
    RunOptionState programProductionKey;
    RunOptionState magTableFile;  // CB_MagTableFile
    QString magTableFileName;     // EDT_MagTableFile
    // The PSID option: its check box, and whether its Set PSID button shows.
    bool psidSet = false;
    bool setPsidButtonShown = true;
    QString msid;               // EDT_MsidSet
    int oemSecurityIndex = -1;  // ComboBox_OEMSecurity (-1: none)
    bool slcNsPercentage = false;
    QString slcNsPercentageText;
    // The report's PSID columns: the PSID option chosen with its button shown.
    bool PsidColumns() const { return psidSet && setPsidButtonShown; }
};

struct RunRequest {
    RunKind kind = RunKind::Production;
    uint32_t ports = 0;  // bit n: port n (SelectedPortMask)
    RunOptions options;
};
