#pragma once
// The configuration list, Save, Save As and "Load Config From" on the main
// window: the reactions of CMB_ConfigList, BTN_ConfigSave, BTN_ConfigSaveAs,
// CheckBox_LoadConfigFrom and Button_LoadConfigFile.
#include <QObject>
#include <QString>
#include <functional>

class QAbstractButton;
class QComboBox;
class QLineEdit;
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

// The configuration list and its buttons on the main window. The page owns
// these controls (bound once when the window is built) and their reactions.
class ConfigListPage : public QObject {
public:
    explicit ConfigListPage(TMainForm& form);

    // LoadConfigList on the window's list.
    bool LoadConfigList();
    // The operator chose a configuration in CMB_ConfigList.
    void CMB_ConfigListChange();
    // Save: page to record, the check before a save, Config\<list text>.ini,
    // reload, page locked.
    void BTN_ConfigSaveClick();
    // Save As (with the light-switch table when that page is in use).
    void BTN_ConfigSaveAsClick();
    // The dialog and the save under the chosen name; true when a file was saved.
    bool SaveANewIniFile();
    // The box's state: the list or the outside file, kept in System.ini.
    void CheckBox_LoadConfigFromClick();
    // "...": chooses the outside file, copies it into Config and makes it current.
    void Button_LoadConfigFileClick();

    // The configuration the list shows (the run saves its serial counter there).
    QString ChosenName() const;

private:
    // Shows the current configuration in the list again without loading anything.
    void ShowCurrentInList();

    TMainForm& form_;
    QComboBox* list_ = nullptr;              // CMB_ConfigList
    QAbstractButton* save_ = nullptr;        // BTN_ConfigSave
    QAbstractButton* saveAs_ = nullptr;      // BTN_ConfigSaveAs
    QAbstractButton* loadFrom_ = nullptr;    // CheckBox_LoadConfigFrom
    QAbstractButton* loadFile_ = nullptr;    // Button_LoadConfigFile
    QLineEdit* configPath_ = nullptr;        // Edit_ConfigPath
};
