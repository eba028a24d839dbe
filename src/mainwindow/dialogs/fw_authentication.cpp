/*
 * A dialog that edits the 32 hexadecimal offsets held in the [FWAuth] section of the current
 * configuration's INI file. The constructor builds the fields, and each show that the program
 * itself triggers picks up the configuration path and reads the file into them. The field texts
 * are the only working copy: random generation overwrites them, and Save parses them, refuses bad
 * or repeated values, then writes them to the path remembered at show time. The dialog closes with
 * accept only once the batch is committed.
 */
#include "mainwindow/dialogs/fw_authentication.h"

#include <QFont>
#include <QShowEvent>
#include <vector>

#include "mainwindow/dialogs/dialog_support.h"
#include "hardware/msg_box.h"
#include "hardware/checksum_helpers.h"
#include "platform/ini_file.h"

using settingsui::ControlSpec;
using settingsui::Kind;

TFM_FWAuthentication* FM_FWAuthentication = nullptr;

namespace {

constexpr const char* kSection = "FWAuth";

// Button_GenRandom names GroupBox_Option as its parent, so the group's row must stay above it. The
// numbered fields are not listed here; the constructor adds them to GroupBox_Offset.
const ControlSpec kLayout[] = {
    {Kind::Group, "GroupBox_Offset", "", "Offset(hex)", 8, 6, 262, 430},
    {Kind::Button, "Button_SaveAuthentication", "", "Save", 286, 16, 100, 34},
    {Kind::Group, "GroupBox_Option", "", "Option", 280, 64, 112, 64},
    {Kind::Button, "Button_GenRandom", "GroupBox_Option", "Generate Random", 6, 24, 100, 30},
};

// Field n sits in column (n - 1) / 16, row (n - 1) % 16 of the offset group.
constexpr int kRowTop = 24;
// Sixteen rows fit the group: the last starts at 24 + 25 * 15 = 399 and its 22-pixel field ends at
// 421, inside the height of 430.
constexpr int kRowPitch = 25;
constexpr int kColumnLeft[2] = {8, 134};

QString KeyName(int n) { return QStringLiteral("FWAuthenticationOffset%1").arg(n); }

}  // namespace

// Accumulates the digits by hand, so a sign, a "0x" prefix or an inner space is refused. "1FF"
// parses to 511 and yields 0xFF. On failure the output is left untouched.
bool ParseAuthenticationOffset(const QString& text, uint8_t& value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    uint64_t v = 0;
    for (QChar c : t) {
        int d;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) d = c.unicode() - '0';
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) d = c.unicode() - 'A' + 10;
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) d = c.unicode() - 'a' + 10;
        else return false;
        v = v * 16u + static_cast<uint64_t>(d);
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot wrap. Leading zeros cost nothing: the limit is on the value, not on
        // the length.
        if (v > 0xFFFFFFFFull) return false;  // beyond what the load converts
    }
    value = static_cast<uint8_t>(v & 0xFF);
    return true;
}

TFM_FWAuthentication::TFM_FWAuthentication(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_FWAuthentication"));
    setWindowTitle(QStringLiteral("FW Authentication"));
    settingsui::ApplyDialogFont(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(399, 444);
    settingsui::BuildControls(this, kLayout);

    // The 32 fields, built in a loop: label "n  0x" and the edit behind it.
    auto* group = settingsui::FindControl<QGroupBox>(this, QStringLiteral("GroupBox_Offset"));
    // Field 18, for example, gets column 17 / 16 = 1 and row 17 % 16 = 1, so its label is at x
    // 134, y 49 and its edit at x 188.
    for (int n = 1; n <= kOffsetCount; ++n) {
        const int left = kColumnLeft[(n - 1) / 16];
        const int top = kRowTop + kRowPitch * ((n - 1) % 16);
        auto* label = new QLabel(QStringLiteral("%1  0x").arg(n), group);
        label->setObjectName(QStringLiteral("Label_Offset%1").arg(n));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(left, top, 50, 22);
        auto* edit = new QLineEdit(group);
        // OffsetField finds the edit by this exact name, so both patterns must change together.
        edit->setObjectName(QStringLiteral("Edit_Offset%1").arg(n));
        edit->setGeometry(left + 54, top, 56, 22);
    }

    auto* save = settingsui::FindControl<QPushButton>(this, QStringLiteral("Button_SaveAuthentication"));
    QFont bold = save->font();
    bold.setBold(true);
    save->setFont(bold);
    connect(save, &QPushButton::clicked, this, [this] { Button_SaveAuthenticationClick(); });
    connect(settingsui::FindControl<QPushButton>(this, QStringLiteral("Button_GenRandom")), &QPushButton::clicked,
            this, [this] { Button_GenRandomClick(); });
}

// Numbers outside 1..32 match no control and give nullptr; the callers here dereference the result
// unchecked and therefore stay within 1..kOffsetCount.
QLineEdit* TFM_FWAuthentication::OffsetField(int n) const {
    return settingsui::FindControl<QLineEdit>(this, QStringLiteral("Edit_Offset%1").arg(n));
}

void TFM_FWAuthentication::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Reloading on those would throw away edits not yet saved.
    if (!event->spontaneous()) {
        settingsui::CentreOverMainWindow(this);
        FormShow();
    }
    QDialog::showEvent(event);
}

void TFM_FWAuthentication::FormShow() {
    // Kept for Save, so that the values go back to the file they were read from.
    iniFilePath_ = settingsui::CurrentConfigFilePath();
    ShowFWAuthSettingFromIniFile(iniFilePath_);
}

void TFM_FWAuthentication::ShowFWAuthSettingFromIniFile(const QString& path) {
    plat::IniFile ini(path);
    const QString section = QString::fromLatin1(kSection);
    // The fallback for key n is n - 1 in hexadecimal, "00" for the first up to "1F" for the last,
    // so a file without these keys still shows 32 distinct offsets.
    for (int n = 1; n <= kOffsetCount; ++n)
        OffsetField(n)->setText(ini.ReadString(section, KeyName(n), QString::asprintf("%02X", n - 1)));
}

void TFM_FWAuthentication::Button_GenRandomClick() {
    uint8_t values[kOffsetCount] = {};
    RandomDistinctBytes(256, kOffsetCount, values);
    for (int n = 1; n <= kOffsetCount; ++n) OffsetField(n)->setText(QString::asprintf("%.2X", values[n - 1]));
}

bool TFM_FWAuthentication::Button_SaveAuthenticationClick() {
    // Every field must be a number the configuration load can take; an empty
    // or non-hexadecimal text would stop that load on every later start.
    std::vector<uint8_t> values(kOffsetCount + 1);
    // The values vector has one extra slot so that its index equals the field number; slot 0 is
    // not used. The first bad field ends the save before the file is touched.
    for (int n = 1; n <= kOffsetCount; ++n) {
        if (!ParseAuthenticationOffset(OffsetField(n)->text(), values[n])) {
            ShowError(QStringLiteral("Offset %1 is not a hexadecimal value, please modify it!").arg(n));
            return false;
        }
    }
    // The offsets must differ as the drive will see them (low 8 bits).
    for (int d = 2; d <= kOffsetCount; ++d) {
        // Comparing the parsed bytes rather than the texts catches pairs such as "FF" and "1ff",
        // which both reduce to 0xFF.
        for (int e = 1; e < d; ++e) {
            if (values[d] == values[e]) {
                ShowError(QString::asprintf("Offset %d and %d is the same, please modify it!", d, e));
                return false;
            }
        }
    }
    plat::IniFile ini(iniFilePath_);
    plat::IniBatch batch(ini);  // one rewrite of the file for the whole save
    const QString section = QString::fromLatin1(kSection);
    // The text is stored as typed, without normalising case, width or surrounding spaces, which
    // the parser accepts as well.
    for (int n = 1; n <= kOffsetCount; ++n)
        if (!ini.WriteString(section, KeyName(n), OffsetField(n)->text())) return false;
    // A failed write or commit returns before accept, so the dialog stays open with the texts
    // still in its fields.
    if (!batch.Commit()) return false;
    accept();
    return true;
}

int TFM_FWAuthentication::Execute(TFM_FWAuthentication* dialog) { return dialog ? dialog->exec() : QDialog::Rejected; }
