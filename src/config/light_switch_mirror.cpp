/*
 * Carries values between the light-switch options and the configuration record in both directions.
 * An option is recognised by a phrase within its name, and both directions test the same phrases
 * in the same order. Loading turns a record field into hex text; saving finds the shown value
 * among the item's choices and stores either the position of that choice or its code.
 */
#include "config/light_switch_mirror.h"

#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "hardware/text_helpers.h"

namespace {

// Digits come out in lower case without padding, so 16 becomes "10h".
QString HexValueText(uint32_t v) { return QString::number(v, 16) + QLatin1Char('h'); }

// Code of the choice whose label is the shown value, read as "%X" before its
// 'h'; 0 when no label matches or the code is no number.
int32_t ChosenCode(const __LIGHT_SWITCH_ITEM& item) {
    const int i = LightSwitchChoiceIndexOfLabel(item, item.ItemValue);
    uint64_t v = 0;
    if (i < 0 || !LightSwitchHexValue(TextBeforeSlash(LightSwitchChoice(item, i)), &v)) return 0;
    // Going through uint32_t keeps the low 32 bits of the 64-bit number.
    return int32_t(uint32_t(v));
}

// Stores the choice's position, counted from 0. Unlike ChosenCode, an unmatched value leaves the
// field as it was.
void SetPosition(const __LIGHT_SWITCH_ITEM& item, int32_t& field) {
    const int i = LightSwitchChoiceIndexOfLabel(item, item.ItemValue);
    if (i >= 0) field = i;
}

}  // namespace

// Speed index 2 gives "3h". Width index 4 gives 1 << 4 = 16, so "10h"; an index outside 0..7 gives
// "0h", which also keeps the shift in range.
bool LightSwitchValueFromConfig(const _TestProcedureStruct& record, const QString& name, QString* value) {
    uint32_t v = 0;
    if (name.contains(QLatin1String("Maximum Link Speed")))
        v = uint32_t(record.PCIeSpeedIndex + 1);
    else if (name.contains(QLatin1String("Maximum Link Width")))
        v = (record.PCIeLaneIndex >= 0 && record.PCIeLaneIndex < 8) ? (1u << record.PCIeLaneIndex) : 0u;
    else if (name.contains(QLatin1String("OutputUART")))
        v = uint32_t(record.EnOutputUART);
    else if (name.contains(QLatin1String("Thermal throttle")))
        v = uint32_t(record.EnThermalThrottle);
    else if (name.contains(QLatin1String("Active State Power Management Support")))
        v = uint32_t(record.ASPMSupport);
    else if (name.contains(QLatin1String("ASPM PM L1.1 Supported")))
        v = uint32_t(record.ASPM_L1_1);
    else if (name.contains(QLatin1String("ASPM PM L1.2 Supported")))
        v = uint32_t(record.ASPM_L1_2);
    else
        return false;
    // A null value pointer is accepted, so a caller can merely ask whether the name is mirrored.
    if (value) *value = HexValueText(v);
    return true;
}

// Speed and width are saved as positions but loaded as codes, so their choices must be listed in
// code order: 1h, 2h, 3h for speed and 1h, 2h, 4h for width.
void LightSwitchValueToConfig(_TestProcedureStruct& record, const __LIGHT_SWITCH_ITEM& item) {
    const QString& name = item.ItemName;
    if (name.contains(QLatin1String("Maximum Link Speed")))
        SetPosition(item, record.PCIeSpeedIndex);
    else if (name.contains(QLatin1String("Maximum Link Width")))
        SetPosition(item, record.PCIeLaneIndex);
    else if (name.contains(QLatin1String("OutputUART")))
        record.EnOutputUART = ChosenCode(item);
    else if (name.contains(QLatin1String("Thermal throttle")))
        record.EnThermalThrottle = ChosenCode(item);
    else if (name.contains(QLatin1String("Active State Power Management Support")))
        SetPosition(item, record.ASPMSupport);
    else if (name.contains(QLatin1String("ASPM PM L1.1 Supported")))
        record.ASPM_L1_1 = ChosenCode(item);
    else if (name.contains(QLatin1String("ASPM PM L1.2 Supported")))
        record.ASPM_L1_2 = ChosenCode(item);
}

LightSwitchConfigLink LightSwitchLinkToConfig() {
    LightSwitchConfigLink link;
    // The setting is tested once, while the link is built; a later change takes effect only in a
    // new link.
    if (SystemIni.ShowMostUsedCID)
        link.valueFromConfig = [](const QString& name, QString* value) {
            return LightSwitchValueFromConfig(TestProcedure, name, value);
        };
    link.valueToConfig = [](const __LIGHT_SWITCH_ITEM& item) { LightSwitchValueToConfig(TestProcedure, item); };
    return link;
}
