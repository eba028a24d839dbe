// The serial-number controls of the parameter page and the run's serial operations.
#include <QDateTime>
#include <QLabel>
#include <QTest>

#include "mainwindow/pages/serial_page.h"
#include "mainwindow/parameter_page_fixture.h"
#include "platform/clock.h"

namespace {

// Changes the serial-number controls of the parameter page and checks the page, the TestProcedure
// record and the serial operations against each other. Edits made on the controls are expected in
// the record, and UpdateParameterPageUI carries the record back to the page. Each test opens the
// page first and settles the serial length before entering serials, because masks and serials are
// fitted to that length. Warnings land in the message sink, and the date test replaces the clock
// so that its expected serials are fixed.
class SerialPageTest : public ParameterPageTest {
protected:
    void SetText(form::ControlName name, const QString& text) const { C<QLineEdit>(name)->setText(text); }
    // The list starts at length 4, so index 0 is 4, length 12 is index 8 and length 20 is index
    // 16. A length below 4 has no entry.
    void PickLength(int length) { Pick("ComboBox_SNLength", length - 4); }
};

TEST_F(SerialPageTest, LengthChangeFitsMaskLabelsAndRuleText) {
    Open();
    // An entry other than the first is selected, so the check below can tell that renaming entry 0
    // leaves the selection alone.
    Pick("CMB_UpdateSN", 2);
    PickLength(20);
    SetText("EDT_SNMask", QStringLiteral("AB") + QString(18, QLatin1Char('#')));
    PickLength(12);
    // Going from 20 to 12 cuts the mask at the end: AB and ten of the eighteen # signs remain.
    EXPECT_EQ(Text("EDT_SNMask"), QStringLiteral("AB##########"));
    EXPECT_EQ(TestProcedure.SerialNumberLength, 12);
    for (form::ControlName n : form::ControlNames{"Label_BeginSNLen", "Label_EndSNLen", "Label_SNMaskLen"}) EXPECT_EQ(Text(n), "12") << n;
    // typing stops at the length
    C<QLineEdit>("EDT_SNStart")->clear();
    C("EDT_SNStart")->setFocus();
    // Real key presses are sent because the limit on typing is under test. Of the 16 characters
    // the first 12 are kept, so the trailing 2345 is lost.
    QTest::keyClicks(C<QLineEdit>("EDT_SNStart"), QStringLiteral("AB00000000012345"));
    EXPECT_EQ(Text("EDT_SNStart"), QStringLiteral("AB0000000001"));
    EXPECT_EQ(C<QComboBox>("CMB_UpdateSN")->itemText(0), QStringLiteral("12 Bytes"));
    EXPECT_EQ(C<QComboBox>("CMB_UpdateSN")->currentIndex(), 2);
    PickLength(20);
    // Growing back from 12 to 20 pads the mask with eight # signs.
    EXPECT_EQ(Text("EDT_SNMask"), QStringLiteral("AB") + QString(18, QLatin1Char('#')));
    EXPECT_EQ(C<QComboBox>("CMB_UpdateSN")->itemText(0), QStringLiteral("20 Bytes"));
}

// A longer configuration after a shorter one keeps its whole serial numbers.
TEST_F(SerialPageTest, RecordToPageKeepsLongerSerials) {
    Open();
    // Fills the record as a loaded configuration would and then refreshes the page. The length
    // follows from the index as index + 4, so 2 means 6 characters and 16 means 20.
    auto show = [&](int index, const char* begin, const char* end, const char* mask) {
        TestProcedure.SNINDEX = index;
        TestProcedure.SerialNumberLength = index + 4;
        CopyToField(TestProcedure.SERIALBEGIN, QLatin1String(begin));
        CopyToField(TestProcedure.SERIALEND, QLatin1String(end));
        CopyToField(TestProcedure.SERIALMASK, QLatin1String(mask));
        form->Parameter().UpdateParameterPageUI();
    };
    show(2, "AB0001", "AB9999", "AB####");
    EXPECT_EQ(Text("EDT_SNStart"), QStringLiteral("AB0001"));
    // The short record came first, so the fields were fitted to 6 characters. If that limit were
    // still in force when the new text arrives, the begin serial would be cut to QV0000.
    show(16, "QV000000000000000042", "QV999999999999999999", "QV##################");
    EXPECT_EQ(Text("EDT_SNStart"), QStringLiteral("QV000000000000000042"));
    EXPECT_EQ(Text("EDT_SNEnd"), QStringLiteral("QV999999999999999999"));
    EXPECT_EQ(Text("EDT_SNMask"), QStringLiteral("QV##################"));
}

TEST_F(SerialPageTest, DateMaskRefreshOnTheControls) {
    plat::VirtualClock clock(QDateTime(QDate(2024, 3, 5), QTime(8, 0)));
    // The clock is replaced before the page opens and is declared before its scope object, so it
    // outlives the time during which it is installed.
    plat::ScopedClock scoped(&clock);
    Open();
    PickLength(12);
    CopyToField(TestProcedure.MaskStartPos, QStringLiteral("1"));
    CopyToField(TestProcedure.MaskEndPos, QStringLiteral("12"));
    SetText("EDT_SNStart", QStringLiteral("AB9999990007"));
    SetText("EDT_SNEnd", QStringLiteral("AB9999999999"));
    SetText("EDT_SNMask", QStringLiteral("ABYYMMDD####"));  // date mask off: letters stay literal
    // Positions under # keep the serial's own characters, here AB9999990007's 0007; the others are
    // taken from the mask.
    EXPECT_EQ(Text("EDT_SNStart"), QStringLiteral("ABYYMMDD0007"));

    SetText("EDT_SNStart", QStringLiteral("AB9999990007"));
    Set("CheckBox_AutoDateMask", true);
    EXPECT_EQ(TestProcedure.EnableAutoDateMask, 1);
    // Turning the option on refreshes both serials at once: 5 March 2024 becomes 240305, while the
    // counters 0007 and 9999 stay.
    EXPECT_EQ(Text("EDT_SNStart"), QStringLiteral("AB2403050007"));
    EXPECT_EQ(Text("EDT_SNEnd"), QStringLiteral("AB2403059999"));

    clock.SetLocalTime(QDateTime(QDate(2024, 12, 31), QTime(8, 0)));
    SetText("Edit_HexChar", QStringLiteral("MD"));
    EXPECT_EQ(FieldText(TestProcedure.HexChar), QStringLiteral("MD"));
    // With MD the month and day are written in hexadecimal and the year stays decimal: 24, then 12
    // as 0C, then 31 as 1F.
    EXPECT_EQ(Text("EDT_SNStart"), QStringLiteral("AB240C1F0007"));

    clock.SetLocalTime(QDateTime(QDate(2025, 1, 1), QTime(8, 0)));
    SetText("EDT_SNEnd", QStringLiteral("AB0000009x99"));
    // Setting text from code does not move the focus, so the exit event is raised by hand. It puts
    // in the new date, 250101, and the x in the counter comes back as 9.
    form->Events().Exit(C("EDT_SNEnd"));
    EXPECT_EQ(Text("EDT_SNEnd"), QStringLiteral("AB2501019999"));
}

TEST_F(SerialPageTest, RangeCheckWarnsAndRefuses) {
    Open();
    PickLength(6);
    struct Case {
        const char* begin;
        const char* end;
        // Equal ends are accepted as a range of one number. AC0001 lies above AB0010 although its
        // digits are lower, so the prefix takes part in the comparison.
        int expected;
    } cases[] = {{"AB0010", "AB0009", 0}, {"AB0010", "AB0010", 1}, {"AB0010", "AC0001", 1}};
    for (const Case& c : cases) {
        // The sink is emptied for each case, so the count belongs to this check alone: one warning
        // when refused, none when accepted.
        sink.Clear();
        SetText("EDT_SNStart", QLatin1String(c.begin));
        SetText("EDT_SNEnd", QLatin1String(c.end));
        EXPECT_EQ(form->Serial->CheckSNOverFlow(), c.expected) << c.begin << " " << c.end;
        EXPECT_EQ(sink.Count(), c.expected ? 0u : 1u);
    }
    // The last pair of the loop was accepted, so a refused pair is entered again to obtain the
    // warning text.
    SetText("EDT_SNStart", QStringLiteral("AB0010"));
    SetText("EDT_SNEnd", QStringLiteral("AB0009"));
    sink.Clear();
    form->Serial->CheckSNOverFlow();
    EXPECT_EQ(sink.Last().caption, QStringLiteral("WARNING"));
    EXPECT_EQ(sink.Last().text, QStringLiteral("SN Overflow!\r\nEnd SN < Begin SN, please check SN setting!"));
}

TEST_F(SerialPageTest, PortSerialsByRule) {
    Open();
    PickLength(6);
    SetText("EDT_SNMask", QStringLiteral("AB####"));
    SetText("EDT_SNStart", QStringLiteral("AB0001"));
    TestProcedure.SNRULE = 0;
    TestProcedure.ProgramISP = 1;
    QStringList serials;
    for (int port = 0; port < 4; ++port) {
        QString s;
        ASSERT_TRUE(form->Serial->AssignPortSerial(port, s));
        serials << s;
    }
    EXPECT_EQ(serials, (QStringList{"AB0001", "AB0002", "AB0003", "AB0004"}));
    // Under rule 0 each call uses up the begin serial and moves the field on, so after four ports
    // it holds the next free number.
    EXPECT_EQ(Text("EDT_SNStart"), QStringLiteral("AB0005"));

    TestProcedure.SNRULE = 1;
    QString s;
    ASSERT_TRUE(form->Serial->AssignPortSerial(0, s));
    ASSERT_TRUE(form->Serial->AssignPortSerial(1, s));
    // Under rule 1 the first call must leave the number in place: port 1 gets the same AB0005 and
    // the field does not advance.
    EXPECT_EQ(s, QStringLiteral("AB0005"));
    EXPECT_EQ(Text("EDT_SNStart"), QStringLiteral("AB0005"));

    TestProcedure.SNRULE = 2;
    // Port index 2 belongs to LB_Device3, as the labels count from 1. The label is a local with a
    // parent; it is destroyed before the form and removes itself from it, so it is not deleted
    // twice.
    QLabel label(QStringLiteral("Port 3 SN:ZX9876543"), form->centralWidget());
    label.setObjectName(QStringLiteral("LB_Device3"));
    ASSERT_TRUE(form->Serial->AssignPortSerial(2, s));
    // Under rule 2 the serial comes from the text after "SN:" on the label, cut to the chosen
    // length of 6.
    EXPECT_EQ(s, QStringLiteral("ZX9876"));
}

}  // namespace
