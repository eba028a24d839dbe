#pragma once
// "Thermal Throttling Threshold Set": the three thermal-throttling thresholds
// and their deltas, keys MT1..MT3 and MT1Delta..MT3Delta of section [CID].
// The parameter page fills the threshold lists and moves the values between
// the record and these controls; the dialog's Save writes them to the record
// and the file, any other close puts the controls back as they were shown.
#include <QDialog>
#include <QString>
#include <array>

class TFM_ThermalThrottlingSet : public QDialog {
    Q_OBJECT
public:
    explicit TFM_ThermalThrottlingSet(QWidget* parent = nullptr);

    // What showing the dialog does: centred over the main window, the
    // controls remembered, the pending flag set.
    void FormShow();
    // Stores the six values into the record and writes them to the current
    // configuration file; closes when everything was written.
    bool SaveClick();
    // A close without Save: the remembered controls come back.
    void FormClose();

    // The page's list initialisation: items "%d C" from 50 up to each top
    // (115, 120 and 130 in every edition that fills them).
    void FillThresholdLists(int mt1Top = 115, int mt2Top = 120, int mt3Top = 130);
    // The page's record-to-page and page-to-record steps for these controls.
    void ShowRecordValues();
    void StoreValuesToRecord() const;

    bool Pending() const { return pending_; }

    static int Execute(TFM_ThermalThrottlingSet* dialog);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    struct Snapshot {
        std::array<int, 3> index{};
        std::array<QString, 3> delta;
    };
    Snapshot snapshot_;
    bool pending_ = false;
};

// Created by the main window's constructor, freed by its close handler.
extern TFM_ThermalThrottlingSet* FM_ThermalThrottlingSet;
