/*
 * Tests the message box at three levels: the form's layout as Prepare computes it, the answers
 * ShowMsg returns, and the helper functions that reach the box through a presenter or a sink. One
 * flags number selects both the buttons and the icon. ShowMsg blocks in a modal loop, so those
 * tests first arm WhenModal, which acts on the box once it is up. The helper tests either collect
 * messages in a sink, where no box opens, or install the form as presenter and remove it
 * afterwards.
 */
#include "mainwindow/dialogs/msg_box.h"

#include "platform/messages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Finds a child by name and class and gives null when either does not match. Most callers use the
// result at once.
template <typename T>
T* Child(QWidget* w, const char* name) {
    return w->findChild<T*>(QLatin1String(name));
}

// The expected state of one button. The left position is compared just for a visible button, so
// hidden ones carry 0 as a filler.
struct ButtonPos {
    bool visible;
    int left;
};

TEST(MsgBox, DesignHasTheNamedControls) {
    TFM_MsgBox form;
    for (const char* name : {"Panel1", "Panel2", "Panel3"}) EXPECT_NE(Child<QWidget>(&form, name), nullptr) << name;
    for (const char* name : {"IMG_Icon", "LB_Msg", "IMG_Error", "IMG_Warnning", "IMG_Information", "IMG_Question"})
        EXPECT_NE(Child<QLabel>(&form, name), nullptr) << name;
    for (const char* name : {"BTN_OK", "BTN_NO", "BTN_CANCEL"}) {
        auto* b = Child<QPushButton>(&form, name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->size(), QSize(80, 29));
    }
    auto* timer = form.findChild<QTimer*>(QStringLiteral("TM_SetFoucs"));
    ASSERT_NE(timer, nullptr);
    // The focus timer is set up but idle in a new form; Prepare is what starts it.
    EXPECT_EQ(timer->interval(), 10);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(form.size(), QSize(393, 119));
    EXPECT_EQ(Child<QWidget>(&form, "Panel1")->height(), 77);
    EXPECT_EQ(Child<QLabel>(&form, "IMG_Icon")->geometry(), QRect(20, 12, 48, 48));
}

// The rows follow a few rules. The form is 80 higher than its panel (120 gives 200). The rightmost
// visible button starts 100 before the right edge, and the others follow to its left in steps of
// 100: at width 1150 with three buttons they are at 850, 950 and 1050. The lengths lie on both
// sides of the limits: 41 characters keep the width of 380 and 42 give 386, while 100 give 650 and
// 101 give 1150.
TEST(MsgBox, LayoutArithmetic) {
    const struct {
        int length;
        int flags;
        int width, height, panel;
        ButtonPos ok, no, cancel;
        const char* okCaption;
    } cases[] = {
        // Empty text: 330 + 50 wide, design panel height, buttons at 87.
        {0, 0, 380, 157, 77, {true, 280}, {false, 0}, {false, 0}, "OK"},
        {41, 0, 380, 157, 77, {true, 280}, {false, 0}, {false, 0}, "OK"},
        {42, 0, 386, 157, 77, {true, 286}, {false, 0}, {false, 0}, "OK"},
        {100, 1, 650, 157, 77, {true, 450}, {false, 0}, {true, 550}, "OK"},
        {101, 3, 1150, 157, 77, {true, 850}, {true, 950}, {true, 1050}, "YES"},
        {150, 4, 1150, 157, 77, {true, 950}, {true, 1050}, {false, 0}, "YES"},
        {300, 2, 1150, 200, 120, {true, 1050}, {false, 0}, {false, 0}, "OK"},
        {375, 7, 1150, 224, 144, {true, 1050}, {false, 0}, {false, 0}, "OK"},
    };
    // Flags 3 and 4 caption the first button "YES"; flags 2 and 7 name no button set the form
    // knows and leave a single OK.
    for (const auto& c : cases) {
        TFM_MsgBox form;
        form.Prepare(nullptr, QStringLiteral("Cap"), QString(c.length, QLatin1Char('x')), c.flags);
        SCOPED_TRACE(testing::Message() << "length " << c.length << " flags " << c.flags);
        EXPECT_EQ(form.width(), c.width);
        EXPECT_EQ(form.height(), c.height);
        EXPECT_EQ(Child<QWidget>(&form, "Panel1")->height(), c.panel);
        EXPECT_EQ(Child<QLabel>(&form, "LB_Msg")->height(), c.panel - 4);
        const std::pair<const char*, ButtonPos> buttons[] = {
            {"BTN_OK", c.ok}, {"BTN_NO", c.no}, {"BTN_CANCEL", c.cancel}};
        for (const auto& [name, pos] : buttons) {
            auto* b = Child<QPushButton>(&form, name);
            EXPECT_EQ(!b->isHidden(), pos.visible) << name;
            if (pos.visible) {
                EXPECT_EQ(b->x(), pos.left) << name;
                EXPECT_EQ(b->y(), c.panel + 10) << name;
            }
        }
        EXPECT_EQ(Child<QPushButton>(&form, "BTN_OK")->text(), QString::fromLatin1(c.okCaption));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Cap"));
        // The result is 2 before a button is pressed, which is also what a cancelled or closed box
        // returns.
        EXPECT_EQ(form.Result(), 2);
        EXPECT_TRUE(form.findChild<QTimer*>(QStringLiteral("TM_SetFoucs"))->isActive());
    }
}

// The icon bits are compared as one value. 0x50 is 16 and 64 together and matches neither, so it
// gets the warning icon, as 0 does. The button bits do not count: 16 | 4 still shows the error
// icon.
TEST(MsgBox, IconByFlags) {
    const struct {
        int flags;
        const char* source;
    } cases[] = {{16, "IMG_Error"},       {32, "IMG_Question"}, {48, "IMG_Warnning"},
                 {64, "IMG_Information"}, {0, "IMG_Warnning"},  {0x50, "IMG_Warnning"},
                 {16 | 4, "IMG_Error"}};
    for (const auto& c : cases) {
        TFM_MsgBox form;
        form.Prepare(nullptr, QString(), QStringLiteral("text"), c.flags);
        const QPixmap shown = Child<QLabel>(&form, "IMG_Icon")->pixmap();
        const QPixmap source = Child<QLabel>(&form, c.source)->pixmap();
        // Copies of a pixmap share the cache key, so equal keys show that the icon was taken from
        // that label. Null pixmaps would compare equal too, hence the check that follows.
        EXPECT_EQ(shown.cacheKey(), source.cacheKey()) << c.flags;
        EXPECT_FALSE(shown.isNull());
    }
}

TEST(MsgBox, CentredOverOwnerOrScreen) {
    {
        TFM_MsgBox form;
        // An empty text gives the smallest box, 380 by 157, the size used in the positions below.
        form.Prepare(nullptr, QString(), QString(), 0);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(form.pos(), QPoint((screen.width() - 380) / 2, (screen.height() - 157) / 2));
    }
    const struct {
        QRect owner;
    } cases[] = {{QRect(100, 100, 1000, 600)}, {QRect(50, 40, 101, 99)}};  // the second gives negative halves
    for (const auto& c : cases) {
        QWidget owner;
        owner.setGeometry(c.owner);
        // The box is centred on the owner's frame, title bar included, so the expected point
        // starts from frameGeometry and not from the geometry that was set.
        const QRect g = owner.frameGeometry();
        TFM_MsgBox form;
        form.Prepare(&owner, QString(), QString(), 0);
        EXPECT_EQ(form.pos(), QPoint(g.left() + (g.width() - 380) / 2, g.top() + (g.height() - 157) / 2));
    }
    EXPECT_EQ((101 - 380) / 2, -139);  // truncated toward zero, as the form expects
}

// Runs action on the modal box as soon as it is up.
void WhenModal(std::function<void(TFM_MsgBox*)> action) {
    // The modal call blocks its caller, so the action has to be armed beforehand. A zero-interval
    // timer fires from the box's own event loop and looks for an active modal box on each turn. It
    // is stopped before the action runs, so the action happens once, and it is freed with
    // deleteLater because this code runs inside the timer's own signal.
    auto* poll = new QTimer;
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (auto* box = qobject_cast<TFM_MsgBox*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(box);
        }
    });
    poll->start();
}

void Click(TFM_MsgBox* box, const char* name) { Child<QPushButton>(box, name)->click(); }

// The answer depends on the button, not on its caption: BTN_OK gives 1 even when it reads "YES",
// BTN_NO gives 7 and BTN_CANCEL gives 2. Closing the box or pressing Escape counts as a cancel.
TEST(MsgBox, ReturnValues) {
    const struct {
        int flags;
        std::function<void(TFM_MsgBox*)> act;
        int expected;
    } cases[] = {
        {3, [](TFM_MsgBox* b) { b->close(); }, 2},
        {3, [](TFM_MsgBox* b) { Click(b, "BTN_OK"); }, 1},
        {3, [](TFM_MsgBox* b) { Click(b, "BTN_NO"); }, 7},
        {3, [](TFM_MsgBox* b) { Click(b, "BTN_CANCEL"); }, 2},
        {4, [](TFM_MsgBox* b) { Click(b, "BTN_OK"); }, 1},
        {4, [](TFM_MsgBox* b) { Click(b, "BTN_NO"); }, 7},
        {0, [](TFM_MsgBox* b) { Click(b, "BTN_OK"); }, 1},
        {1, [](TFM_MsgBox* b) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             // sendEvent delivers before it returns, so the key event can live on the stack.
             QApplication::sendEvent(b, &esc);
         },
         2},
    };
    for (const auto& c : cases) {
        TFM_MsgBox form;
        WhenModal(c.act);
        EXPECT_EQ(form.ShowMsg(nullptr, QStringLiteral("Q"), QStringLiteral("Continue?"), c.flags), c.expected)
            << "flags " << c.flags;
    }
}

TEST(MsgBox, FocusGoesToTheLastVisibleButton) {
    const struct {
        int flags;
        const char* focused;
    } cases[] = {{3, "BTN_CANCEL"}, {4, "BTN_NO"}, {0, "BTN_OK"}, {1, "BTN_CANCEL"}};
    for (const auto& c : cases) {
        TFM_MsgBox form;
        QWidget* focused = nullptr;
        WhenModal([&](TFM_MsgBox* b) {
            // The timer's handler is called directly, so the test does not depend on the 10 ms
            // delay. The focus is read before the box closes, while it still applies.
            b->TM_SetFoucsTimer();
            focused = b->focusWidget();
            b->close();
        });
        form.ShowMsg(nullptr, QString(), QStringLiteral("t"), c.flags);
        // The form outlives its modal run, so the remembered pointer can be compared with the
        // button itself.
        EXPECT_EQ(focused, Child<QWidget>(&form, c.focused)) << c.flags;
        EXPECT_FALSE(form.findChild<QTimer*>(QStringLiteral("TM_SetFoucs"))->isActive());
    }
}

TEST(MessageHelpers, GoThroughTheSink) {
    // The sink has to exist before the first helper is called. It takes the messages in order, so
    // no modal box opens to block the test.
    plat::MessageSink sink;
    QWidget owner;
    ShowError("disk missing");
    ShowWarning(QStringLiteral("check the cable"));
    ShowInformation("done");
    ShowErrorWithOwner(&owner, "e");
    ShowWarningWithOwner(&owner, "w");
    ShowInformationWithOwner(&owner, QStringLiteral("i"));
    const auto m = sink.Messages();
    // The ASSERT keeps the loop below from indexing past the expected rows.
    ASSERT_EQ(m.size(), 6u);
    const struct {
        const char* caption;
        const char* text;
        int flags;
    } expected[] = {{"Error", "disk missing", 16}, {"WARNING", "check the cable", 48}, {"INFORMATION", "done", 64},
                    {"Error", "e", 16},            {"WARNING", "w", 48},               {"INFORMATION", "i", 64}};
    for (size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].caption, QString::fromLatin1(expected[i].caption));
        EXPECT_EQ(m[i].text, QString::fromLatin1(expected[i].text));
        EXPECT_EQ(m[i].flags, expected[i].flags);
    }
}

// Installs the form as the presenter for one test and removes it afterwards.
class FormPresenter : public ::testing::Test {
protected:
    void SetUp() override { InstallMessageForm(); }
    // The presenter is global, so it is reset here; otherwise message calls in later tests would
    // open a real box and block.
    void TearDown() override { plat::SetDefaultMessagePresenter(nullptr); }
};

TEST_F(FormPresenter, ShowsTheFormCentredOverItsOwner) {
    QWidget owner;
    owner.setGeometry(200, 150, 900, 500);
    QString caption, text;
    QPoint pos;
    bool cancelHidden = false;
    // The values are copied out while the box is up and checked after the call returns. The click
    // at the end is what lets the blocked call return.
    WhenModal([&](TFM_MsgBox* b) {
        caption = b->windowTitle();
        text = Child<QLabel>(b, "LB_Msg")->text();
        pos = b->pos();
        cancelHidden = Child<QPushButton>(b, "BTN_CANCEL")->isHidden();
        Click(b, "BTN_OK");
    });
    ShowWarningWithOwner(&owner, "Power is off");
    EXPECT_EQ(caption, QStringLiteral("WARNING"));
    EXPECT_EQ(text, QStringLiteral("Power is off"));
    EXPECT_TRUE(cancelHidden);
    const QRect g = owner.frameGeometry();
    // The text has 12 characters, well under the 42 at which the box starts to widen, so the size
    // is again 380 by 157.
    EXPECT_EQ(pos, QPoint(g.left() + (g.width() - 380) / 2, g.top() + (g.height() - 157) / 2));
}

TEST_F(FormPresenter, BoxRaisedOnAWorkerIsShownOnTheGuiThread) {
    std::atomic<bool> done{false};
    std::atomic<bool> shownOnGui{false};
    int answer = 0;
    // The poll timer belongs to the thread that creates it, so it is armed on the main thread,
    // where the box must appear.
    WhenModal([&](TFM_MsgBox* b) {
        shownOnGui = b->thread() == QApplication::instance()->thread();
        Click(b, "BTN_NO");
    });
    // PresentMessage holds the worker until the box is answered, while the main thread has to keep
    // handling events to show it. Joining straight away would leave both threads waiting for each
    // other.
    std::thread worker([&] {
        answer = plat::PresentMessage(QStringLiteral("Q"), QStringLiteral("Again?"), 4);
        // The flag is set after the answer is stored, so the main thread stops its loop just when
        // the answer is there to read.
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    EXPECT_TRUE(shownOnGui);
    EXPECT_EQ(answer, 7);
}

}  // namespace
