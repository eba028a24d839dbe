/*
 * Ties the configuration list and its save, save-as and load-from controls to the ini files.
 * Loading goes from a chosen name to a path, then LoadConfigIni, then a refresh of the parameter
 * page. Saving first reads that page into the configuration, writes the file, then rebuilds the
 * list and refreshes the page from it. A shared set of hooks connects the light-switch table and
 * can replace the file dialogs.
 */
#include "mainwindow/pages/config_list_page.h"

#include <QAbstractButton>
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

// One set for the whole program, not one per page; ConfigListHooks returns a reference, so callers
// change it in place.
ConfigListWindowHooks g_hooks;

// Returns an empty string on cancel, which the caller takes as "do nothing". The default suffix
// turns a typed "lineA" into "lineA.ini".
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

template <class T>
void Bind(const TMainForm& form, T*& widget, form::ControlName name) {
    // The cast gives null for a control of another type too, so each connect in the constructor
    // tests its pointer first.
    widget = qobject_cast<T*>(form.Control(name.Latin1()));  // a name the window lacks is reported
}

}  // namespace

ConfigListWindowHooks& ConfigListHooks() { return g_hooks; }
void ResetConfigListHooks() { g_hooks = ConfigListWindowHooks{}; }

ConfigListPage::ConfigListPage(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("ConfigListPage"));
    Bind(form, list_, "CMB_ConfigList");
    Bind(form, save_, "BTN_ConfigSave");
    Bind(form, saveAs_, "BTN_ConfigSaveAs");
    Bind(form, loadFrom_, "CheckBox_LoadConfigFrom");
    Bind(form, loadFile_, "Button_LoadConfigFile");
    Bind(form, configPath_, "Edit_ConfigPath");
    // activated comes only from a user's choice, so setCurrentIndex in the refills does not start
    // a reload.
    if (list_) connect(list_, &QComboBox::activated, this, [this] { CMB_ConfigListChange(); });
    if (save_) connect(save_, &QAbstractButton::clicked, this, [this] { BTN_ConfigSaveClick(); });
    if (saveAs_) connect(saveAs_, &QAbstractButton::clicked, this, [this] { BTN_ConfigSaveAsClick(); });
    if (loadFrom_) connect(loadFrom_, &QAbstractButton::toggled, this, [this] { CheckBox_LoadConfigFromClick(); });
    if (loadFile_) connect(loadFile_, &QAbstractButton::clicked, this, [this] { Button_LoadConfigFileClick(); });
}

// The :: is needed because the member of the same name hides the free function.
bool ConfigListPage::LoadConfigList() { return ::LoadConfigList(list_); }

QString ConfigListPage::ChosenName() const { return page::Text(list_); }

// Refills the box without loading an ini, unlike LoadConfigList, so the configuration in memory
// stays untouched.
void ConfigListPage::ShowCurrentInList() {
    if (!list_) return;
    const ConfigListSelection s = SelectConfigFromList();
    const QSignalBlocker quiet(list_);
    list_->clear();
    list_->addItems(s.names);
    list_->setCurrentIndex(s.selected);
}

void ConfigListPage::CMB_ConfigListChange() {
    const QString name = page::Text(list_);
    const QString path = ConfigFilePath(name);
    if (path.isEmpty() || !plat::FileExists(path)) {
        ShowError(kConfigFileNotFound);
        ShowCurrentInList();  // list and page keep showing the configuration loaded before
        return;
    }
    // Emptied before the new ini is read, so that nothing of the previous configuration's
    // procedure remains.
    TestProcedure.clear();
    WriteIniNameToSystemIni(path);
    if (LoadConfigIni(path)) form_.Parameter().UpdateParameterPageUI(list_);
    form_.Gate->ParameterItemEnableOrNot(nullptr, false);
    if (SystemIni.UseLightSwitchPage) {
        // For the name "LineA" this is Config\LineA_LightSwitch.csv. If it is missing, the error
        // is shown but the ini loaded above stays in force.
        const QString csv = ProgramPath(QStringLiteral("Config\\") + name + QStringLiteral("_LightSwitch.csv"));
        if (!plat::FileExists(csv)) {
            ShowError(kLightSwitchFileNotFound);
            return;
        }
        if (g_hooks.loadLightSwitchCsv) g_hooks.loadLightSwitchCsv(csv);
    }
}

void ConfigListPage::BTN_ConfigSaveClick() {
    // The page is read first so that the check sees the values just entered. A failed check leaves
    // the file unwritten, though the configuration already holds those values.
    form_.Parameter().ReadParameterPageToConfig();
    if (!form_.Parameter().CheckParameterBeforeSave()) return;
    const QString path = ConfigFilePath(page::Text(list_));
    if (path.isEmpty()) {
        ShowError(kConfigFileNotFound);
        return;
    }
    SaveConfigIniFile(path);
    LoadConfigList();
    form_.Parameter().UpdateParameterPageUI(save_);
    form_.Gate->ParameterItemEnableOrNot(nullptr, false);
}

void ConfigListPage::BTN_ConfigSaveAsClick() {
    if (SystemIni.UseLightSwitchPage) {
        // The path is built from the list's text before SaveANewIniFile refills the list and may
        // change the selection.
        const QString csv = ProgramPath(QStringLiteral("Config\\") + page::Text(list_) + QStringLiteral("_LightSwitch.csv"));
        if (g_hooks.loadLightSwitchCsv) g_hooks.loadLightSwitchCsv(csv);
        SaveANewIniFile();
        if (g_hooks.saveNewLightSwitchCsv) g_hooks.saveNewLightSwitchCsv();
        return;
    }
    SaveANewIniFile();
}

bool ConfigListPage::SaveANewIniFile() {
    const QString folder = ProgramFolderPath + QStringLiteral("Config");
    const QString chosen =
        g_hooks.chooseSaveAsFile ? g_hooks.chooseSaveAsFile(&form_, folder) : DefaultSaveAs(&form_, folder);
    // A cancelled choice returns before the page is read, so configuration, file and list all stay
    // as they were.
    if (chosen.isEmpty()) return false;
    form_.Parameter().ReadParameterPageToConfig();
    const QString path = ConfigSaveAsPath(chosen);
    if (path.isEmpty()) return false;
    SaveConfigIniFile(path);
    WriteIniNameToSystemIni(path);
    LoadConfigList();
    form_.Parameter().UpdateParameterPageUI(saveAs_);
    form_.Gate->ParameterItemEnableOrNot(nullptr, false);
    return true;
}

// The list and the outside file exclude each other: ticking the box disables the list, clearing it
// disables the load button.
void ConfigListPage::CheckBox_LoadConfigFromClick() {
    const bool on = page::IsChecked(loadFrom_);
    // The outside file is chosen only while the edit gate is open.
    page::SetEnabled(loadFile_, on && form_.Gate->IsOpen());
    page::SetEnabled(list_, !on);
    ChangeIsLoadConfigFrom(on);
}

void ConfigListPage::Button_LoadConfigFileClick() {
    // Tested again here because the gate may have closed since the checkbox enabled the button.
    if (!form_.Gate->IsOpen()) return;
    const QString chosen = g_hooks.chooseConfigToLoad ? g_hooks.chooseConfigToLoad(&form_) : DefaultOpen(&form_);
    if (chosen.isEmpty()) return;
    if (configPath_) configPath_->setText(chosen);
    // Has to come before CopyConfigFromPath, which takes no argument and so depends on the path
    // being remembered already.
    RememberLoadConfigFrom(chosen, page::IsChecked(loadFrom_));
    if (!CopyConfigFromPath()) return;
    LoadConfigList();
    form_.Parameter().UpdateParameterPageUI(loadFile_);
}

// The list may be null: the selected ini is then loaded without filling a box. False means no
// entry was selected, and in that case no ini is loaded.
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
