#pragma once
// The twelve port panels of the main window: per port a panel on the "Multi Device"
// page (progress gauge, identity label, status label, firmware mode label, format
// icon), a toggle button with a check box and an information button in the port
// strip below the pages, and the customer production page's eight port panels.
// Controls are created in loops and named by stem plus number (stem + p+1; the
// customer page's stem + p); their "Tag" property holds the port number p.
#include "production/port_map.h"

#include <QObject>
#include <QPixmap>
#include <cstdint>
#include <functional>

class TMainForm;
class QLabel;
class QWidget;

class PortPanels : public QObject, public PortMapView {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 46;
    // The customer production page shows ports 0-7 only.
    static constexpr int kCustomerPagePorts = 8;

    // Builds the controls into the window (TS_MultiDevice, PL_FormBase, TS_KestraQOR).
    explicit PortPanels(TMainForm& form);

    // What the panels ask of the window; unset hooks do nothing.
    std::function<void(int port)> OpenReportStatus;  // right click on a port with a device
    std::function<void(int port)> OpenHandyRig;      // TSB_DeviceInformation
    std::function<void(int port)> OpenDeviceInformation;

    // BuildPortMap with this window as its view, then SetPortButtonGroup and RefreshPortPanels.
    int BuildPortMapAndRefresh();
    void ShowTesterType(const QString& text) override;  // LB_Status_TesterType
    void ResetPortPanels();
    void SetPortButtonGroup();
    void RefreshPortPanels();
    void ResetPortButtons();
    void EnablePortPanel();
    void HideQORDeviceControls();
    void JumpDeviceInformationDialog(int port);

    // The panels' own controls that the rest of the window reaches.
    QWidget* DeviceStrip() const { return strip_; }    // PL_Device, the port strip below the pages
    QWidget* TesterPanel() const { return tester_; }   // PL_Tester on the Multi Device page

    void SBT_Device1Click(QObject* sender);
    void CB_Device1MouseUp(QObject* sender);
    void PL_Device1MouseDown(QObject* sender, Qt::MouseButton button);

    // The port caption number: p+1 on a 12-slot tester, else p.
    static int CaptionNumber(int port);
    // The strip button's drive summary (model, disk number, capacity).
    static QString DriveSummary(const char* model, int number, uint64_t bytes);
    // The capacity as the summary shows it (decimal gigabytes, truncated).
    static QString CapacityText(uint64_t bytes);
    const QPixmap& PortPicture() const { return image1_; }
    const QPixmap& EmptyPortPicture() const { return image2_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMainPage();
    void BuildStrip();
    void BuildCustomerPage();
    void SelectByOperator(QObject* sender, bool pressed);
    bool OnMultiDevicePage() const;
    QWidget* PortCtl(const char* stem, int port) const;   // stem + (port + 1)
    QWidget* QorCtl(const char* stem, int port) const;    // stem + port

    TMainForm& form_;
    QWidget* strip_ = nullptr;
    QWidget* tester_ = nullptr;
    QLabel* testerType_ = nullptr;  // LB_Status_TesterType on the status bar
    QPixmap image1_;
    QPixmap image2_;
};
