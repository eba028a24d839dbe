#include "mainwindow/configuration_events.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>

#include "mainwindow/pages/config_list_page.h"
#include "mainwindow/pages/light_switch_page.h"
#include "mainwindow/pages/page_access.h"
#include "mainwindow/pages/parameter_page.h"
#include "mainwindow/dialogs/password_dialog.h"
#include "mainwindow/control_events.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"

namespace {

using form::Kind;
using form::Spec;
constexpr uint32_t H = form::Hidden;

// Controls that the option gating and the PSID panel reach; each is made only
// when the window layout has none of that name.
// clang-format off
const Spec kGatedControls[] = {
    {"PL_FormBase", Kind::Group, "GroupBox_TesterDebugSection", "Tester Debug", 1194, 24, 134, 300, H},
    {"PL_FormBase", Kind::Group, "GroupBox_OneSlot871Tester", "One Slot Tester", 1194, 330, 134, 200, H},
    // the test loops' row lies below the QC button of the QC tool layout (5, 583)
    {"TS_MultiDevice", Kind::Check, "CheckBox_StopTestTester", "Stop Test Tester", 8, 616, 110, 17, H},
    {"TS_MultiDevice", Kind::Button, "Button_TestTester", "Test Tester", 120, 612, 90, 23, H},
    {"TS_MultiDevice", Kind::Button, "Button_TestRDTPowerOnOff", "Test RDT Power", 214, 612, 110, 23, H},
    {"TS_MultiDevice", Kind::Button, "Button_FFU", "FFU", 328, 574, 60, 23, H},
    {"TS_MultiDevice", Kind::Button, "BTN_FixPort", "Fix Port", 392, 574, 70, 23, H},
    {"TS_RDT", Kind::Group, "GroupBox_PCIeTesterPowerRDTPage", "Tester Power", 8, 36, 300, 60},
    {"TS_RDT", Kind::Check, "CheckBox_RDTResultSaveAll", "Save All", 8, 604, 110, 17},
    {"TS_RDT", Kind::Button, "Button_SaveRDTResult", "Save RDT Result", 120, 600, 110, 23},
    {"TS_RDT", Kind::Button, "Button_ShowRDTResult", "Show RDT Result", 234, 600, 110, 23},
    {"TS_RDT", Kind::Button, "Button_OneButtonRDTResult", "Show RDT Result", 8, 600, 160, 30, H},
    {"PL_RunOption", Kind::Check, "CB_DumpSystemBlock", "Dump Sys Block", 868, 5, 108, 17, H},
    {"PL_RunOption", Kind::Check, "CB_EraseWholeCard", "Erase Whole Card", 976, 5, 116, 17, H},
    {"PL_RunOption", Kind::Check, "CB_MpNoResetCPU", "No Reset CPU", 1092, 5, 96, 17, H},
    {"PL_PsidSet", Kind::Check, "CB_PsidShow", "Show", 12, 122, 80, 17},
};
// clang-format on

void AddMissingControls(TMainForm& f) {
    QHash<QString, QWidget*> registry;
    for (const Spec& s : kGatedControls) {
        const QString name = QString::fromLatin1(s.name);
        if (f.findChild<QWidget*>(name)) continue;  // built already
        const QString parent = QString::fromLatin1(s.parent);
        QWidget* p = f.Ctl(parent);
        if (!p) continue;
        registry.insert(parent, p);
        form::Build(f.centralWidget(), std::span<const Spec>(&s, 1), registry);
    }
    for (form::ControlName n : form::ControlNames{"EDT_PsidSet", "EDT_MsidSet"})
        if (auto* e = f.Ctl<QLineEdit>(n)) e->setEchoMode(QLineEdit::Password);
}

}  // namespace

void ConnectConfigurationEvents(TMainForm& f) {
    AddMissingControls(f);

    // the form binds the erase box to the inbox-driver box's handler: it applies
    // that box's state again and rescans
    if (auto* erase = f.Ctl<QAbstractButton>("CB_EraseWholeCard"))
        QObject::connect(erase, &QAbstractButton::toggled, &f, [&f] { f.Parameter().CheckBox_SupportInboxDiverClick(nullptr); });

    // (the configuration list and its buttons bind themselves: ConfigListPage)

    // (the edit gate binds its own controls: EditGate)
    // (the serial-number controls bind themselves: SerialPage)
    // (the station run-mode boxes kept in System.ini bind themselves: WindowGating)
    // (the PSID panel binds its own controls: PsidPanel)

}
