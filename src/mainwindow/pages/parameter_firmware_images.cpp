// The parameter page's firmware images: the export of the Linux-tool files,
// the automatic flash choice and the flash part list as the flash database
// search fills it.
#include <QAbstractButton>
#include <QComboBox>

#include "mainwindow/pages/page_access.h"
#include "config/system_ini.h"
#include "mainwindow/pages/light_switch_page.h"
#include "hardware/msg_box.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/run_panel.h"
#include "production/linux_tool_export.h"
#include "production/mp_info_template_steps.h"
#include "production/port_flash_select.h"
#include "config/flash_database.h"
#include "production/port_map.h"

void ParameterPage::Button_GenLinuxFileClick(QObject*) {
    CMB_FlashListChange();
    LinuxExportRequest request;
    request.load.partName = page::Text(Ctl("CMB_FlashList"));
    request.load.downloadEfuseKey = Checked("CB_DownloadEfuseKey");
    request.load.regenerateOptionTable = [this] {
        if (!form_.LightSwitch) return true;
        if (!form_.LightSwitch->LoadLightSwitchCsv()) return false;
        form_.LightSwitch->UpdateLightSwitchBinary();
        return true;
    };
    request.templateSteps = TemplateSteps();
    // Into the run controller's loaded images, as the run start's export does.
    if (form_.Run && SaveFileForLinuxBin(request, form_.Run->Controller().FirmwareImages()))
        ShowInformation(QStringLiteral("Gen Linux Bin Success!"));
}

MpInfoTemplateSteps ParameterPage::TemplateSteps() {
    // The template takes the window's texts as they stand at the export.
    return MakeMpInfoTemplateSteps([this] {
        MpInfoTemplateInputs in;
        in.fwRevisionText = page::Text(Ctl("Edit_FWRevision"));
        const form::ControlName ids[] = {"Edit_PciVID", "Edit_PciDID", "Edit_PciSSVID", "Edit_PciSSID", "Edit_NVMeVID",
                             "Edit_NVMeSSVID"};
        for (int i = 0; i < 6; ++i) in.identifierTexts[i] = page::Text(Ctl(ids[i]));
        in.msidText = page::Text(Ctl("EDT_MsidSet"));
        in.magTableChosen = !Ctl("CB_MagTableFile")->isHidden() && Checked("CB_MagTableFile") &&
                            !page::Text(Ctl("EDT_MagTableFile")).isEmpty();
        in.libraryVersionText = LibraryVersionText;
        in.toolVersionText = ToolVersionText;
        return in;
    });
}

void ParameterPage::BTN_AutoSelectFlashClick(QObject*) {
    // With AutoFlash the first answering port of the found ports; without it
    // the port chosen on the window (CurrentPortMask).
    const StationPorts& station = form_.Run->Station();
    AutoSelectFlashOnPorts(SystemIni.AutoFlash != 0, station.CurrentPortMask.load(), form_.FlashList(),
                           station.FoundPortMask.load());
}

namespace {

class FlashPartComboList : public FlashPartList {
public:
    explicit FlashPartComboList(QComboBox* list) : list_(list) {}
    void Clear() override {
        if (!list_) return;
        list_->clear();
        list_->setCurrentIndex(-1);
    }
    void Add(const QString& partName) override {
        if (list_) list_->addItem(partName);
    }
    void DropDown() override {
        if (list_ && list_->isVisible()) list_->showPopup();
    }

private:
    QComboBox* list_;
};

}  // namespace

std::unique_ptr<FlashPartList> ParameterPage::MakeFlashPartList() {
    return std::make_unique<FlashPartComboList>(Ctl<QComboBox>("CMB_FlashList"));
}
