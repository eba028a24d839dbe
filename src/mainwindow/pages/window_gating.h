#pragma once
// What the station settings show, hide and preset on the main window at
// start-up. The gating decides, rule after rule, from System.ini; each page
// answers for its own controls (ParameterPage, RunPanel, RdtResultPage and
// LineHostPanel: SetStationOptionShown and the presets), and the gating itself
// sets only the window's frame (its width, the log box, the page tabs).
#include <QObject>

struct __SYSTEM_INI;
class TMainForm;

// ForceCutOffTimeOut in seconds as the run uses it: with the one-button
// burn-in result page (or the Morvane mode) 0 gives 60 and below 30 gives
// 150; otherwise 0 gives 600 and below 40 gives 150.
int NormalizedForceCutOffTimeOut(int seconds, bool oneButtonPage);

class WindowGating : public QObject {
public:
    explicit WindowGating(TMainForm& form);

    // Applies the station settings to the window, rule after rule (called once
    // from the window's creation, after the page's lists are filled).
    void DependSystemIniToUpdateUIorOption(QObject* sender = nullptr);
    // Tabs by edition, then packs the visible controller options of the
    // parameter page's two columns from the top.
    void InitPageShowOrHideOption(QObject* sender = nullptr);

private:
    // the groups of DependSystemIniToUpdateUIorOption, in their order
    void DebugAndRunControls(const __SYSTEM_INI& s);
    void IdentityControls(const __SYSTEM_INI& s);
    void BurnInAndTesterControls(const __SYSTEM_INI& s);
    void OneButtonBurnInResult(const __SYSTEM_INI& s);
    void WritePerformanceControls(const __SYSTEM_INI& s);
    void ParameterOptionBoxes(const __SYSTEM_INI& s);
    void HalcyonEditionBoxes(const __SYSTEM_INI& s);
    void DriveFeatureBoxes(const __SYSTEM_INI& s);
    void NetworkControls(const __SYSTEM_INI& s);
    void SystemBlockAndGradeBoxes(const __SYSTEM_INI& s);
    void ConfigurationFromPath(const __SYSTEM_INI& s);
    void FeatureBoxes(const __SYSTEM_INI& s);

    TMainForm& form_;
};
