#pragma once
// The device-information dialog (one port's identity, ISP version, bad-block counts,
// flash identifiers per CE and the card mode) and the dialog that lists the flash
// identifiers of every CE of each channel.
#include "info/vendor_page_decoders.h"

#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QV5520RN;

class TFM_DisplayAllFlashID : public QDialog {
    Q_OBJECT
public:
    explicit TFM_DisplayAllFlashID(QWidget* parent = nullptr);
    QPlainTextEdit* ChannelMemo(int channel) const { return memos_[size_t(channel)]; }
    void Button_CloseClick();

private:
    std::array<QPlainTextEdit*, info::kMapChannels> memos_{};
};

class TFM_DeviceInfomation : public QDialog {
    Q_OBJECT
public:
    explicit TFM_DeviceInfomation(QWidget* parent = nullptr);

    void SetDeviceInfoPort(int port) { port_ = port; }
    int DeviceInfoPort() const { return port_; }
    // The controller object of a port (the window sets it to its station's port map).
    std::function<QV5520RN*(int port)> PortDevice;
    // Shows the all-identifiers dialog (modal by default).
    std::function<void(TFM_DisplayAllFlashID&)> ShowAllFlashIds;

    void FormShow();
    void ComboBox_CEChange();
    void Button_DisplayAllFlashIDClick();
    void Button_GetCardModeClick();
    void CardModeParsing(const uint8_t* driveInfo);

    QLineEdit* GridEdit(int channel, int byte) const { return grid_[size_t(channel)][size_t(byte)]; }
    TFM_DisplayAllFlashID& AllFlashIdForm() { return *allIds_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillGrid(int ce);

    int port_ = 0;
    std::array<std::array<QLineEdit*, 6>, info::kMapChannels> grid_{};
    info::FlashIdTable table_{};
    TFM_DisplayAllFlashID* allIds_ = nullptr;
};

// Created once at program start; null before.
extern TFM_DeviceInfomation* FM_DeviceInfomation;
extern TFM_DisplayAllFlashID* FM_DisplayAllFlashID;
void CreateDeviceInfoDialogs(QWidget* parent);
void FreeDeviceInfoDialogs();
