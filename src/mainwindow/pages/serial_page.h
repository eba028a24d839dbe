#pragma once
// The serial-number controls of the parameter page: their reactions and the
// serial-number operations of the run that read the page. The page owns its
// controls (bound once when the window is built); the rest of the window and
// the run reach the serial numbers through it.
#include <QObject>
#include <QString>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;
class TMainForm;

class SerialPage : public QObject {
public:
    // Binds the page's serial-number controls and their reactions.
    explicit SerialPage(TMainForm& form);

    // The three length labels show length; the operator types at most length
    // characters into the begin, end and mask edits (text that is already longer,
    // or set by the program, is not cut: the refresh from the mask shortens it).
    void ResetSNRelatedEdit(int length);
    // ComboBox_SNLength's change: applies the chosen length to the record, the
    // labels, the first item of CMB_UpdateSN and the mask (the chosen rule stays).
    void ComboBox_SNLengthChange(QObject* sender = nullptr);
    // Regenerates the begin and end serial numbers on the page from the mask and
    // the record's date settings.
    void UpdateSNByMask();
    void CheckBox_AutoDateMaskClick();
    void Edit_HexCharChange();
    void EDT_SNEndExit();

    // The serial-number length refusal of the page's begin, end and mask texts
    // against the chosen length (empty when they fit).
    QString SerialLengthRefusal() const;
    // The run start's serial check: the texts must fit the length, and the end
    // must not lie below the begin; 1 when usable, 0 after the warning.
    int CheckSNOverFlow();

    // The serial number of the port portIndex (0..11) by the record's SNRULE:
    // reads the begin serial, the mask and the port's label LB_Device<n>; rule 0
    // with ProgramISP or ProgramRDT writes the next number back into the begin.
    // False for a rule outside 0..3 (serial untouched).
    bool AssignPortSerial(int portIndex, QString& serial);

    // ---- what the run's port build reads and advances
    QString BeginText() const;  // EDT_SNStart: the next serial number
    void SetBeginText(const QString& text);
    QString MaskText() const;
    QString EndText() const;  // EDT_SNEnd

private:
    TMainForm& form_;
    QComboBox* lengths_ = nullptr;  // ComboBox_SNLength
    QComboBox* rules_ = nullptr;    // CMB_UpdateSN
    QLineEdit* begin_ = nullptr;    // EDT_SNStart
    QLineEdit* end_ = nullptr;      // EDT_SNEnd
    QLineEdit* mask_ = nullptr;     // EDT_SNMask
    QLabel* beginLength_ = nullptr; // Label_BeginSNLen
    QLabel* endLength_ = nullptr;   // Label_EndSNLen
    QLabel* maskLength_ = nullptr;  // Label_SNMaskLen
    QAbstractButton* autoDateMask_ = nullptr;  // CheckBox_AutoDateMask
    QLineEdit* hexChar_ = nullptr;             // Edit_HexChar
    // the automatic date mask's fields (enabled with its box)
    QWidget* dateFields_[6] = {};
};
