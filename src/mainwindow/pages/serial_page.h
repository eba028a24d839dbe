#pragma once
// Reactions of the serial-number controls of the parameter page and the
// serial-number operations of the run that read the page.
#include <QString>

class QObject;
class TMainForm;

// The three length labels show length; the operator types at most length
// characters into the begin, end and mask edits (text that is already longer,
// or set by the program, is not cut: the refresh from the mask shortens it).
void ResetSNRelatedEdit(TMainForm& form, int length);
// ComboBox_SNLength's change: applies the chosen length to the record, the
// labels, the first item of CMB_UpdateSN and the mask (the chosen rule stays).
void ComboBox_SNLengthChange(TMainForm& form, QObject* sender = nullptr);
// Regenerates the begin and end serial numbers on the page from the mask and
// the record's date settings.
void UpdateSNByMask(TMainForm& form);
void CheckBox_AutoDateMaskClick(TMainForm& form);
void Edit_HexCharChange(TMainForm& form);
void EDT_SNEndExit(TMainForm& form);

// The run start's range check of the page's begin and end serial numbers:
// 1 when usable; 0 after the warning "SN Overflow!...".
// The serial-number length refusal of the page's begin, end and mask texts
// against the chosen length (empty when they fit).
QString SerialLengthRefusal(TMainForm& form);
// The run start's serial check: the texts must fit the length, and the end
// must not lie below the begin; false after the warning.
int CheckSNOverFlow(TMainForm& form);

// The serial number of the port portIndex (0..11) by the record's SNRULE:
// reads EDT_SNStart, EDT_SNMask and the port's label LB_Device<n>; rule 0
// with ProgramISP or ProgramRDT writes the next number back into EDT_SNStart.
// False for a rule outside 0..3 (serial untouched).
bool AssignPortSerial(TMainForm& form, int portIndex, QString& serial);
