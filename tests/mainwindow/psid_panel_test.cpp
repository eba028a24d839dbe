// The "PSID  Set" panel: opening, the OK checks, abandoning, the save into [PSID].
#include "mainwindow/pages/psid_panel.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/parameter_page_fixture.h"
#include "config/test_procedure.h"
#include "platform/ini_file.h"

namespace {

// Gives each test the panel over a configuration called Line1, whose file starts with the check
// off and no identity stored. A test fills the controls, presses OK or Close, then compares the
// controls, the file on disk and the TestProcedure record.
class PsidPanelTest : public ParameterPageTest {
protected:
    void SetUp() override {
        ParameterPageTest::SetUp();
        // PSIDInfo is left out on purpose: its mere presence in the file later shows that a save
        // took place.
        station.Text("Config/Line1.ini", "[TESTPROCEDURE]\nModelName=Line1\n[PSID]\nPSIDCheck=0\n");
        Open([](__SYSTEM_INI& s) { s.ShowSupportPSID = s.ShowSecurity = 1; });
        // The name matches Config/Line1.ini, the file from which the tests read the saved values
        // back.
        C<QComboBox>("CMB_ConfigList")->addItem(QStringLiteral("Line1"));
    }
    void TearDown() override {
        // The station settings are global, so the two switches turned on in SetUp would otherwise
        // carry over into the next test.
        SystemIni.clear();
        ParameterPageTest::TearDown();
    }
    // The two fields get different letters, so a save that swapped PSID and MSID would be noticed.
    // setText also works on a disabled field, which is why lengths can be filled in with the check
    // box off.
    void Fill(bool on, int psidLength, int msidLength) const {
        Set("CB_PsidSet", on);
        C<QLineEdit>("EDT_PsidSet")->setText(QString(psidLength, QLatin1Char('P')));
        C<QLineEdit>("EDT_MsidSet")->setText(QString(msidLength, QLatin1Char('M')));
    }
    bool PanelShown() const { return form::IsShown(C("PL_PsidSet")); }
    bool BaseEnabled() const { return C("PL_FormBase")->isEnabled(); }
    // Builds a new IniFile on each call, so a check made after a save does not look at an object
    // opened before it.
    plat::IniFile File() const { return plat::IniFile(station.File("Config/Line1.ini")); }
};

TEST_F(PsidPanelTest, OpenPlacesLocksAndShowsLengths) {
    Set("CB_PsidSet", false);
    // Set before the panel opens, so the "(3)" and "(0)" below show that opening itself counts the
    // lengths, without an edit in the panel.
    C<QLineEdit>("EDT_PsidSet")->setText(QStringLiteral("abc"));
    form->Psid->BTN_SetPSIDClick();
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(C("PL_PsidSet")->pos(), QPoint(404, 304));
    EXPECT_FALSE(BaseEnabled());
    EXPECT_EQ(Text("LB_PsidSet2"), QStringLiteral("(3)"));
    EXPECT_EQ(Text("LB_MsidSet2"), QStringLiteral("(0)"));
    EXPECT_FALSE(C("EDT_PsidSet")->isEnabled());
    Set("CB_PsidSet", true);
    for (form::ControlName n : form::ControlNames{"CB_PsidFromFile", "LB_PsidSet", "EDT_PsidSet", "LB_PsidSet2", "LB_MsidSet", "EDT_MsidSet",
                          "LB_MsidSet2"})
        EXPECT_TRUE(form::OwnEnabled(C(n))) << n;
    // With the panel already open, the count has to follow the text at once.
    C<QLineEdit>("EDT_MsidSet")->setText(QStringLiteral("12345"));
    EXPECT_EQ(Text("LB_MsidSet2"), QStringLiteral("(5)"));
}

// The lengths count only while the check box is on: 31 and 15 characters are refused with one
// joint message, yet 5 and 3 with the box off are accepted, and those texts are still saved.
TEST_F(PsidPanelTest, OkChecks) {
    struct Case {
        bool on;
        int psid, msid;
        const char* message;  // nullptr: accepted and saved
    } cases[] = {
        {true, 31, 16, "PSID have to be 32 characters"},
        {true, 31, 15, "PSID have to be 32 characters and \n\rMSID have to be 16 characters"},
        {true, 32, 15, "MSID have to be 16 characters"},
        {false, 5, 3, nullptr},
        {true, 32, 16, nullptr},
    };
    for (const Case& c : cases) {
        // Each round starts from a file without PSIDInfo, so a value saved by one case cannot pass
        // for the result of another.
        station.Text("Config/Line1.ini", "[PSID]\nPSIDCheck=0\n");
        sink.Clear();
        form->Psid->BTN_SetPSIDClick();
        Fill(c.on, c.psid, c.msid);
        C<QAbstractButton>("BTN_PsidSet")->click();
        if (c.message) {
            ASSERT_EQ(sink.Count(), 1u);
            EXPECT_EQ(sink.Last().caption, QStringLiteral("Error"));
            EXPECT_EQ(sink.Last().text, QLatin1String(c.message));
            EXPECT_TRUE(PanelShown());
            EXPECT_FALSE(File().ValueExists("PSID", "PSIDInfo"));
            // A refused OK leaves the panel open and the form locked, so it is closed by hand
            // before the next round opens it again.
            form->Psid->BTN_PsidSetCloseClick();
        } else {
            EXPECT_EQ(sink.Count(), 0u);
            EXPECT_FALSE(PanelShown());
            EXPECT_TRUE(BaseEnabled());
            // The default of -1 is neither of the two valid values, so a key that was not written
            // fails the check in both cases.
            EXPECT_EQ(File().ReadInteger("PSID", "PSIDCheck", -1), c.on ? 1 : 0);
            EXPECT_EQ(File().ReadString("PSID", "PSIDInfo", ""), QString(c.psid, QLatin1Char('P')));
            EXPECT_EQ(File().ReadString("PSID", "MSIDInfo", ""), QString(c.msid, QLatin1Char('M')));
            EXPECT_EQ(TestProcedure.PSIDCheck, c.on ? 1 : 0);
            EXPECT_EQ(TestProcedure.MSIDInfo, QString(c.msid, QLatin1Char('M')));
        }
    }
}

// Blanks at either end of a PSID or MSID are part of it: the saved
// configuration reads back the same 32 and 16 characters, still checked.
TEST_F(PsidPanelTest, BlanksAtTheEndsSurviveTheSaveAndTheLoad) {
    // Trimmed, these would be 31 and 15 characters long and would no longer meet the lengths that
    // OK demands.
    const QString psid = QStringLiteral(" PSID-WITH-A-LEADING-BLANK-00001"), msid = QStringLiteral("MSID-TRAILING-1 ");
    ASSERT_EQ(psid.size(), 32);
    ASSERT_EQ(msid.size(), 16);
    form->Psid->BTN_SetPSIDClick();
    Set("CB_PsidSet", true);
    C<QLineEdit>("EDT_PsidSet")->setText(psid);
    C<QLineEdit>("EDT_MsidSet")->setText(msid);
    C<QAbstractButton>("BTN_PsidSet")->click();
    ASSERT_EQ(sink.Count(), 0u);
    // Emptied so that the values checked below can come only from the file and not from what the
    // save left in the record.
    TestProcedure.clear();
    ASSERT_TRUE(LoadConfigIni(ConfigFilePath(QStringLiteral("Line1"))));
    EXPECT_EQ(TestProcedure.PSIDInfo, psid);
    EXPECT_EQ(TestProcedure.MSIDInfo, msid);
    EXPECT_EQ(TestProcedure.PSIDCheck, 1);
}

TEST_F(PsidPanelTest, CloseRestoresTheKeptValuesAndSavesNothing) {
    // Filled in before the panel opens: these are the values that Close has to bring back after
    // the edits made inside it.
    Fill(true, 32, 16);
    const QByteArray before = station.Read("Config/Line1.ini");
    form->Psid->BTN_SetPSIDClick();
    Fill(false, 3, 4);
    C<QAbstractButton>("BTN_PsidSetClose")->click();
    EXPECT_FALSE(PanelShown());
    EXPECT_TRUE(BaseEnabled());
    EXPECT_TRUE(On("CB_PsidSet"));
    EXPECT_EQ(Text("EDT_PsidSet"), QString(32, QLatin1Char('P')));
    EXPECT_EQ(Text("EDT_MsidSet"), QString(16, QLatin1Char('M')));
    EXPECT_EQ(station.Read("Config/Line1.ini"), before);
}

TEST_F(PsidPanelTest, IdentitiesAreMaskedUntilRevealed) {
    form->Psid->BTN_SetPSIDClick();
    EXPECT_EQ(C<QLineEdit>("EDT_PsidSet")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(C<QLineEdit>("EDT_MsidSet")->echoMode(), QLineEdit::Password);
    Set("CB_PsidShow", true);
    EXPECT_EQ(C<QLineEdit>("EDT_PsidSet")->echoMode(), QLineEdit::Normal);
    C<QAbstractButton>("BTN_PsidSetClose")->click();
    // The show box was still ticked when the panel closed, so closing has to mask the fields again
    // by itself.
    EXPECT_EQ(C<QLineEdit>("EDT_MsidSet")->echoMode(), QLineEdit::Password);
}

}  // namespace
