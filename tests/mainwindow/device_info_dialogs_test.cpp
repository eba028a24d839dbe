// The flash-ID dialog as the operator reads it: "CE n" level with line n of
// every channel's memo.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "common/layout_check.h"
#include "info/device_info_dialogs.h"
#include "dialog_fixture.h"

#include <cstdlib>

namespace {

using DeviceInfoDialogsTest = DialogTest;

// Label and memo row are compared by vertical centre, both in the dialog's coordinates, so a
// change of font, margin or row spacing on either side shows up here.
TEST_F(DeviceInfoDialogsTest, CeLabelsStandLevelWithTheMemoRows) {
    TFM_DisplayAllFlashID d;
    for (int c = 0; c < info::kMapChannels; ++c)
        d.ChannelMemo(c)->setPlainText(QStringLiteral("AD DE 14 AB 42 4A\nAD DE 14 AB 42 4A\nAD DE 14 AB 42 4A\nAD DE 14 AB 42 4A"));
    // Shown before anything is measured, because Qt settles the layout on show and the positions
    // read below would otherwise not be final.
    d.show();
    for (int c = 0; c < info::kMapChannels; ++c) {
        QPlainTextEdit* memo = d.ChannelMemo(c);
        for (int e = 0; e < info::kMapCes; ++e) {
            SCOPED_TRACE(QStringLiteral("channel %1, CE %2").arg(c).arg(e).toStdString());
            auto* label = d.findChild<QLabel*>(QStringLiteral("Label_CE%1").arg(e));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QStringLiteral("CE %1").arg(e));
            QTextCursor at(memo->document()->findBlockByNumber(e));
            const QRect line = memo->cursorRect(at);
            // cursorRect() counts from the memo's viewport, so the centre is mapped to the dialog
            // before it is compared.
            const int lineCentre = memo->viewport()->mapTo(&d, line.center()).y();
            const int labelCentre = label->geometry().center().y();
            // Two pixels of rounding are allowed: centres at 100 and 102 pass, 100 and 103 fail.
            EXPECT_LE(std::abs(lineCentre - labelCentre), 2) << lineCentre << " / " << labelCentre;
        }
    }
    EXPECT_EQ(testutil::LayoutFaults(&d).join(QLatin1Char('\n')).toStdString(), "");
    Grab(&d, QStringLiteral("display_all_flash_id"));
}

}  // namespace
