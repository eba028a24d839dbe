#pragma once
// "VDT Setting": the voltage-detect levels of the drive's flash supplies, five
// keys of section [CID] of Config\<name>.ini; the record takes them on Save.
#include <QDialog>
#include <QString>

class TFM_VDTSetting : public QDialog {
    Q_OBJECT
public:
    explicit TFM_VDTSetting(QWidget* parent = nullptr);

    void OptionInit();
    // What showing the dialog does: the path of the configuration chosen now
    // and its five keys read into the controls.
    void FormShow();
    void ShowVDTSettingFromIniFile(const QString& path);
    void CheckBox_EnableVDT27Click();
    void CheckBox_EnableVDT12Click();
    // Writes and closes; stays open when a write was refused.
    bool Button_VDTSaveClick();
    bool WriteOptionToIniFile(const QString& path);
    void Button_CancelClick();

    const QString& IniFilePath() const { return iniFilePath_; }

    static int Execute(TFM_VDTSetting* dialog);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString iniFilePath_;
};

extern TFM_VDTSetting* FM_VDTSetting;
