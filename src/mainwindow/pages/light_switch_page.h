#pragma once
// The "LightSwitch(CID)" page of the main window: the option list of the
// current configuration's light-switch table, its version, the edit gate and
// the two save buttons. The list is the only copy of the table in memory.
#include <QObject>
#include <QString>
#include <functional>

#include "config/light_switch_file.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class LightSwitchPage : public QObject {
    Q_OBJECT
public:
    // Builds the page's controls into the sheet (the tab sheet TS_LightSwitch).
    explicit LightSwitchPage(QWidget* sheet);
    ~LightSwitchPage() override;

    QLabel* Label_LightSwitchVer;
    QLineEdit* Edit_LightSwitchVer;
    QTreeWidget* ListView_LightSwitch;
    QPushButton* Button_LightSwitchEditConfig;
    QPushButton* Button_LightSwitchSaveConfigAs;
    QPushButton* Button_LightSwitchSave;

    // What the page asks of the main window.
    std::function<bool()> EditGate;           // the password check; unset refuses
    std::function<QString()> ConfigName;      // the text of CMB_ConfigList
    std::function<void()> SaveANewIniFile;    // save the configuration under a new name
    std::function<LightSwitchConfigLink()> ConfigLink;  // unset: LightSwitchLinkToConfig()

    // False when the file is missing, of another version or has a line that
    // did not parse (its message shown); the list shows what was read.
    bool LoadLightSwitchCsv();
    void SaveANewLightSwitchCSVFile();
    void LightSwitchPageEnableOrNot(bool enable);
    // The tab became active: save buttons off, the file reloaded.
    void PageActivated();
    void Button_LightSwitchEditConfigClick();
    void Button_LightSwitchSaveClick();
    void Button_LightSwitchSaveConfigAsClick();
    void ListView_LightSwitchDblClick();
    void EditLightSwitchItem();
    // Writes the option table image from the list (run start).
    int UpdateLightSwitchBinary();

    // The list as a table, and the list filled from a table.
    LightSwitchTable Table() const;
    void SetTable(const LightSwitchTable& table);
    LightSwitchRow Row(const QTreeWidgetItem* item) const;
    void SetRow(QTreeWidgetItem* item, const LightSwitchRow& row);

private:
    QString CurrentConfigName() const;
    LightSwitchConfigLink Link() const;
};

// The main window's page (the first one built), for the run start's image
// update; null while there is none.
extern LightSwitchPage* MainLightSwitchPage;
