/*
 * Drives the light-switch page and its three option dialogs from a small CSV file in a temporary
 * folder, with no person at the screen. The fixture writes the file, points the page at it and
 * replaces the dialog runner, so a double-click shows the dialog, hands it to the test's action
 * and returns. The tests then compare the text in the list, the global LightSwitchItem and the
 * files on disk. An edit reaches the list first and the CSV file or firmware image only through
 * the page's save and update calls. Program folder, runner and dialogs are shared globals, so
 * teardown resets them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "common/temp_dir.h"
#include "mainwindow/dialogs/light_switch_dialogs.h"
#include "mainwindow/pages/light_switch_page.h"
#include "hardware/program_folder.h"
#include "platform/messages.h"

namespace {

// The first cell is the version, and the Section line gives the base address 200h for the items
// below it. The items vary in type (hex, dec, str), bit count and editor kind (text, drop, check),
// and each choice is written as code/label. Mode, with offset 20h, therefore lies at 200h + 20h =
// 220h in the image.
const char kCsv[] =
    "ZEL-5520-CID-V1.02,,,\r\n"
    "PCIe,Section,200h,\r\n"
    "1,Maximum Link Speed,3h,hex,14h,0,4,drop,3,1h/Gen1,2h/Gen2,3h/Gen3,\r\n"
    "1,Hex12,1Fh,hex,2h,0,12,text,0,\r\n"
    "1,Dec8,7,dec,4h,0,8,text,0,\r\n"
    "1,Dec20,5,dec,5h,0,20,text,0,\r\n"
    "1,Name,ABC,str,10h,0,64,text,0,\r\n"
    "1,Mode,0h,hex,20h,0,2,drop,3,0h/Off,1h/On,2h/Auto,\r\n"
    "1,Level,1,dec,21h,0,8,drop,2,1/A,11/B,\r\n"
    "1,Flag,1h,hex,22h,3,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,Odd,1,dec,23h,0,8,slider,0,\r\n";

// Positions in the list, in the order of the kCsv lines after the version line; kTable is the
// Section line. A line added to or moved in kCsv needs the same change here, and the row count in
// PageShowsTheFileAndItsVersion has to follow.
enum Row { kTable, kSpeed, kHex12, kDec8, kDec20, kName, kMode, kLevel, kFlag, kOdd };

// Gives each test a freshly loaded page and stands in for the operator: Edit opens a row's dialog
// and runs the test's action on it.
class LightSwitchEditors : public ::testing::Test {
protected:
    // The folder path, the file and the ConfigName hook have to be in place before
    // LoadLightSwitchCsv, because the name "Default" leads to Config/Default_LightSwitch.csv.
    void SetUp() override {
        ProgramFolderPath = dir.Path();
        dir.Write(QStringLiteral("Config/Default_LightSwitch.csv"), kCsv);
        sheet.resize(1180, 680);
        page.ConfigName = [this] { return configName; };
        page.ConfigLink = [] { return LightSwitchConfigLink{}; };
        page.LoadLightSwitchCsv();
        // Takes the place of a blocking dialog loop. The action runs while the dialog is visible,
        // and a dialog that it leaves open is rejected, so the double-click returns in any case.
        SetLightSwitchDialogRunner([this](QDialog& d) {
            ++shown;
            d.show();
            if (action) action(d);
            if (d.isVisible()) d.reject();  // left open: the operator closes it
        });
    }
    void TearDown() override {
        // The runner captures this, so it must not outlive the fixture.
        SetLightSwitchDialogRunner({});
        DestroyLightSwitchDialogs();
        ProgramFolderPath.clear();
    }

    // Column 2 is the item value as the operator sees it: the label for a drop or check item
    // ("Auto"), not the stored code ("2h").
    QString Shown(int row) const { return page.ListView_LightSwitch->topLevelItem(row)->text(2); }

    // Selects a row and double-clicks it with the given operator action.
    void Edit(int row, std::function<void(QDialog&)> act) {
        // The runner picks the action up from the member while ListView_LightSwitchDblClick is
        // still running. It is cleared afterwards because its captures refer to locals of the
        // calling test. If no dialog opens, the action does not run, so checks inside it are
        // skipped silently.
        action = std::move(act);
        page.ListView_LightSwitch->setCurrentItem(page.ListView_LightSwitch->topLevelItem(row));
        page.ListView_LightSwitchDblClick();
        action = nullptr;
    }

    // The three casts are unchecked: the row passed to Edit must have the matching editor kind
    // (text here, drop and check below), otherwise the behaviour is undefined.
    static TFM_LightSwitchEditOption& EditDialog(QDialog& d) { return static_cast<TFM_LightSwitchEditOption&>(d); }
    static TFM_LightSwitchComboboxOption& DropDialog(QDialog& d) {
        return static_cast<TFM_LightSwitchComboboxOption&>(d);
    }
    static TFM_LightSwtichCheckBoxOption& CheckDialog(QDialog& d) {
        return static_cast<TFM_LightSwtichCheckBoxOption&>(d);
    }
    // Sends real key events one at a time, so that the key filter and the length limit both take
    // part; setText would go round the filter.
    static void Type(TFM_LightSwitchEditOption& d, const QString& keys) {
        d.Edit_LightSwitchEditTemplate->clear();
        QTest::keyClicks(d.Edit_LightSwitchEditTemplate, keys);
    }

    // Members are destroyed in reverse order, so the page goes before its parent sheet, and the
    // folder goes last.
    testutil::TempDir dir;
    plat::MessageSink sink;
    QWidget sheet;
    LightSwitchPage page{&sheet};
    QString configName = QStringLiteral("Default");
    std::function<void(QDialog&)> action;
    // Number of dialogs the runner was given; 0 proves that a double-click opened nothing.
    int shown = 0;
};

TEST_F(LightSwitchEditors, TableRowAndNoSelectionOpenNothing) {
    Edit(kTable, [](QDialog&) { FAIL(); });
    page.ListView_LightSwitch->clearSelection();
    // Clearing the selection leaves the current item in place in Qt, so it has to be reset
    // separately.
    page.ListView_LightSwitch->setCurrentItem(nullptr);
    page.ListView_LightSwitchDblClick();
    EXPECT_EQ(shown, 0);
}

TEST_F(LightSwitchEditors, DialogsHaveTheirCaptionAndSize) {
    CreateLightSwitchDialogs(&sheet);
    // The table copies the global dialog pointers, so it has to come after the create call.
    const struct {
        QDialog* dialog;
        QSize size;
    } cases[] = {{FM_LightSwitchEditOption, {513, 115}},
                 {FM_LightSwitchComboboxOption, {429, 119}},
                 {FM_LightSwtichCheckBoxOption, {358, 120}}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.dialog->windowTitle(), QStringLiteral("Option Update"));
        EXPECT_EQ(c.dialog->size(), c.size);
    }
}

TEST_F(LightSwitchEditors, EditDialogLimitsByTypeAndBitCount) {
    struct Case {
        int row;
        int maxLength;
        const char* maxText;
        const char* inputType;  // nullptr: hidden (hexadecimal, "0x" shown)
        const char* edit;
        const char* totalBits;
    };
    // Hex digits are 12 / 4 = 3 and string characters 64 / 8 = 8. The decimal range goes by whole
    // bytes: 8 bits give 2^8 - 1 = 255 with 3 digits, while 20 bits round up to 24 and give 2^24 -
    // 1 = 16777215 with 8 digits. The exact 20-bit limit is applied on saving, see the next test.
    const Case cases[] = {
        {kHex12, 3, "3", nullptr, "1F", "(Total 12 bits)"},
        {kDec8, 3, "0~255", "Decimal", "7", "(Total 8 bits)"},
        {kDec20, 8, "0~16777215", "Decimal", "5", "(Total 20 bits)"},
        {kName, 8, "8", "String", "ABC", "(Total 64 bits)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Edit(c.row, [&](QDialog& q) {
            auto& d = EditDialog(q);
            EXPECT_EQ(d.Edit_LightSwitchEditTemplate->maxLength(), c.maxLength);
            EXPECT_EQ(d.Label_MaxInputLength->text(), QLatin1String(c.maxText));
            EXPECT_TRUE(d.Label_MaxInputLength->isVisible());
            EXPECT_EQ(d.Label_hex->isVisible(), c.inputType == nullptr);
            EXPECT_EQ(d.Label_InputType->isVisible(), c.inputType != nullptr);
            if (c.inputType) {
                EXPECT_EQ(d.Label_InputType->text(), QLatin1String(c.inputType));
            }
            // The edit shows a hex value without its suffix: the file's 1Fh appears as 1F.
            EXPECT_EQ(d.Edit_LightSwitchEditTemplate->text(), QLatin1String(c.edit));
            EXPECT_EQ(d.Label_TotalBits->text(), QLatin1String(c.totalBits));
        });
    }
}

TEST_F(LightSwitchEditors, EditDialogSavesOnlyValuesThatFit) {
    struct Case {
        int row;
        const char* typed;
        const char* message;  // nullptr: saved
        const char* shown;    // the row afterwards
    };
    // The limit is the largest value of the bit count: 255 fits 8 bits and 256 does not; 1048575 =
    // 2^20 - 1 fits 20 bits and 1048576 does not. A saved hex value gets its h back, so 2A becomes
    // 2Ah.
    const Case cases[] = {
        {kHex12, "FFFF", nullptr, "FFFh"},  // the fourth digit is not taken
        {kHex12, "2A", nullptr, "2Ah"},
        {kDec8, "256", "Input Value > Max Support, Please Modify!!", "7"},
        {kDec8, "255", nullptr, "255"},
        {kDec20, "1048576", "Input Value > Max Support, Please Modify!!", "5"},
        {kDec20, "1048575", nullptr, "1048575"},
        {kName, "ZEL-9", nullptr, "ZEL-9"},
        {kDec8, "", "Please Input Value, It Cannot be Empty!!", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Puts the file's values back. Without it the last case would find the 255 saved earlier
        // instead of 7.
        page.LoadLightSwitchCsv();
        sink.Clear();
        bool stayedOpen = false;
        Edit(c.row, [&](QDialog& q) {
            Type(EditDialog(q), QLatin1String(c.typed));
            EditDialog(q).Button_EditTemplateSave->click();
            // Has to be read inside the action, since the runner closes a dialog that is still
            // open straight afterwards.
            stayedOpen = q.isVisible();
        });
        EXPECT_EQ(stayedOpen, c.message != nullptr);
        if (c.message) {
            EXPECT_EQ(sink.Last().text, QLatin1String(c.message));
        } else {
            EXPECT_EQ(sink.Count(), 0u);
        }
        EXPECT_EQ(Shown(c.row), QLatin1String(c.shown));
    }
}

TEST_F(LightSwitchEditors, RangeCheckRefusesPastedTextThatIsNoNumber) {
    Edit(kDec20, [](QDialog& q) {
        auto& d = EditDialog(q);
        const struct {
            const char* text;
            bool fits;
        } cases[] = {{"0", true}, {"12a", false}, {"-1", false}, {"99999999999999999999999", false}};
        // setText bypasses the key filter, so CheckValueOver has to refuse non-numbers itself. The
        // long number is cut to the edit's 8 characters, and 99999999 is still above 1048575.
        for (const auto& c : cases) {
            d.Edit_LightSwitchEditTemplate->setText(QLatin1String(c.text));
            EXPECT_EQ(d.CheckValueOver(), c.fits) << c.text;
        }
    });
}

TEST_F(LightSwitchEditors, KeyFilterFollowsTheValueType) {
    struct Case {
        int row;
        const char* typed;
        const char* result;
    };
    // Hex keeps 0-9 and a-f in the case typed, decimal keeps digits only, and a string lets g and
    // the minus sign through.
    const Case cases[] = {
        {kHex12, "g1-a", "1a"},
        {kDec20, "1a2-3", "123"},
        {kName, "g-1", "g-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Edit(c.row, [&](QDialog& q) {
            Type(EditDialog(q), QLatin1String(c.typed));
            EXPECT_EQ(EditDialog(q).Edit_LightSwitchEditTemplate->text(), QLatin1String(c.result));
        });
    }
    // Enter in a number edit is dropped and moves on to the Save button.
    Edit(kDec8, [](QDialog& q) {
        auto& d = EditDialog(q);
        QChar enter(13);
        // The key is passed by reference: a null character on return means it was swallowed.
        // Backspace (8) must come back unchanged, or the operator could not correct a number.
        d.Edit_LightSwitchEditTemplateKeyPress(enter);
        EXPECT_TRUE(enter.isNull());
        QChar back(8);
        d.Edit_LightSwitchEditTemplateKeyPress(back);
        EXPECT_EQ(back, QChar(8));
        // Through the edit: Enter leaves the text alone, Tab still moves the focus.
        d.activateWindow();
        d.Edit_LightSwitchEditTemplate->setFocus();
        QTest::keyClick(d.Edit_LightSwitchEditTemplate, Qt::Key_Return);
        // In a QDialog an unhandled Return can press the default button. The dialog still being
        // open shows that Enter only moved on and saved nothing.
        EXPECT_TRUE(q.isVisible());
        EXPECT_EQ(d.Edit_LightSwitchEditTemplate->text(), QStringLiteral("7"));
    });
}

TEST_F(LightSwitchEditors, ClosingTheEditDialogChangesNothing) {
    Edit(kHex12, [](QDialog& q) {
        Type(EditDialog(q), QStringLiteral("3"));
        // Closing discards the typed text here, unlike in the drop dialog, where it takes the
        // selected entry.
        q.close();
    });
    EXPECT_EQ(Shown(kHex12), QStringLiteral("1Fh"));
}

TEST_F(LightSwitchEditors, DropDialogStoresCodeOrPositionAndShowsTheLabel) {
    Edit(kMode, [](QDialog& q) {
        auto& d = DropDialog(q);
        EXPECT_EQ(d.ComboBox_LightSwitchComboBoxTemplate->count(), 3);
        EXPECT_EQ(d.ComboBox_LightSwitchComboBoxTemplate->currentText(), QStringLiteral("Off"));
        d.ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(2);
        d.Button_LightSwitchComboBoxTemplateSave->click();
    });
    // For Mode the position and the code are both 2, so this alone cannot tell which one is
    // stored. Level below can: its position 1 carries the code 11.
    EXPECT_EQ(LightSwitchItem.ItemValue, QStringLiteral("2h"));
    EXPECT_EQ(Shown(kMode), QStringLiteral("Auto"));

    Edit(kLevel, [](QDialog& q) {
        // The value 1 has to select 1/A by the whole code, since 11/B also contains a 1.
        EXPECT_EQ(DropDialog(q).ComboBox_LightSwitchComboBoxTemplate->currentText(), QStringLiteral("A"));
        DropDialog(q).ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(1);
        DropDialog(q).Button_LightSwitchComboBoxTemplateSave->click();
    });
    EXPECT_EQ(LightSwitchItem.ItemValue, QStringLiteral("11"));
    EXPECT_EQ(Shown(kLevel), QStringLiteral("B"));  // the code 11, not the 1 it contains

    // Closing by the title bar takes the selected entry too.
    Edit(kSpeed, [](QDialog& q) {
        EXPECT_EQ(DropDialog(q).ComboBox_LightSwitchComboBoxTemplate->currentText(), QStringLiteral("Gen3"));
        DropDialog(q).ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(0);
        q.close();
    });
    // Nothing was saved with the button, yet position 0 replaced the file's 3h (Gen3).
    EXPECT_EQ(Shown(kSpeed), QStringLiteral("Gen1"));
}

TEST_F(LightSwitchEditors, CheckDialogStoresOneOrZero) {
    Edit(kFlag, [](QDialog& q) {
        auto& d = CheckDialog(q);
        EXPECT_TRUE(d.CheckBox_LightSwitchCheckBoxTemplate->isChecked());
        EXPECT_EQ(d.Label_LightSwitchCheckBoxTemplate->text(), QStringLiteral("Flag"));
        d.CheckBox_LightSwitchCheckBoxTemplate->setChecked(false);
        d.Button_LightSwitchCheckBoxTemplateSave->click();
    });
    // The tick is stored as a code in the item's number format, and the list looks its label up:
    // 0h gives Disable.
    EXPECT_EQ(LightSwitchItem.ItemValue, QStringLiteral("0h"));
    EXPECT_EQ(Shown(kFlag), QStringLiteral("Disable"));

    Edit(kFlag, [](QDialog& q) {
        EXPECT_FALSE(CheckDialog(q).CheckBox_LightSwitchCheckBoxTemplate->isChecked());
        CheckDialog(q).CheckBox_LightSwitchCheckBoxTemplate->setChecked(true);
        q.close();  // the title bar: nothing changes
    });
    EXPECT_EQ(Shown(kFlag), QStringLiteral("Disable"));
}

TEST_F(LightSwitchEditors, UnknownEditorKindOpensNothing) {
    // "slider" is none of the known editor kinds. The page reports it before any dialog reaches
    // the runner, and the value stays as it was.
    Edit(kOdd, [](QDialog&) { FAIL(); });
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(sink.Last().text, QStringLiteral("Unknown UI type"));
    EXPECT_EQ(Shown(kOdd), QStringLiteral("1"));
}

// ---------------------------------------------------------------- page

TEST_F(LightSwitchEditors, PageShowsTheFileAndItsVersion) {
    EXPECT_EQ(page.Edit_LightSwitchVer->text(), QStringLiteral("ZEL-5520-CID-V1.02"));
    EXPECT_TRUE(page.Edit_LightSwitchVer->isReadOnly());
    // One Section line and nine items. It is an assertion because the lines below dereference the
    // rows.
    ASSERT_EQ(page.ListView_LightSwitch->topLevelItemCount(), 10);
    EXPECT_EQ(page.ListView_LightSwitch->topLevelItem(kTable)->text(0), QStringLiteral("PCIe"));
    EXPECT_EQ(Shown(kSpeed), QStringLiteral("Gen3"));
    const QStringList titles{"Table Name", "Item Name", "Item Value"};
    const int widths[] = {105, 365, 335};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(page.ListView_LightSwitch->headerItem()->text(i), titles[i]);
        EXPECT_EQ(page.ListView_LightSwitch->columnWidth(i), widths[i]);
    }
}

TEST_F(LightSwitchEditors, SavingNeedsTheGate) {
    EXPECT_FALSE(page.Button_LightSwitchSave->isEnabled());
    // Called directly, this checks the handler itself: with no EditGate set it refuses, just as
    // with a gate that returns false. Only a gate that returns true enables both save buttons.
    page.Button_LightSwitchEditConfigClick();  // no gate: refused
    EXPECT_FALSE(page.Button_LightSwitchSave->isEnabled());
    page.EditGate = [] { return false; };
    page.Button_LightSwitchEditConfig->click();
    EXPECT_FALSE(page.Button_LightSwitchSaveConfigAs->isEnabled());
    page.EditGate = [] { return true; };
    page.Button_LightSwitchEditConfig->click();
    EXPECT_TRUE(page.Button_LightSwitchSave->isEnabled());
    EXPECT_TRUE(page.Button_LightSwitchSaveConfigAs->isEnabled());

    Edit(kMode, [](QDialog& q) {
        DropDialog(q).ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(1);
        DropDialog(q).Button_LightSwitchComboBoxTemplateSave->click();
    });
    page.Button_LightSwitchSave->click();
    // Saving locks the page again, so the next change needs the gate once more.
    EXPECT_FALSE(page.Button_LightSwitchSave->isEnabled());
    const QByteArray saved = dir.Read(QStringLiteral("Config/Default_LightSwitch.csv"));
    // Only the value cell differs from kCsv (0h became 1h); offset, bit count and choices must
    // survive the rewrite.
    EXPECT_TRUE(saved.contains("1,Mode,1h,hex,20h,0,2,drop,3,0h/Off,1h/On,2h/Auto,\r\n"));
    EXPECT_TRUE(saved.endsWith("h,0000h,\r\n"));
}

TEST_F(LightSwitchEditors, ActivatingThePageDropsUnsavedEdits) {
    page.EditGate = [] { return true; };
    page.Button_LightSwitchEditConfig->click();
    // No button is pressed: the runner's reject closes the dialog, and that already takes the
    // entry into the list. It is not in the file, so the reload in PageActivated brings back Off.
    Edit(kMode, [](QDialog& q) { DropDialog(q).ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(2); });
    EXPECT_EQ(Shown(kMode), QStringLiteral("Auto"));
    page.PageActivated();
    EXPECT_EQ(Shown(kMode), QStringLiteral("Off"));
    EXPECT_FALSE(page.Button_LightSwitchSave->isEnabled());
}

TEST_F(LightSwitchEditors, SaveConfigAsWritesUnderTheNewCurrentName) {
    // The page asks ConfigName again after this hook, so the changed name decides which file is
    // written.
    page.SaveANewIniFile = [this] { configName = QStringLiteral("Second"); };
    page.Button_LightSwitchSaveConfigAsClick();
    EXPECT_TRUE(QFile::exists(dir.File("Config/Second_LightSwitch.csv")));
    EXPECT_FALSE(page.Button_LightSwitchSaveConfigAs->isEnabled());
    // A cancelled dialog leaves the name: the list goes to the current file.
    page.SaveANewIniFile = [] {};
    const QByteArray before = dir.Read(QStringLiteral("Config/Second_LightSwitch.csv"));
    // With the name unchanged the file must stay byte for byte the same.
    page.Button_LightSwitchSaveConfigAsClick();
    EXPECT_EQ(dir.Read(QStringLiteral("Config/Second_LightSwitch.csv")), before);
}

TEST_F(LightSwitchEditors, UpdateWritesTheListIntoTheImage) {
    EXPECT_EQ(MainLightSwitchPage, &page);
    // An image of zeros, so that bytes set by the update stand out.
    dir.Write(QStringLiteral("Firmware/LightSwitch5520.bin"), QByteArray(4096, '\0'));
    Edit(kMode, [](QDialog& q) {
        DropDialog(q).ComboBox_LightSwitchComboBoxTemplate->setCurrentIndex(2);
        DropDialog(q).Button_LightSwitchComboBoxTemplateSave->click();
    });
    ASSERT_EQ(page.UpdateLightSwitchBinary(), 1);
    const QByteArray image = dir.Read(QStringLiteral("Firmware/LightSwitch5520.bin"));
    // 200h + 20h = 220h; choice 2h fills the low bits of a byte that was zero.
    EXPECT_EQ(uint8_t(image[0x220]), 0x02);  // Auto
    // 200h + 10h = 210h; 64 bits are 8 bytes, so ABC is padded with five spaces.
    EXPECT_EQ(image.mid(0x210, 8), QByteArray("ABC     "));
    // The update stores the list in the CSV file as well, although Save was not pressed.
    EXPECT_TRUE(dir.Read(QStringLiteral("Config/Default_LightSwitch.csv")).contains("1,Mode,2h,hex,"));
}

// Pictures of the page and the dialogs for review (in the build folder).
TEST_F(LightSwitchEditors, GrabsPictures) {
    const QString out = qEnvironmentVariable("MP_BINARY_DIR");
    if (out.isEmpty()) GTEST_SKIP();
    const QString folder = out + QStringLiteral("/screens/");
    QDir().mkpath(folder);
    sheet.show();
    EXPECT_TRUE(sheet.grab().save(folder + QStringLiteral("lightswitch_page.png")));
    // One row for each of the three dialogs; the picture is taken inside the action, while the
    // dialog is visible.
    const struct {
        int row;
        const char* file;
    } rows[] = {{kHex12, "lightswitch_edit.png"}, {kMode, "lightswitch_drop.png"}, {kFlag, "lightswitch_check.png"}};
    for (const auto& r : rows)
        Edit(r.row, [&](QDialog& q) { EXPECT_TRUE(q.grab().save(folder + QLatin1String(r.file))); });
}

}  // namespace
