// Every test of the windows fails when a control is looked up by a name that
// names no control: such a lookup is a programming error, never a silent no-op.
#include <gtest/gtest.h>

#include <QStringList>

#include "mainwindow/main_form.h"

namespace {

class MissingControlListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { TMainForm::ClearMissingControlLookups(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const QStringList missing = TMainForm::MissingControlLookups();
        TMainForm::ClearMissingControlLookups();
        if (!missing.isEmpty()) ADD_FAILURE() << "controls looked up and not found: " << missing.join(", ").toStdString();
    }
};

const bool g_listenerInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new MissingControlListener);
    return true;
}();

TEST(ControlLookup, AnUnknownNameIsRecorded) {
    TMainForm form;
    EXPECT_NE(form.Ctl("PC_Main"), nullptr);
    EXPECT_TRUE(TMainForm::MissingControlLookups().isEmpty());
    EXPECT_EQ(form.Ctl("NoSuchControl"), nullptr);
    EXPECT_EQ(TMainForm::MissingControlLookups(), QStringList{QStringLiteral("NoSuchControl")});
    TMainForm::ClearMissingControlLookups();
}

TEST(ControlLookup, CloseQueryLooksUpOnlyControlsThatExist) {
    TMainForm form;
    EXPECT_TRUE(form.FormCloseQuery());
    EXPECT_TRUE(TMainForm::MissingControlLookups().isEmpty()) << TMainForm::MissingControlLookups().join(", ").toStdString();
}

}  // namespace
