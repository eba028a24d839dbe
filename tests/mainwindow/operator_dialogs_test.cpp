// The barcode entry and the finish prompt.
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "mainwindow/dialog_fixture.h"
#include "mainwindow/dialogs/operator_dialogs.h"

namespace {

// Drives the barcode entry dialog and the finish prompt with simulated keys and clicks, then
// checks cells, captions, collected messages and result flags. The fixture resets the static run
// state of the barcode dialog around each test, because that state is not tied to one dialog
// object. A barcode test opens the dialog from a port mask, scans values that fill the rows top
// down, and ends with finish or cancel. The prompt tests watch a timer that closing the prompt
// must start.
class BarcodeTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        TFM_Barcode::ResetProgramRunState();
    }
    void TearDown() override {
        TFM_Barcode::ResetProgramRunState();
        DialogTest::TearDown();
    }
    std::unique_ptr<TFM_Barcode> Open(uint32_t mask) {
        auto d = std::make_unique<TFM_Barcode>();
        // One bit of the mask stands for one port, so 0b1111 yields four rows.
        d->GetDeviceList(mask);
        d->show();
        return d;
    }
    // as a scanner types: the characters, then Enter
    static void Scan(TFM_Barcode& d, const QString& text) {
        QTest::keyClicks(d.Edit_BarcodeInput, text);
        QTest::keyClick(d.Edit_BarcodeInput, Qt::Key_Return);
    }
    static QString Cell(TFM_Barcode& d, int row, int column) {
        return d.ListView_Barcode->topLevelItem(row)->text(column);
    }
};

TEST_F(BarcodeTest, RowsFillInOrderAndAScanPastTheLastRowIsRefused) {
    auto d = Open(0b1111);
    ASSERT_EQ(d->ListView_Barcode->topLevelItemCount(), 4);
    EXPECT_EQ(Cell(*d, 0, 0), "Port 1");
    // One entry for plain input plus one per row: 1 + 4 = 5. The update entries count ports from
    // 0, while the rows count from 1.
    EXPECT_EQ(d->ComboBox_ChangeOption->count(), 5);
    EXPECT_EQ(d->ComboBox_ChangeOption->itemText(1), "Update Port 0");
    for (int i = 0; i < 4; ++i) Scan(*d, QStringLiteral("SN%1").arg(i));
    EXPECT_EQ(Cell(*d, 3, 1), "SN3");
    EXPECT_EQ(messages_.Count(), 0u);
    // The fifth value has no row left; the edit is emptied so that the next scan starts clean.
    Scan(*d, "SN4");
    EXPECT_TRUE(messages_.Contains("Input SN is Over Port Number"));
    EXPECT_TRUE(d->Edit_BarcodeInput->text().isEmpty());
    Grab(d.get(), "TFM_Barcode");
    d->Button_InputFinish->click();
    EXPECT_EQ(d->GetInputFinish(), 1u);
    EXPECT_EQ(d->GetSNList()[2], "SN2");
    EXPECT_EQ(d->GetSNList()[5], QString(20, ' '));  // no row: blanks
}

TEST_F(BarcodeTest, DuplicatesAreRefusedButARowMayTakeItsOwnValueAgain) {
    auto d = Open(0b11);
    Scan(*d, "AAA");
    // This one would go to row 1, but row 0 already holds it, so row 1 stays empty.
    Scan(*d, "AAA");
    EXPECT_TRUE(messages_.Contains("Input SN was Already in List!!"));
    EXPECT_EQ(Cell(*d, 1, 1), "");
    messages_.Clear();
    d->ComboBox_ChangeOption->setCurrentIndex(1);  // update the first row
    Scan(*d, "AAA");
    EXPECT_EQ(messages_.Count(), 0u);
    EXPECT_EQ(Cell(*d, 0, 1), "AAA");
}

TEST_F(BarcodeTest, InputIsBoundedAndCheckedBeforeItIsStored) {
    SystemIni.EnablePPID = 1;
    SystemIni.SizeOfPPID = 3;
    auto d = Open(0b11);
    // Blanks alone count as empty input.
    Scan(*d, "   ");
    EXPECT_TRUE(messages_.Contains("Please Input Value, It Cannot be Empty!!"));
    Scan(*d, "SN1");
    EXPECT_EQ(d->Label_SN->text(), "PPID:");
    // Two characters instead of three: refused, and the dialog keeps waiting for the PPID of the
    // same row.
    Scan(*d, "12");
    EXPECT_TRUE(messages_.Contains("PPID length should be 3"));
    // "SN1" has the required length of 3, so it gets past the length check and reaches the
    // comparison with the row's SN.
    Scan(*d, "SN1");
    EXPECT_TRUE(messages_.Contains("Input PPID and SN can't be same value!"));
    Scan(*d, "123");
    EXPECT_EQ(Cell(*d, 0, 2), "123");
    EXPECT_EQ(d->Label_SN->text(), "SN:");
    Scan(*d, QString(300, 'X'));  // a runaway scan: cut by the edit, then refused
    EXPECT_LE(d->Edit_BarcodeInput->maxLength(), 256);
    EXPECT_TRUE(messages_.Contains("SN Length can't over 20"));
    EXPECT_EQ(Cell(*d, 1, 1), "");
}

TEST_F(BarcodeTest, WithPpidAndPsidTheExpectedValueCyclesAndAShortPsidIsRefusedAtFinish) {
    SystemIni.EnablePPID = 1;
    SystemIni.ShowSupportPSID = 1;
    SystemIni.SizeOfPPID = 4;
    std::vector<int> psidTicks;
    auto d = Open(0b11);
    d->psidStored = [&] { psidTicks.push_back(1); };
    EXPECT_EQ(d->ComboBox_ChangeOption->itemText(0), "Input [Serial Number]/[PPID]/[PSID]");
    EXPECT_EQ(d->width(), 830);
    // One value of 32 characters and one of 31, to fall on both sides of the length check.
    const QString psidA(32, 'a'), psidB = QString(31, 'b');
    EXPECT_EQ(d->Label_SN->text(), "SN:");
    Scan(*d, "S1");
    EXPECT_EQ(d->Label_SN->text(), "PPID:");
    Scan(*d, "P001");
    EXPECT_EQ(d->Label_SN->text(), "PSID:");
    Scan(*d, psidA);
    EXPECT_EQ(d->Label_SN->text(), "SN:");
    Scan(*d, "S2");
    Scan(*d, "P002");
    Scan(*d, psidB);
    EXPECT_EQ(messages_.Count(), 0u);  // short PSID accepted at entry
    Grab(d.get(), "TFM_Barcode_PPID_PSID");
    // A refused finish leaves the dialog open and the finish flag at 0, so the entries can still
    // be corrected.
    d->Button_InputFinish->click();
    EXPECT_TRUE(messages_.Contains("Please Check PSID Length!!"));
    EXPECT_EQ(d->GetInputFinish(), 0u);
    EXPECT_TRUE(d->isVisible());
    d->Button_CancelClick();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->GetInputFinish(), 0u);
}

TEST_F(BarcodeTest, APortWithoutADriveGetsNoRowAndRightJustifiedNumbersKeepTheirBlanks) {
    SystemIni.BarcodeSNRightJustify = 1;
    TestProcedure.SNINDEX = 8;  // serial-number length 12
    auto d = std::make_unique<TFM_Barcode>();
    // Has to be set before GetDeviceList, which decides about the rows. Port 1, counted from 0, is
    // absent, leaving "Port 1" and "Port 3".
    d->portPresent = [](int p) { return p != 1; };
    d->GetDeviceList(0b111);
    d->show();
    ASSERT_EQ(d->ListView_Barcode->topLevelItemCount(), 2);
    EXPECT_EQ(d->ComboBox_ChangeOption->count(), 3);
    EXPECT_EQ(Cell(*d, 1, 0), "Port 3");
    Scan(*d, "0123456789");
    Scan(*d, "ABCDEFGHIJ");
    d->Button_InputFinish->click();
    EXPECT_EQ(d->GetInputFinish(), 1u);
    EXPECT_EQ(d->GetSNList()[0], "  0123456789");
    // The list is indexed by port, not by row: the second row belongs to port 2. Ten characters in
    // a length of 12 get two leading blanks.
    EXPECT_EQ(d->GetSNList()[2], "  ABCDEFGHIJ");
}

TEST_F(DialogTest, FinishPromptRestartAndStop) {
    QTimer timer;
    // Long enough not to fire during the test; only whether the timer was started matters.
    timer.setInterval(100000);
    TFM_MPFinishPopChangeDevice d(&timer);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Initial Device Finish");
    Grab(&d, "TFM_MPFinishPopChangeDevice");
    d.Button_Restart->click();
    EXPECT_EQ(d.GetRestartFlag(), 1u);
    EXPECT_EQ(d.GetStopFlag(), 0u);
    EXPECT_TRUE(timer.isActive());
    // Stopped after each answer, so that the next isActive check proves the next answer started it
    // again.
    timer.stop();
    d.show();
    EXPECT_EQ(d.GetRestartFlag(), 0u);  // cleared at every showing
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(d.GetStopFlag(), 1u);
    EXPECT_EQ(d.GetRestartFlag(), 0u);
    EXPECT_TRUE(timer.isActive());
    timer.stop();
    d.show();
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_EQ(d.GetRestartFlag(), 1u);
    EXPECT_FALSE(d.isVisible());
}

// Without a screen an unattended run must not wait on a dialog nobody sees.
TEST_F(DialogTest, UnattendedDialogsAnswerCancelAndStopAtOnce) {
    SetOperatorDialogsUnattended(true);
    QTimer timer;
    timer.setInterval(100000);
    TFM_MPFinishPopChangeDevice prompt(&timer);
    EXPECT_EQ(prompt.exec(), int(QDialog::Rejected));
    EXPECT_EQ(prompt.GetStopFlag(), 1u);
    EXPECT_EQ(prompt.GetRestartFlag(), 0u);
    EXPECT_TRUE(timer.isActive());
    timer.stop();
    TFM_Barcode barcode;
    barcode.GetDeviceList(0x3);
    EXPECT_EQ(barcode.exec(), int(QDialog::Rejected));
    EXPECT_EQ(barcode.GetInputFinish(), 0u);
    // The setting outlives the dialogs, so it is switched back for the tests that follow.
    SetOperatorDialogsUnattended(false);
}

}  // namespace
