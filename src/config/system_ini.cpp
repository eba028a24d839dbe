#include "config/system_ini.h"

#include <cstring>

__SYSTEM_INI SystemIni;
QString FirmwareFolderPath;
int32_t IspCore0Length = 0;
int32_t IspCore1Length = 0;
int32_t RdtCore0Length = 0;
int32_t RdtCore1Length = 0;

void __SYSTEM_INI::clear()
{
    *this = __SYSTEM_INI{};
}

void ReadSystemIni() {}
void ReadSettingSet() {}
