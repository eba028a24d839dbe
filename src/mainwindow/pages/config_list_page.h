#pragma once
// The configuration list, Save, Save As and "Load Config From" on the main
// window: the reactions of CMB_ConfigList, BTN_ConfigSave, BTN_ConfigSaveAs,
// CheckBox_LoadConfigFrom and Button_LoadConfigFile.
#include <QString>
#include <functional>

class QComboBox;
class QWidget;
class TMainForm;

// Choices that need the operator and parts of the window that other modules
// supply. Empty members: the file dialogs of the platform; no light-switch
// table.
struct ConfigListWindowHooks {
    // SD_SaveBinFile: the chosen path, empty when cancelled.
    std::function<QString(QWidget* owner, const QString& initialFolder)> chooseSaveAsFile;
    // LoadConfigOpenDialog: the chosen path, empty when cancelled.
    std::function<QString(QWidget* owner)> chooseConfigToLoad;
    // LoadLightSwitchCsv of Config\<name>_LightSwitch.csv (its path given).
    std::function<void(const QString& csvPath)> loadLightSwitchCsv;
    // SaveANewLightSwitchCSVFile: the list saved under the name CMB_ConfigList shows.
    std::function<void()> saveNewLightSwitchCsv;
};
ConfigListWindowHooks& ConfigListHooks();
void ResetConfigListHooks();

// Rebuilds CMB_ConfigList and loads the current configuration (no change
// reaction of the list runs). False when Config holds no configuration.
// Rebuilds the list, selects the current configuration (no change reaction
// runs) and loads it with LoadConfigIni. An empty Config folder leaves the list
// empty and the record as it is; returns false then, true when a file was
// loaded.
bool LoadConfigList(QComboBox* list);
bool LoadConfigList(TMainForm& form);
// The operator chose a configuration in CMB_ConfigList.
void CMB_ConfigListChange(TMainForm& form);
// Save: page to record, the check before a save, Config\<list text>.ini,
// reload, page locked.
void BTN_ConfigSaveClick(TMainForm& form);
// Save As (with the light-switch table when that page is in use).
void BTN_ConfigSaveAsClick(TMainForm& form);
// The dialog and the save under the chosen name; true when a file was saved.
bool SaveANewIniFile(TMainForm& form);
// The box's state: the list or the outside file, kept in System.ini.
void CheckBox_LoadConfigFromClick(TMainForm& form);
// "...": chooses the outside file, copies it into Config and makes it current.
void Button_LoadConfigFileClick(TMainForm& form);
