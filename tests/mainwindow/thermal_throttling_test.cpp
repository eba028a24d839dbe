/*
 * Drives the thermal dialog through its threshold lists and delta fields and compares three
 * places: the controls, the TestProcedure record and the configuration file. ShowRecordValues
 * copies the record into the controls, showing the dialog marks it pending, and SaveClick moves
 * the controls into the record and then into the file. Closing while still pending puts the
 * controls back and leaves record and file alone.
 */
#include <QTest>

#include "mainwindow/dialogs/thermal_throttling.h"
#include "dialog_fixture.h"

namespace {

class ThermalThrottlingTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        d_ = std::make_unique<TFM_ThermalThrottlingSet>();
        // The lists are filled here, separately from construction, because a record value can only
        // be selected once its entry exists.
        d_->FillThresholdLists();
    }
    void TearDown() override {
        d_.reset();
        DialogTest::TearDown();
    }
    QComboBox* List(int n) { return d_->findChild<QComboBox*>(QStringLiteral("CMB_MT%1").arg(n)); }
    QLineEdit* Delta(int n) { return d_->findChild<QLineEdit*>(QStringLiteral("EDT_MT%1Delta").arg(n)); }

    std::unique_ptr<TFM_ThermalThrottlingSet> d_;
};

TEST_F(ThermalThrottlingTest, ListsFromFiftyDegrees) {
    // An entry's index is its temperature less 50, so 66 entries end at 115 C, 71 at 120 C and 81
    // at 130 C (index 80).
    EXPECT_EQ(List(1)->count(), 66);
    EXPECT_EQ(List(2)->count(), 71);
    EXPECT_EQ(List(3)->count(), 81);
    EXPECT_EQ(List(1)->itemText(0), QStringLiteral("50 C"));
    EXPECT_EQ(List(3)->itemText(80), QStringLiteral("130 C"));
    EXPECT_EQ(d_->width(), 329);
    EXPECT_EQ(d_->height(), 162);
    EXPECT_NE(d_->findChild<QPushButton*>(QStringLiteral("Save")), nullptr);
}

TEST_F(ThermalThrottlingTest, SaveStoresAndWritesTheSixValues) {
    TestProcedure.MT1 = 31;
    TestProcedure.MT2 = 35;
    TestProcedure.MT3 = 40;
    TestProcedure.MT1Delta = 7;
    TestProcedure.MT2Delta = 7;
    TestProcedure.MT3Delta = 6;
    d_->ShowRecordValues();
    // The record holds list indexes, not degrees: 35 shows as 50 + 35 = 85 C, and picking 90 C
    // below stores 40.
    EXPECT_EQ(List(2)->currentText(), QStringLiteral("85 C"));
    EXPECT_EQ(Delta(3)->text(), QStringLiteral("6"));
    d_->FormShow();
    List(2)->setCurrentIndex(List(2)->findText(QStringLiteral("90 C")));
    Delta(1)->setText(QStringLiteral("12"));
    // The configuration file does not exist yet: Save creates it.
    ASSERT_FALSE(QFile::exists(ConfigPath()));
    ASSERT_TRUE(d_->SaveClick());
    EXPECT_FALSE(d_->Pending());
    EXPECT_EQ(TestProcedure.MT2, 40);
    EXPECT_EQ(TestProcedure.MT1Delta, 12);
    const plat::IniFile ini = Ini();
    EXPECT_EQ(ini.ReadSections(), QStringList{"CID"});
    // The keys are compared in file order: the three thresholds first, then the three deltas.
    EXPECT_EQ(ini.ReadSection("CID"), (QStringList{"MT1", "MT2", "MT3", "MT1Delta", "MT2Delta", "MT3Delta"}));
    EXPECT_EQ(ini.ReadString("CID", "MT2", ""), "40");
    EXPECT_EQ(ini.ReadString("CID", "MT1Delta", ""), "12");
    EXPECT_EQ(ini.ReadString("CID", "MT3Delta", ""), "6");
    // Save closed the dialog without restoring.
    EXPECT_EQ(List(2)->currentIndex(), 40);
}

TEST_F(ThermalThrottlingTest, CloseWithoutSaveRestoresTheControls) {
    WriteConfig("[CID]\r\nMT1=31\r\n");
    TestProcedure.MT1 = 31;
    TestProcedure.MT1Delta = 7;
    d_->ShowRecordValues();
    d_->show();  // showing takes the snapshot
    EXPECT_TRUE(d_->Pending());
    List(1)->setCurrentIndex(10);
    Delta(1)->setText(QStringLiteral("50"));
    d_->close();  // the close box
    EXPECT_EQ(List(1)->currentIndex(), 31);
    EXPECT_EQ(Delta(1)->text(), QStringLiteral("7"));
    EXPECT_EQ(TestProcedure.MT1, 31);
    EXPECT_EQ(TestProcedure.MT1Delta, 7);
    EXPECT_EQ(ConfigBytes(), QByteArray("[CID]\r\nMT1=31\r\n"));
}

TEST_F(ThermalThrottlingTest, RefusedWriteKeepsTheDialogPending) {
    // A configuration name inside folders that do not exist makes the write fail.
    configName_ = QStringLiteral("Missing/Deeper");
    d_->FormShow();
    List(3)->setCurrentIndex(5);
    EXPECT_FALSE(d_->SaveClick());
    EXPECT_TRUE(d_->Pending());
    EXPECT_TRUE(messages_.Last().text.startsWith(QStringLiteral("Unable to write to")));
    EXPECT_EQ(TestProcedure.MT3, 5);  // the record already holds the new values
}

TEST_F(ThermalThrottlingTest, DeltaFieldsTakeOneToNinetyNine) {
    QLineEdit* delta = Delta(2);
    delta->setText(QStringLiteral("99"));
    delta->setCursorPosition(2);
    // A third digit would make 999, past the upper limit, so the key is refused and the text stays
    // 99.
    QTest::keyClick(delta, Qt::Key_9);
    EXPECT_EQ(delta->text(), QStringLiteral("99"));
    QTest::keyClick(delta, Qt::Key_Minus);
    EXPECT_EQ(delta->text(), QStringLiteral("99"));
    // setText puts in text that typing may not produce; Enter then turns an empty, zero or
    // sign-only field into the minimum, 1.
    for (const char* text : {"", "0", "-", "+"}) {
        delta->setText(QString::fromLatin1(text));
        QTest::keyClick(delta, Qt::Key_Enter);
        EXPECT_EQ(delta->text(), QStringLiteral("1")) << text;
    }
    delta->setText(QStringLiteral("0000042"));  // read over its whole length
    QTest::keyClick(delta, Qt::Key_Enter);
    EXPECT_EQ(delta->text(), QStringLiteral("42"));
    d_->FormShow();
    Grab(d_.get(), "thermal_throttling");
}

}  // namespace
