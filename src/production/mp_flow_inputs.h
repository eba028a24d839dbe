#pragma once
// The main-window states that the library MP flow reads. The run start takes
// them once (the window's base panel stays disabled while workers run, so
// they cannot change during a run) and hands them to every worker.
#include <QString>

struct MpFlowWindowStates {
    bool downloadEfuseKey = false;       // CB_DownloadEfuseKey checked and visible
    bool programEfuseKey = false;        // CB_ProgramEfuseKey checked and visible
    bool setPsidButtonVisible = false;   // BTN_SetPSID visible
    bool psidSetChecked = false;         // CB_PsidSet checked (whatever its visibility)
    int oemSecurityIndex = 0;            // item index of ComboBox_OEMSecurity
    bool programProductionFlag = false;  // CB_ProgramProductionKey checked and visible
    bool slcNsPercentageChecked = false; // CB_SlcNsPercentage checked (whatever its visibility)
    QString slcNsPercentageText;         // text of CMB_SlcNsPercentage
    bool formatCheckedVisible = false;   // CB_Format checked and visible
    bool usbBridgeMode = false;          // the ports are USB bridge testers
    bool magTableChosen = false;         // CB_MagTableFile visible and checked
    QString magTableFile;                // text of EDT_MagTableFile
    QString msidText;                    // text of EDT_MsidSet
};
