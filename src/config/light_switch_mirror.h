#pragma once
// Seven options of the light-switch list mirror fields of the production
// configuration record: on load (with the station setting ShowMostUsedCID on)
// the record gives their values, on every save the shown choices go back into
// the record in memory.
#include <QString>

#include "config/light_switch_file.h"

struct _TestProcedureStruct;

// The value text ("%xh") of a mirrored option, by its name; false for any
// other option.
bool LightSwitchValueFromConfig(const _TestProcedureStruct& record, const QString& name, QString* value);
// Copies a mirrored option's chosen choice back into the record.
void LightSwitchValueToConfig(_TestProcedureStruct& record, const __LIGHT_SWITCH_ITEM& item);

// The link to the program's configuration record TestProcedure, reading the
// record only while the station setting ShowMostUsedCID is on.
LightSwitchConfigLink LightSwitchLinkToConfig();
