#pragma once
// "RDT Setting": the burn-in options of the current configuration, section
// [RDT] of Config\<name>.ini and the burn-in block of the configuration record.
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;

// Which optional rows the dialog shows; fixed at creation from the station
// settings ([OPTION] of System.ini).
struct RdtOptionalRows {
    bool wdBist = false;              // ShowWDBIST
    bool disableThermal = false;      // ShowRDTDisableThermalThrottle
    bool bypassReadLoop = false;      // ShowRdtTestMode
    bool tProg = false;               // ShowTProg
    bool debug = false;               // ShowRDTDebugSetting
    bool retry = false;               // ShowRdtRetryEnable
    bool testModeB4 = false;          // ShowRdtTestModeB4
    bool nandDelay = false;           // ShowRdtNandDelayMin
    bool eraseDisturbance = false;    // ShowRDTEraseDisturbance

    static RdtOptionalRows FromStationSettings();
};

// Where the optional rows land. Tops are within the " Test Option " group.
struct RdtLayout {
    static constexpr int kRowsTop = 172;
    static constexpr int kFrameHeight = 38;  // title bar and borders of the outer height

    int wdBistTop = kRowsTop;
    int disableThermalTop = kRowsTop;
    int bypassReadLoopTop = kRowsTop;
    int tProgTop = kRowsTop;
    int debugTop = kRowsTop;
    int retryTop = kRowsTop;
    int testModeB4Top = kRowsTop;
    int nandDelayTop = kRowsTop;
    int leftEnd = kRowsTop;
    int rightEnd = kRowsTop;
    int saveTop = 0;
    int groupHeight = 0;
    int formHeight = 0;  // outer height; the client area is formHeight - kFrameHeight
};

RdtLayout ComputeRdtLayout(const RdtOptionalRows& rows);

class TFM_RDTSetting : public QDialog {
    Q_OBJECT
public:
    // Rows from the station settings as they are now.
    explicit TFM_RDTSetting(QWidget* parent = nullptr);
    TFM_RDTSetting(const RdtOptionalRows& rows, QWidget* parent = nullptr);

    void OptionInit();
    // What showing the dialog does: the path of the configuration chosen now,
    // its [RDT] keys read, the erase-disturbance rule applied.
    void FormShow();
    void ShowRDTSettingFromIniFile(const QString& path);
    // Validates and writes; closes the dialog when everything was written.
    bool Button_SaveRDTSettingClick();
    bool WriteOptionToIniFile(const QString& path);
    void Button_RDTCancelClick();
    void CheckBox_RDTProgramClick();
    void CheckBox_RDTEraseClick();

    const QString& IniFilePath() const { return iniFilePath_; }
    const RdtLayout& Layout() const { return layout_; }
    const RdtOptionalRows& Rows() const { return rows_; }

    // Shows the dialog modally for the current configuration.
    static int Execute(TFM_RDTSetting* dialog);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    void PlaceOptionalRows();
    int ReadWriteSeqIndex() const;
    void SetReadWriteSeqIndex(int index);
    template <class T>
    T* Ctl(const char* name) const;

    RdtOptionalRows rows_;
    RdtLayout layout_;
    QString iniFilePath_;
};

// The program's one burn-in settings dialog (created at start-up).
extern TFM_RDTSetting* FM_RDTSetting;
