// The drop-down lists of the parameter page, filled once when the window is created,
// and the capacity method / disk size / manual capacity controls.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "config/capacity_rules.h"
#include "mainwindow/pages/page_access.h"
#include "config/station_files.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/parameter_page.h"
#include "config/flash_database.h"

using page::Fill;
using page::NumberItems;

namespace {

// The width of 3 pads short numbers, so 50 becomes " 50 Mhz" with a leading space; a search by
// item text has to include it.
QStringList ClockItems(std::initializer_list<int> mhz) {
    QStringList items;
    for (int v : mhz) items << QString::asprintf("%3d Mhz", v);
    return items;
}

}  // namespace

// Runs before any stored value is selected, because page::SelectIndex on an empty list leaves
// nothing selected.
void ParameterPage::ParameterPageInit() {
    SolidStateDiskSettingInit();
    PretestSettingInit();
    CIDSettingInit();
    CopyCompareSettingInit();
    // The buffer starts zeroed, so the field shows an empty text if the read puts nothing into it.
    char section[64] = {};
    ReadFlashDatabaseSection(section, sizeof(section));
    if (auto* e = Ctl<QLineEdit>("Edit_DataBaseVer")) {
        e->setText(QString::fromLatin1(section));
        e->setCursorPosition(0);  // a name longer than the field shows its beginning
    }
}

void ParameterPage::SolidStateDiskSettingInit() {
    // The positions in these lists carry the meaning, since selections are made by index. New
    // entries belong at the end, or existing indexes change their sense.
    Fill(Ctl<QComboBox>("CMB_UpdateSN"),
         {QStringLiteral("20 Bytes"), QStringLiteral("No Increase"), QStringLiteral("Keep SN"), QStringLiteral("Random SN")},
         0);
    // The length is the index plus 4: index 0 stands for 4 and index 16 for 20.
    Fill(Ctl<QComboBox>("ComboBox_SNLength"), NumberItems("%d", 4, 20), 0);
    QStringList methods = {QStringLiteral("Default"), QStringLiteral("IDEMA"), QStringLiteral("Manual"),
                           QStringLiteral("Manual IDEMA")};
    // Appended last, so the first four methods keep their indexes whether or not this one is
    // offered. The positions must agree with the kCapacity constants that UpdateCapacityList
    // compares against.
    if (SystemIni.ShowSLCModeSize) methods << QStringLiteral("SLC Mode");
    Fill(Ctl<QComboBox>("ComboBox_CapacityMethod"), methods, 0);
    // Matches the method Default selected just above, whose size list holds the single entry Auto.
    FillCapacityListAuto();
    const QStringList interleave = {QStringLiteral("Auto"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")};
    Fill(Ctl<QComboBox>("ComboBox_InternalIntv"), interleave, 0);
    Fill(Ctl<QComboBox>("ComboBox_ExternalIntv"), interleave, 0);
    // Starts at index 4, which is 1/64.
    Fill(Ctl<QComboBox>("ComboBox_SpareRatio"),
         {QStringLiteral("1/4"), QStringLiteral("1/8"), QStringLiteral("1/16"), QStringLiteral("1/32"),
          QStringLiteral("1/64"), QStringLiteral("1/96")},
         4);
    // Index 2 preselects the last entry, Gen 3 here and X4 for the lanes below.
    Fill(Ctl<QComboBox>("ComboBox_PCIeSpeed"), {QStringLiteral("Gen 1"), QStringLiteral("Gen 2"), QStringLiteral("Gen 3")}, 2);
    Fill(Ctl<QComboBox>("ComboBox_PCIeLane"), {QStringLiteral("X1"), QStringLiteral("X2"), QStringLiteral("X4")}, 2);
}

void ParameterPage::PretestSettingInit() {
    // Production mode offers one entry only, so index 0 means automatic judging there and "0.
    // Reference Original Bad" otherwise. An index is meaningful only together with the mode.
    if (SystemIni.EnProductionMode)
        Fill(Ctl<QComboBox>("ComboBox_PretestOption"), {QStringLiteral("Auto Judge Pretest Ref. Mode")}, 0);
    else
        Fill(Ctl<QComboBox>("ComboBox_PretestOption"),
             {QStringLiteral("0. Reference Original Bad"), QStringLiteral("1. Don't Reference Original Bad"),
              QStringLiteral("2. Reference Runtime Bad"), QStringLiteral("3. Reference RDT Bad")},
             0);
    // Index 4 preselects M.2.
    Fill(Ctl<QComboBox>("ComboBox_FormFactor"),
         {QStringLiteral("2.5 Inch"), QStringLiteral("EVB"), QStringLiteral("HalfSlim"), QStringLiteral("BGA"),
          QStringLiteral("M.2"), QStringLiteral("CFexpress")},
         4);
    QStringList clocks = {QStringLiteral("Default"),          QStringLiteral("50 Mhz(DDR-100)"),
                          QStringLiteral("100 Mhz(DDR-200)"), QStringLiteral("200 Mhz(DDR-400)"),
                          QStringLiteral("266 Mhz(DDR-533)"), QStringLiteral("325 Mhz(DDR-650)"),
                          QStringLiteral("333 Mhz(DDR-666)"), QStringLiteral("400 Mhz(DDR-800)")};
    // The extra clock needs both settings. It goes to index 8, out of speed order, so that indexes
    // 0 to 7 mean the same clock with and without it. With it the list starts on Default; without
    // it nothing is selected.
    const bool ninth = SystemIni.EmberFirmware && SystemIni.ChannelFW2;
    if (ninth) clocks << QStringLiteral("133 Mhz(DDR-266)");
    Fill(Ctl<QComboBox>("ComboBox_FlashClock"), clocks, ninth ? 0 : -1);
    Fill(Ctl<QComboBox>("ComboBox_ScanBadCount"),
         {QStringLiteral("Disable"), QStringLiteral("0x40"), QStringLiteral("0x80"), QStringLiteral("0x100"),
          QStringLiteral("0x200"), QStringLiteral("0x400")},
         0);
}

void ParameterPage::CIDSettingInit() {
    Fill(Ctl<QComboBox>("ComboBox_ASPMSupport"),
         {QStringLiteral("No"), QStringLiteral("L0s"), QStringLiteral("L1"), QStringLiteral("L0s & L1")}, 0);
    // The two clock lists differ in length and content, 13 entries against 11, so an index cannot
    // be carried from one to the other: index 4 is 475 Mhz here and 166 Mhz in the list below.
    // Both run from fastest to slowest, and index 0 preselects the fastest.
    const QStringList sys = ClockItems({575, 550, 525, 500, 475, 450, 400, 350, 325, 250, 100, 50, 25});
    const QStringList other = ClockItems({400, 325, 266, 200, 166, 133, 100, 83, 66, 40, 33});
    for (form::ControlName n : form::ControlNames{"ComboBox_PS0SysClock", "ComboBox_PS0SysClock_B", "ComboBox_PS1SysClock",
                          "ComboBox_PS2SysClock", "ComboBox_PS5SysClock"})
        Fill(Ctl<QComboBox>(n), sys, 0);
    for (form::ControlName n : form::ControlNames{"ComboBox_PS0LDPCClock", "ComboBox_PS0LDPCClock_B", "ComboBox_PS0FlashClock",
                          "ComboBox_PS0FlashClock_B", "ComboBox_PS1LDPCClock", "ComboBox_PS1FlashClock",
                          "ComboBox_PS2LDPCClock", "ComboBox_PS2FlashClock", "ComboBox_PS5LDPCClock",
                          "ComboBox_PS5FlashClock"})
        Fill(Ctl<QComboBox>(n), other, 0);

    // thermal thresholds: an index is the temperature minus 50
    const bool halcyonEdition = SystemIni.Halcyon && !SystemIni.Marlow && !SystemIni.VendorFirmwareFolderFound;
    // Last temperature of each list, and with it the highest valid index. With 115 the list has 66
    // entries, and index 40 is 90 C. Because the ranges depend on the edition, an index stored
    // under one can lie beyond the list of the other: 130 C is index 80, while a list ending at
    // 125 stops at 75.
    const int last[3] = {halcyonEdition ? 125 : 115, halcyonEdition ? 135 : 120, halcyonEdition ? 125 : 130};
    const form::ControlName pageLists[3] = {"ComboBox_MT1", "ComboBox_MT2", "ComboBox_MT3"};
    for (int i = 0; i < 3; ++i) Fill(Ctl<QComboBox>(pageLists[i]), NumberItems("%d C", 50, last[i]), 0);
    // In this edition the same three lists get other captions, and a fourth threshold list is
    // filled as well.
    if (halcyonEdition) {
        const char* captions[3] = {"Nand Lvl 3", "Nand Lvl SD", "ASIC Lvl 3"};
        const form::ControlName labels[3] = {"Label_MT1", "Label_MT2", "Label_MT3"};
        for (int i = 0; i < 3; ++i)
            if (auto* l = Ctl<QLabel>(labels[i])) l->setText(QString::fromLatin1(captions[i]));
        Fill(Ctl<QComboBox>("ComboBox_ASIC_Level_SD"), NumberItems("%d C", 50, 135), 0);
    } else {
        // Outside that edition the fourth list is emptied with nothing selected, so its index
        // reads as -1.
        Fill(Ctl<QComboBox>("ComboBox_ASIC_Level_SD"), {}, -1);
        // The dialog's lists get the same ranges as the page's, so an index means the same
        // temperature in both. The dialog may be absent, and a list it does not contain comes back
        // null from findChild, which Fill ignores.
        if (form_.ThermalThrottlingForm) {
            const char* dialogLists[3] = {"CMB_MT1", "CMB_MT2", "CMB_MT3"};
            for (int i = 0; i < 3; ++i)
                Fill(form_.ThermalThrottlingForm->findChild<QComboBox*>(dialogLists[i]), NumberItems("%d C", 50, last[i]), 0);
        }
    }
    Fill(Ctl<QComboBox>("ComboBox_NPSS"), NumberItems("%d", 0, 4), 0);
    Fill(Ctl<QComboBox>("ComboBox_SmartTemperature"),
         {QStringLiteral("Default"), QStringLiteral("Fix"), QStringLiteral("Clamp")}, 0);
    Fill(Ctl<QComboBox>("ComboBox_OEMSecurity"),
         {QStringLiteral("Non TCG"), QStringLiteral("Opal"), QStringLiteral("eDrive"), QStringLiteral("Pyrite")}, 0);

    QStringList percentages;
    // Filled only when the items could be read; otherwise the list stays as it was. No entry is
    // preselected.
    if (ReadSlcNsPercentageItems(percentages)) Fill(Ctl<QComboBox>("CMB_SlcNsPercentage"), percentages, -1);
}

void ParameterPage::FillCapacityListAuto() { Fill(Ctl<QComboBox>("ComboBox_DiskSize"), {QStringLiteral("Auto")}, 0); }

void ParameterPage::FillCapacityListIdema() {
    Fill(Ctl<QComboBox>("ComboBox_DiskSize"), IdemaSizeItems(SystemIni.ShowMoreIDEMA != 0), 0);
}

void ParameterPage::FillCapacityListFixed() { Fill(Ctl<QComboBox>("ComboBox_DiskSize"), SlcModeSizeItems(), 0); }

// Refills the size list for the chosen method and then selects the stored size again, in that
// order, because refilling discards the selection. Both manual methods also get the single entry
// Auto.
void ParameterPage::UpdateCapacityList() {
    const int method = page::Index(Ctl<QComboBox>("ComboBox_CapacityMethod"));
    auto* sizes = Ctl<QComboBox>("ComboBox_DiskSize");
    if (method == kCapacityIdema) {
        FillCapacityListIdema();
        page::SelectIndex(sizes, TestProcedure.DiskSizeIndex);  // no bound check: nothing selected beyond
        return;
    }
    if (method == kCapacitySlcMode)
        FillCapacityListFixed();
    else
        FillCapacityListAuto();
    const int stored = TestProcedure.DiskSizeIndex;
    // A stored index beyond the list falls back to the first entry: with only Auto in the list, a
    // stored 3 selects 0. The IDEMA branch above has no such fallback.
    page::SelectIndex(sizes, sizes && stored >= 0 && sizes->count() > stored ? stored : 0);
}

// Starts from the state of the automatic methods, with the size list on and the manual edit off,
// and reverses it for the two manual ones. A change of method in either direction therefore leaves
// exactly one of the two inputs enabled.
void ParameterPage::SetCapacityCondition() {
    QWidget* sizes = Ctl("ComboBox_DiskSize");
    QWidget* manual = Ctl("Edit_ManualCapacitySectors");
    page::SetEnabled(sizes, true);
    page::SetEnabled(manual, false);
    const int method = page::Index(Ctl<QComboBox>("ComboBox_CapacityMethod"));
    if (method == kCapacityManual || method == kCapacityManualIdema) {
        page::SetEnabled(sizes, false);
        page::SetEnabled(Ctl("Label_DiskSize"), false);
        page::SetEnabled(manual, true);
        // The unit of the typed number depends on the method. For the other methods the caption
        // keeps its last text and is only greyed out below.
        if (auto* unit = Ctl<QLabel>("Label_Sectors"))
            unit->setText(method == kCapacityManual ? QStringLiteral("sectors") : QStringLiteral("GB"));
    }
    // The labels follow each input's own enabled flag. Qt's isEnabled() would also be false while
    // a parent is disabled, and the labels would then stay off after the parent is enabled again.
    page::SetEnabled(Ctl("Label_DiskSize"), form::OwnEnabled(sizes));
    page::SetEnabled(Ctl("Label_SetCapacityManual"), form::OwnEnabled(manual));
    page::SetEnabled(Ctl("Label_Sectors"), form::OwnEnabled(manual));
    form::ProcessMessages();
}

void ParameterPage::ComboBox_CapacityMethodChange(QObject*) {
    UpdateCapacityList();
    SetCapacityCondition();
}

void ParameterPage::ComboBox_FlashClockChange(QObject*) {
    const int clock = page::Index(Ctl<QComboBox>("ComboBox_FlashClock"));
    // The preset depends on the flash type as well as the clock, and the type is derived from the
    // part name currently shown in the flash list.
    const int type = FlashTypeFromPartName(page::Text(Ctl("CMB_FlashList")));
    const int preset = FlashClockPresetIndex(clock, type);
    // A negative result means there is no preset for this pair, and both clocks keep what was
    // chosen.
    if (preset < 0) return;
    // One index serves both lists because CIDSettingInit fills them with the same clocks: a preset
    // of 3 sets 200 Mhz in each. The other power states and the _B lists are left alone.
    page::SelectIndex(Ctl<QComboBox>("ComboBox_PS0LDPCClock"), preset);
    page::SelectIndex(Ctl<QComboBox>("ComboBox_PS0FlashClock"), preset);
}
