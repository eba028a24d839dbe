/*
 * Loads the companion station files into shared state. Setting.set fills the mode flag and the
 * table of drive serials and models. The flag then decides, even when that file is absent, whether
 * the MPISP image is loaded and which word the window caption carries. The percentage list is read
 * separately from System.ini.
 */
#include "config/station_files.h"

#include <cstring>

#include "config/system_ini.h"
#include "hardware/file_helpers.h"
#include "hardware/msg_box.h"
#include "hardware/program_folder.h"
#include "hardware/text_helpers.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "config/mpisp_image.h"

SerialChangeEntry SerialChangeTable[kSerialChangePositions] = {};

namespace {

// Overwrites nine characters of caption at the first occurrence of word with
// replacement (nine characters); a caption that ends sooner grows.
QString SwapCaptionWord(const QString& caption, const QString& word, const QString& replacement) {
    const int at = caption.indexOf(word);
    if (at < 0) return caption;
    QString result = caption;
    result.replace(at, std::min<int>(9, static_cast<int>(result.size()) - at), replacement);
    return result;
}

}  // namespace

void ReadSettingSet() {
    __SYSTEM_INI& s = SystemIni;
    const QString path = ProgramFolderPath + QStringLiteral("Setting.set");
    if (plat::FileExists(path)) {
        const QString sec = QStringLiteral("SNINDICATOR");
        plat::IniFile ini(path);
        s.ENSNINDICATOR = ini.ReadBool(sec, QStringLiteral("ENSNINDICATOR"), false) ? 1 : 0;
        // Clearing first means that a drive without keys ends up with zeros, not with texts from
        // an earlier read.
        std::memset(SerialChangeTable, 0, sizeof(SerialChangeTable));
        for (int n = 1; n <= kSerialChangePositions; ++n) {
            SerialChangeEntry& e = SerialChangeTable[n - 1];
            const QString stem = QStringLiteral("PHYSICALDRIVE%1").arg(n);
            const QByteArray sn = plat::To8Bit(ini.ReadString(sec, stem + QStringLiteral("_SN"), QStringLiteral("nonExist")));
            // The default text marks a missing key. Longer texts are cut to the field size, so
            // readers must bound their reads by that size.
            if (sn != "nonExist")
                std::memcpy(e.SerialNumber, sn.constData(), std::min<size_t>(sn.size(), sizeof(e.SerialNumber)));
            const QByteArray md = plat::To8Bit(ini.ReadString(sec, stem + QStringLiteral("_MD"), QString()));
            if (!md.isEmpty())
                std::memcpy(e.ModelName, md.constData(), std::min<size_t>(md.size(), sizeof(e.ModelName)));
        }
    }

    SystemIniUiEffects& ui = CurrentSystemIniUiEffects();
    if (s.ENSNINDICATOR) {
        const QString image = ProgramFolderPath + QStringLiteral("firmware\\MPISP5520.bin");
        // Without the file, the buffer and its length keep what they held.
        if (plat::FileExists(image)) MpIspImageLength = static_cast<int32_t>(ReadFileToBuffer(image, MpIspImage, kMpIspImageCapacity));
        const QString caption = ui.Caption();
        const QString changed = SwapCaptionWord(caption, QStringLiteral("Forge"), QStringLiteral("Tagwright"));
        if (changed != caption) ui.SetCaption(changed);
    } else {
        const QString caption = ui.Caption();
        // The blanks pad the word to nine characters, so that swapping there and back keeps the
        // rest of the caption in place. The caption is set only when it really changes.
        const QString changed = SwapCaptionWord(caption, QStringLiteral("Tagwright"), QStringLiteral("Forge    "));
        if (changed != caption) ui.SetCaption(changed);
    }
}

bool ReadSlcNsPercentageItems(QStringList& items) {
    items.clear();
    if (!SystemIniExists()) return false;
    const QString sec = QStringLiteral("SLCNSSET");
    plat::IniFile ini(SystemIniPath());
    if (ini.ReadSection(sec).isEmpty()) return false;
    // Keys run from ITEM0 to ITEM19 and the first missing one ends the list, so a gap at ITEM3
    // hides ITEM4 and later.
    for (int i = 0; i < 20; ++i) {
        const QString text = ini.ReadString(sec, QStringLiteral("ITEM%1").arg(i), QStringLiteral("NN"));
        if (text == QStringLiteral("NN")) break;
        // Items accepted before the invalid one stay in the list, and the result is still true.
        if (!IsValidPercentText(text)) {
            ShowError(QStringLiteral("SLC Namespace Percentage Setting in System.ini Fail"));
            break;
        }
        items.append(text);
    }
    return true;
}
