#pragma once
// "Manual Driving": the flash interface's electrical settings set by hand,
// 19 keys of section [TESTPROCEDURE]; the record takes them on Save.
#include <QDialog>
#include <QString>

class QComboBox;

class TFM_ManualDriving : public QDialog {
    Q_OBJECT
public:
    explicit TFM_ManualDriving(QWidget* parent = nullptr);

    void OptionInit();
    // What showing the dialog does: the path of the configuration chosen now
    // and its keys read into the controls (the record is not touched).
    void FormShow();
    void ShowOptionValueFromIniFile(const QString& path);
    // Writes and closes; stays open when a write was refused.
    bool Button_SaveManualDrivingClick();
    bool WriteOptionToIniFile(const QString& path);
    void Button_CancelClick();

    // The grid cell of a row ("ControlIODriving", "DataDriving",
    // "ControllerODT", "SchmittWindow") and channel 0..3, found by name.
    QComboBox* Cell(const char* stem, int channel) const;
    const QString& IniFilePath() const { return iniFilePath_; }

    static int Execute(TFM_ManualDriving* dialog);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString iniFilePath_;
};

extern TFM_ManualDriving* FM_ManualDriving;
