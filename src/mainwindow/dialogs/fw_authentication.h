#pragma once
// "FW Authentication": the 32 byte offsets of the firmware authentication,
// keys FWAuthenticationOffset1..32 of section [FWAuth] (hexadecimal texts).
// Save writes only the file; the record takes the offsets at the next
// configuration load.
#include <QDialog>
#include <QString>

class QLineEdit;

class TFM_FWAuthentication : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOffsetCount = 32;

    explicit TFM_FWAuthentication(QWidget* parent = nullptr);

    // What showing the dialog does: the path of the configuration chosen now
    // and its 32 offsets read into the fields.
    void FormShow();
    void ShowFWAuthSettingFromIniFile(const QString& path);
    // 32 distinct random byte values into the fields; nothing is written.
    void Button_GenRandomClick();
    // Checks the fields, writes them and closes; stays open on a refusal.
    bool Button_SaveAuthenticationClick();

    // Field n (1..32).
    QLineEdit* OffsetField(int n) const;
    const QString& IniFilePath() const { return iniFilePath_; }

    static int Execute(TFM_FWAuthentication* dialog);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString iniFilePath_;
};

// The value the configuration load takes from an offset text: true with its
// low 8 bits when the text is a hexadecimal number of at most 32 bits (either
// case, spaces around it ignored), false otherwise.
bool ParseAuthenticationOffset(const QString& text, uint8_t& value);

extern TFM_FWAuthentication* FM_FWAuthentication;
