/*
 * Manages the lifetime of five settings dialogs, each held in a global pointer, and links the
 * buttons that open them. Creation goes through one helper that does nothing when the dialog
 * exists, so start-up calls and the Execute functions can come in either order. A click runs the
 * matching Execute function, which creates the dialog if needed and passes it to its class's own
 * static Execute.
 */
#include "mainwindow/dialogs/settings_dialogs.h"

#include <QAbstractButton>
#include <QWidget>

#include "mainwindow/dialogs/fw_authentication.h"
#include "mainwindow/dialogs/manual_driving.h"
#include "mainwindow/dialogs/rdt_setting.h"
#include "mainwindow/dialogs/thermal_throttling.h"
#include "mainwindow/dialogs/vdt_setting.h"

namespace {

// The dialog lives until the program ends, or until its owner goes first;
// then the global forgets it.
template <class T>
void CreateOnce(T*& global, QWidget* owner) {
    // An existing dialog keeps its first owner, whatever owner is passed now.
    if (global) return;
    global = new T(owner);
    // The lambda refers to the caller's pointer variable itself, so it must be one that outlives
    // the dialog, as a global does.
    QObject::connect(global, &QObject::destroyed, [&global] { global = nullptr; });
}

// Deleting null does nothing, so freeing twice, or after the owner has destroyed the dialog, is
// harmless.
template <class T>
void Free(T*& global) {
    delete global;
    global = nullptr;
}

}  // namespace

void CreateSettingsDialogs(QWidget* owner) {
    CreateOnce(FM_ManualDriving, owner);
    CreateOnce(FM_RDTSetting, owner);
    CreateOnce(FM_VDTSetting, owner);
    CreateOnce(FM_FWAuthentication, owner);
}

void CreateThermalThrottlingDialog(QWidget* owner) { CreateOnce(FM_ThermalThrottlingSet, owner); }

void FreeSettingsDialogs() {
    Free(FM_ManualDriving);
    Free(FM_RDTSetting);
    Free(FM_VDTSetting);
    Free(FM_FWAuthentication);
    Free(FM_ThermalThrottlingSet);
}

int ExecuteRDTSetting() {
    // With no dialog from start-up, this creates one without a parent, which then lives until
    // FreeSettingsDialogs.
    CreateOnce(FM_RDTSetting, nullptr);
    return TFM_RDTSetting::Execute(FM_RDTSetting);
}

int ExecuteVDTSetting() {
    CreateOnce(FM_VDTSetting, nullptr);
    return TFM_VDTSetting::Execute(FM_VDTSetting);
}

int ExecuteThermalThrottlingSet() {
    CreateOnce(FM_ThermalThrottlingSet, nullptr);
    return TFM_ThermalThrottlingSet::Execute(FM_ThermalThrottlingSet);
}

int ExecuteFWAuthentication() {
    CreateOnce(FM_FWAuthentication, nullptr);
    return TFM_FWAuthentication::Execute(FM_FWAuthentication);
}

int ExecuteManualDriving() {
    CreateOnce(FM_ManualDriving, nullptr);
    return TFM_ManualDriving::Execute(FM_ManualDriving);
}

void ConnectSettingsDialogButtons(QWidget* window) {
    if (!window) return;
    struct Binding {
        const char* button;
        int (*execute)();
    };
    // The names must match the widgets' object names letter for letter, including the spelling
    // "Throtlling".
    static const Binding kBindings[] = {
        {"Button_RDTSet", &ExecuteRDTSetting},
        {"Button_SetVDT", &ExecuteVDTSetting},
        {"BTN_ThermalThrotllingSet", &ExecuteThermalThrottlingSet},
        {"Button_FWAuthentication", &ExecuteFWAuthentication},
        {"Button_SetManualDriving", &ExecuteManualDriving},
    };
    for (const Binding& b : kBindings) {
        auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(b.button));
        // The property marks a button as connected; without it, a second call would make one click
        // open the dialog twice in a row.
        if (!button || button->property("settingsDialogBound").toBool()) continue;
        button->setProperty("settingsDialogBound", true);
        auto execute = b.execute;
        QObject::connect(button, &QAbstractButton::clicked, button, [execute] { execute(); });
    }
}
