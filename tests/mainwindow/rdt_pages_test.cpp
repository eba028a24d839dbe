// The burn-in result page and the 8-port burn-in read page after a
// read-burn-in run over simulated drives holding a passed, a failed, an
// unfinished, a garbage and no burn-in result block: each port's stored copy
// shows its own result text and colour, the page's save writes one text per
// port, the 8-port memos show failures as failures, and both pages are laid out
// without overlap or cut text (MP_GRAB_DIR keeps the pictures).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "common/layout_check.h"
#include "common/rdt_blocks.h"
#include "common/rdt_station.h"
#include "config/system_ini.h"
#include "config/test_procedure.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "mainwindow/pages/eight_port_rdt_page.h"
#include "mainwindow/pages/rdt_result_page.h"
#include "mainwindow/run_panel.h"
#include "platform/clock.h"

namespace {

class RdtPagesTest : public ::testing::Test, public testutil::RdtStation {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Prepare());
        SystemIni.ReadRDTThenPowerOff = 1;
        TestProcedure.clear();
        form = std::make_unique<TMainForm>();
        form->SetTabSheetVisible("TS_8PortRdtInfo", true);
        page = form->RdtResult;
        ASSERT_NE(page, nullptr);
        UseResults(form->Run->Controller().RdtResults());  // what the window's run finish fills
        page->startRun = [this](QObject*) {
            runs++;
            RunReadBurnIn(RunSnapshot{});
        };
        AddDrives({{"RDT-PASS-01", testutil::PassedRdtBlock(), 160},
                   {"RDT-FAIL-02", testutil::FailedRdtBlock(25), 160},
                   {"RDT-UNFIN-03", testutil::UnfinishedRdtBlock(), 160},
                   {"RDT-GARBAGE-04", testutil::GarbageRdtBlock(), 160},
                   {"RDT-NONE-05", {}, 160}});
        ASSERT_NO_FATAL_FAILURE(OpenLibrary());
        form->resize(TMainForm::kClientWidth, TMainForm::kClientHeight + 22);
        form->show();
    }
    void TearDown() override {
        form.reset();
        Release();
        TestProcedure.clear();
    }

    QString Text(form::ControlName name) {
        auto* e = form->Ctl<QLineEdit>(name);
        return e ? e->text() : QString();
    }
    // the bad-count edits, made by the page: by channel and chip enable
    QString BadCount(int ch, int ce) {
        auto* e = form->Ctl<QLineEdit>(QStringLiteral("Edit_RDTCH%1CE%2BadCount").arg(ch).arg(ce));
        return e ? e->text() : QString();
    }
    uint32_t ResultColour() {
        const QColor c = form::FontColor(form->Ctl("Edit_RDTResult"));
        return uint32_t(c.red() | c.green() << 8 | c.blue() << 16);
    }
    QString Faults(form::ControlName sheet, const char* picture) {
        QApplication::processEvents();
        const QByteArray folder = qgetenv("MP_GRAB_DIR");
        if (!folder.isEmpty()) form->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(picture));
        return testutil::LayoutFaults(form->Ctl(sheet)).join(QLatin1Char('\n'));
    }

    plat::VirtualClock clock;
    plat::ScopedClock clockScope{&clock};
    std::unique_ptr<TMainForm> form;
    RdtResultPage* page = nullptr;
    int runs = 0;
};

TEST_F(RdtPagesTest, EachPortShowsItsStoredResult) {
    form->SetActivePage("TS_RDT");
    auto* list = form->Ctl<QComboBox>("ComboBox_RDTDiskIndex");
    ASSERT_EQ(list->count(), 5);
    EXPECT_FALSE(form->Ctl("Button_SaveRDTResult")->isEnabled());  // until a read has run
    page->Button_ShowRDTResultClick();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(form->Ctl("Button_SaveRDTResult")->isEnabled());
    EXPECT_EQ(Text("Edit_RDTResult"), QStringLiteral("RDT Pass"));  // the first port is shown at once

    struct Row { QString result; uint32_t colour; QString runTime; };
    const Row rows[] = {{QStringLiteral("RDT Pass"), 0x008000, QStringLiteral("3:02:05")},
                        {QStringLiteral("RDT Fail:Flash TimeOut,VDT Error"), 0x0000FF, QStringLiteral("3:02:05")},
                        {QStringLiteral("RDT is not Finish"), 0x0000FF, QString()},
                        {QStringLiteral("RDT Result no exist(No RDT Signature)"), 0x0000FF, QString()},
                        {QStringLiteral("Cannot Find RDT Block"), 0x0000FF, QString()}};
    for (int i = 0; i < 5; ++i) {
        list->setCurrentIndex(i);
        page->ComboBox_RDTDiskIndexChange(list);
        EXPECT_EQ(Text("Edit_RDTResult"), rows[i].result) << i;
        EXPECT_EQ(ResultColour(), rows[i].colour) << i;
        EXPECT_EQ(Text("Edit_RDTRunTime"), rows[i].runTime) << i;
    }
    EXPECT_EQ(runs, 1);  // choosing a port shows its copy without reading the drive

    list->setCurrentIndex(1);
    page->ComboBox_RDTDiskIndexChange(list);
    EXPECT_EQ(Text("Edit_RDTErrorCode"), QStringLiteral("0x8002"));
    EXPECT_EQ(Text("Edit1"), QStringLiteral("25"));
    // The 25 entries lie on CH i%4, CE (i/4)%4: two on CH2/CE1, one on CH1/CE2 (edits by CH, then CE).
    EXPECT_EQ(BadCount(2, 1), QStringLiteral("  2"));
    EXPECT_EQ(BadCount(1, 2), QStringLiteral("  1"));
    EXPECT_EQ(BadCount(0, 2), QStringLiteral("  2"));
    EXPECT_EQ(BadCount(3, 3), QStringLiteral("  1"));
    EXPECT_EQ(form->Ctl<QTreeWidget>(QStringLiteral("ListView_RDTSetting"))->topLevelItemCount(), 14);
    EXPECT_TRUE(form->Ctl<QPlainTextEdit>(QStringLiteral("MM_RdtBadInfo"))->toPlainText().contains(QStringLiteral("Program Fail 1")));
    EXPECT_EQ(Faults("TS_RDT", "rdt_page.png").toStdString(), "");

    // The save writes every port's page, last item first, and leaves the first selected.
    page->Button_SaveRDTResultClick();
    EXPECT_EQ(list->currentIndex(), 0);
    const QByteArray failed = folder_.Read(QStringLiteral("RDT File/RDT-FAIL-02_RDT.txt"));
    EXPECT_TRUE(failed.startsWith("RDT Result ==> RDT Fail:Flash TimeOut,VDT Error\r\n\r\nRDT Error Code = 0x8002\r\n"));
    EXPECT_TRUE(failed.contains("Erase Mode             :Enable\r\n"));
    EXPECT_TRUE(folder_.Read(QStringLiteral("RDT File/RDT-NONE-05_RDT.txt")).startsWith("RDT Result ==> Cannot Find RDT Block"));
    EXPECT_EQ(sink_.Last().text, QStringLiteral("Save All Port RDT Result File"));
}

TEST_F(RdtPagesTest, EightPortPageShowsFailuresAsFailures) {
    form->SetActivePage("TS_8PortRdtInfo");
    form->EightPortRdt->BTN_8PortReadRdtClick();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(form->EightPortRdt->ReadButton()->isEnabled());
    EXPECT_TRUE(form->FormCloseQuery());
    EXPECT_FALSE(form->EightPortRdt->ReadingLabel()->isVisible());
    auto memo = [this](int n) { return form->Ctl<QPlainTextEdit>(QStringLiteral("MM_8PRdtPor%1").arg(n))->toPlainText(); };
    auto colour = [this](int n) {
        const QColor c = form::FontColor(form->Ctl(QStringLiteral("MM_8PRdtPor%1").arg(n)));
        return uint32_t(c.red() | c.green() << 8 | c.blue() << 16);
    };
    EXPECT_TRUE(memo(0).startsWith(QStringLiteral("SN:RDT-PASS-01\nRDT Pass\n")));
    EXPECT_EQ(colour(0), 0x008000u);
    EXPECT_TRUE(memo(1).contains(QStringLiteral("RDT Fail(0x8002) : Flash timeOut,VDT error,")));
    EXPECT_EQ(memo(2), QStringLiteral("SN:RDT-UNFIN-03\nRDT is not Finish"));
    EXPECT_EQ(memo(3), QStringLiteral("SN:RDT-GARBAGE-04\nRDT Result no exist(No RDT Signature)"));
    EXPECT_EQ(memo(4), QStringLiteral("SN:RDT-NONE-05\nRDT Read Fail : Cannot Find RDT Block"));
    for (int n = 1; n < 5; ++n) EXPECT_EQ(colour(n), 0x0000FFu) << n;
    EXPECT_TRUE(memo(5).isEmpty());
    EXPECT_EQ(form->EightPortRdt->StateEdit(0)->text(), QStringLiteral("                  Ready"));
    EXPECT_EQ(form->EightPortRdt->StateEdit(7)->text(), QStringLiteral("                   None"));
    EXPECT_EQ(Faults("TS_8PortRdtInfo", "rdt_8port_page.png").toStdString(), "");
}

TEST_F(RdtPagesTest, CloseIsRefusedWhileTheEightPortReadWaits) {
    // A run that has started and not finished: the read waits, the window stays open.
    page->startRun = [this](QObject*) {
        EXPECT_FALSE(form->FormCloseQuery());
        // ends without a finish (no run is going): the wait gives up, no memo is written
    };
    form->EightPortRdt->BTN_8PortReadRdtClick();
    EXPECT_TRUE(form->FormCloseQuery());
    EXPECT_TRUE(form->EightPortRdt->Memo(0)->toPlainText().isEmpty());
}

TEST_F(RdtPagesTest, ReadingAnimationCountsDotsAndBlinks) {
    form->EightPortRdt->EightPortReadTick = 0;
    auto* label = form->EightPortRdt->ReadingLabel();
    const char* expected[] = {".", ".", "..", "..", "...", "..."};
    for (int i = 0; i < 6; ++i) {
        form->EightPortRdt->TM_8PortRdtReadingTimer();
        EXPECT_EQ(label->text(), QStringLiteral("Reading") + QLatin1String(expected[i]).mid(0, int(form->EightPortRdt->EightPortReadTick / 2)));
        EXPECT_EQ(label->isHidden(), form->EightPortRdt->EightPortReadTick % 2 == 1);
    }
    form->EightPortRdt->EightPortReadTick = 15;
    form->EightPortRdt->TM_8PortRdtReadingTimer();
    EXPECT_EQ(label->text(), QStringLiteral("Reading"));
}

}  // namespace
