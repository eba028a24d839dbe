#include "mainwindow/pages/config_list_page.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalBlocker>

#include "config/config_list.h"
#include "mainwindow/pages/edit_gate.h"
#include "mainwindow/pages/page_access.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"
#include "platform/files.h"

namespace {

ConfigListWindowHooks g_hooks;

QString DefaultSaveAs(QWidget* owner, const QString& initialFolder) {
    QFileDialog d(owner, QString(), plat::NativePath(initialFolder), QStringLiteral("ini (*.ini)"));
    d.setObjectName(QStringLiteral("SD_SaveBinFile"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix(QStringLiteral("ini"));
    d.selectFile(QString());
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
}

QString DefaultOpen(QWidget* owner) {
    QFileDialog d(owner, QString(), QStringLiteral("."), QStringLiteral("ini (*.ini);;*.* (*.*)"));
    d.setObjectName(QStringLiteral("LoadConfigOpenDialog"));
    d.setFileMode(QFileDialog::ExistingFile);
    d.setDefaultSuffix(QStringLiteral("ini"));
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
}

QComboBox* List(TMainForm& form) { return form.Ctl<QComboBox>("CMB_ConfigList"); }

// Shows the current configuration in the list again without loading anything.
void ShowCurrentInList(TMainForm& form) {
    QComboBox* list = List(form);
    if (!list) return;
    const ConfigListSelection s = SelectConfigFromList();
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(s.names);
    list->setCurrentIndex(s.selected);
}

}  // namespace

ConfigListWindowHooks& ConfigListHooks() { return g_hooks; }
void ResetConfigListHooks() { g_hooks = ConfigListWindowHooks{}; }

bool LoadConfigList(TMainForm& form) { return LoadConfigList(List(form)); }

void CMB_ConfigListChange(TMainForm& form) {
    const QString name = page::Text(List(form));
    const QString path = ConfigFilePath(name);
    if (path.isEmpty() || !plat::FileExists(path)) {
        ShowError(kConfigFileNotFound);
        ShowCurrentInList(form);  // list and page keep showing the configuration loaded before
        return;
    }
    TestProcedure.clear();
    WriteIniNameToSystemIni(path);
    if (LoadConfigIni(path)) form.Parameter().UpdateParameterPageUI(List(form));
    ParameterItemEnableOrNot(form, nullptr, false);
    if (SystemIni.UseLightSwitchPage) {
        const QString csv = ProgramPath(QStringLiteral("Config\\") + name + QStringLiteral("_LightSwitch.csv"));
        if (!plat::FileExists(csv)) {
            ShowError(kLightSwitchFileNotFound);
            return;
        }
        if (g_hooks.loadLightSwitchCsv) g_hooks.loadLightSwitchCsv(csv);
    }
}

void BTN_ConfigSaveClick(TMainForm& form) {
    form.Parameter().ReadParameterPageToConfig();
    if (!form.Parameter().CheckParameterBeforeSave()) return;
    const QString path = ConfigFilePath(page::Text(List(form)));
    if (path.isEmpty()) {
        ShowError(kConfigFileNotFound);
        return;
    }
    SaveConfigIniFile(path);
    LoadConfigList(form);
    form.Parameter().UpdateParameterPageUI(form.Ctl("BTN_ConfigSave"));
    ParameterItemEnableOrNot(form, nullptr, false);
}

void BTN_ConfigSaveAsClick(TMainForm& form) {
    if (SystemIni.UseLightSwitchPage) {
        const QString csv =
            ProgramPath(QStringLiteral("Config\\") + page::Text(List(form)) + QStringLiteral("_LightSwitch.csv"));
        if (g_hooks.loadLightSwitchCsv) g_hooks.loadLightSwitchCsv(csv);
        SaveANewIniFile(form);
        if (g_hooks.saveNewLightSwitchCsv) g_hooks.saveNewLightSwitchCsv();
        return;
    }
    SaveANewIniFile(form);
}

bool SaveANewIniFile(TMainForm& form) {
    const QString folder = ProgramFolderPath + QStringLiteral("Config");
    const QString chosen =
        g_hooks.chooseSaveAsFile ? g_hooks.chooseSaveAsFile(&form, folder) : DefaultSaveAs(&form, folder);
    if (chosen.isEmpty()) return false;
    form.Parameter().ReadParameterPageToConfig();
    const QString path = ConfigSaveAsPath(chosen);
    if (path.isEmpty()) return false;
    SaveConfigIniFile(path);
    WriteIniNameToSystemIni(path);
    LoadConfigList(form);
    form.Parameter().UpdateParameterPageUI(form.Ctl("BTN_ConfigSaveAs"));
    ParameterItemEnableOrNot(form, nullptr, false);
    return true;
}

void CheckBox_LoadConfigFromClick(TMainForm& form) {
    const bool on = page::IsChecked(form.Ctl("CheckBox_LoadConfigFrom"));
    // The outside file is chosen only while the edit gate is open.
    page::SetEnabled(form.Ctl("Button_LoadConfigFile"), on && EditGateOpen(form));
    page::SetEnabled(List(form), !on);
    ChangeIsLoadConfigFrom(on);
}

void Button_LoadConfigFileClick(TMainForm& form) {
    if (!EditGateOpen(form)) return;
    const QString chosen = g_hooks.chooseConfigToLoad ? g_hooks.chooseConfigToLoad(&form) : DefaultOpen(&form);
    if (chosen.isEmpty()) return;
    if (auto* e = form.Ctl<QLineEdit>("Edit_ConfigPath")) e->setText(chosen);
    RememberLoadConfigFrom(chosen, page::IsChecked(form.Ctl("CheckBox_LoadConfigFrom")));
    if (!CopyConfigFromPath()) return;
    LoadConfigList(form);
    form.Parameter().UpdateParameterPageUI(form.Ctl("Button_LoadConfigFile"));
}

bool LoadConfigList(QComboBox* list) {
    const ConfigListSelection s = SelectConfigFromList();
    if (list) {
        const QSignalBlocker quiet(list);
        list->clear();
        list->addItems(s.names);
        list->setCurrentIndex(s.selected);
    }
    if (s.selected < 0) return false;
    LoadConfigIni(ConfigFilePath(s.names[s.selected]));
    return true;
}
