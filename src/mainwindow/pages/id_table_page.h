#pragma once
// The ID-table page TS_IDTable: one port's identify data, logs and vendor pages as
// rows of ListView_IDTable or as a hex dump in MM_Rawdata, the flash-map panel over
// the main window, page saving, and the hidden MP-information view (Shift+Ctrl+M).
#include "info/info_rows.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QPlainTextEdit;
class QTreeWidget;
class QV5520RN;
class TMainForm;

class IdTablePage : public QObject {
    Q_OBJECT
public:
    // Values of IdTableView: the page last read successfully.
    enum View : int {
        kNoView = -1,
        kIdentifyControllerView = 1,
        kSmartView = 3,
        kC6PageView = 4,
        kIdentifyNamespaceView = 5,
        kEraseCountView = 6,
        kMpInfoView = 7,
    };

    explicit IdTablePage(TMainForm& form);

    int IdTableView = kNoView;

    // The controller object of a port (the port table's attached object by default).
    std::function<QV5520RN*(int port)> PortDevice;
    // The save dialog: proposed name and default extension in, chosen path out (empty: cancelled).
    std::function<QString(const QString& proposed, const QString& defaultSuffix)> AskSavePath;
    // Opens the device-information dialog for a port.
    std::function<void(int port)> OpenDeviceInformation;

    // ---- handlers of the page's controls
    void SpeedButton_IdentifyControllerClick();
    void SpeedButton_IdentifyNamespaceClick();
    void SpeedButton_GetSmartClick();
    void SpeedButton_GetC6PageClick();
    void SpeedButton_GetEraseCntClick();
    void Button_GetMPInfoClick();
    void CB_RawdataClick();
    void SpeedButton_FlashMapClick();
    void BTN_FlashMapCloseClick();
    void SetFlashMapShown(bool shown);
    void PageCheckBoxClick(QObject* sender);  // the five page check boxes
    void RadioButton_BinFileClick();
    void RadioButton_TextFileClick();
    void Button_SaveFileClick();
    void Button_DeviceInformationClick();
    // Shift+Ctrl+M: the MP-information button becomes visible (and stays so).
    void ShowMpInfoButton();

    // Fills the port list with every port that has a drive and resets the save choice.
    void ShowIDTableInit();
    // Writes the list rows as text; false when the file cannot be written.
    bool SaveListViewString(const QString& path) const;
    // The rows and the dump as shown.
    InfoRows ListRows() const;
    QStringList DumpLines() const;

private:
    // Frame steps 1 to 3: the chosen port's controller object; null (with the message when
    // a port is chosen but has no drive) when there is none.
    QV5520RN* ChosenDevice(bool* portChosen = nullptr);
    void Show(int view, const InfoRows& rows, const uint8_t* dump, size_t dumpBytes);
    bool ReadPage(QV5520RN& device, int view, std::vector<uint8_t>& page);
    int SelectedPort() const;

    TMainForm& form_;
    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    bool shown_ = false;  // the last view handler showed its page
};
