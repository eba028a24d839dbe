/*
 * Checks the password question at two levels: the bare comparison in PasswordMatches, driven by a
 * table of settings, and the modal dialog that CheckPasswordCorrect opens, driven by simulated key
 * strokes. The fixture clears the global SystemIni before and after each test, so a test sets just
 * the values it depends on. Refusal boxes end up in the fixture's sink, where their number,
 * caption and text are compared.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <functional>

#include "mainwindow/dialogs/password_dialog.h"
#include "config/system_ini.h"
#include "platform/messages.h"

namespace {

struct PasswordFixture : ::testing::Test {
    plat::MessageSink sink;
    void SetUp() override { SystemIni.clear(); }
    void TearDown() override { SystemIni.clear(); }

    // Runs CheckPasswordCorrect while the given actions type into the open dialog.
    bool Ask(std::function<void(TFM_Password&)> act) {
        // The action is queued before the call because CheckPasswordCorrect blocks while its
        // dialog is open. The zero timer fires from the dialog's event loop, when the dialog is
        // the active modal widget.
        QTimer::singleShot(0, [act] {
            auto* d = qobject_cast<TFM_Password*>(QApplication::activeModalWidget());
            if (!d) return;
            act(*d);
            // An action that leaves the dialog open would block the test here for good. After an
            // accepted or refused entry the dialog is already hidden and this is skipped.
            if (d->isVisible()) d->reject();  // closed without OK
        });
        return CheckPasswordCorrect();
    }
    static std::function<void(TFM_Password&)> Type(const QString& text) {
        return [text](TFM_Password& d) {
            QTest::keyClicks(d.Edit_Password, text);
            // With an empty text keyClicks sends nothing, so Return alone submits the question.
            QTest::keyClick(d.Edit_Password, Qt::Key_Return);
        };
    }
};

TEST_F(PasswordFixture, MatchRules) {
    struct Case {
        const char* defaultPassword;
        int newEnabled;
        const char* newPassword;
        const char* typed;
        bool accepted;
    } cases[] = {
        {"qv", 0, "", "qv", true},
        {"qv", 0, "", "QV", false},               // letter case counts
        {"qv", 0, "", "qv ", false},              // the whole text
        {"qv", 0, "", "", false},
        {"", 0, "", "", false},                   // no password configured: refused
        {"qv", 1, "Secret", "qv", false},         // the new password replaces the default
        {"qv", 1, "Secret", "Secret", true},
        {"qv", 1, "", "", false},                 // enabled with an empty text: refused
        {"qv", 1, "", "qv", false},
        {"0123456789ABCDEF", 0, "", "0123456789ABCDEF", true},
        {"0123456789ABCDEF", 0, "", "0123456789ABCDEFG", true},  // cut to the 16 the edit takes
        {"0123456789ABCDEFG", 0, "", "0123456789ABCDEFG", false},
    };
    // Each row sets all three values, so none carries over from the row before. Typed text is cut
    // to 16 characters: "0123456789ABCDEFG" matches a default ending in F, but a default of 17
    // characters can't be matched even by typing it exactly.
    for (const Case& c : cases) {
        SystemIni.DefaultPassword = QLatin1String(c.defaultPassword);
        SystemIni.ENABLENEWPSD = c.newEnabled;
        SystemIni.NEWPASSWORDSTR = QLatin1String(c.newPassword);
        EXPECT_EQ(PasswordMatches(QLatin1String(c.typed)), c.accepted) << c.typed;
    }
}

TEST_F(PasswordFixture, DialogLayoutAndEdit) {
    TFM_Password d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Password"));
    EXPECT_EQ(d.size(), QSize(315, 98));
    EXPECT_EQ(d.Edit_Password->geometry(), QRect(40, 32, 137, 21));
    EXPECT_EQ(d.Button_OK->geometry(), QRect(208, 35, 75, 30));
    EXPECT_EQ(d.Button_OK->text(), QStringLiteral("OK"));
    EXPECT_EQ(d.Edit_Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.Edit_Password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, d.Edit_Password),
              int('*'));
    QTest::keyClicks(d.Edit_Password, QStringLiteral("0123456789ABCDEFGH"));
    EXPECT_EQ(d.Edit_Password->text(), QStringLiteral("0123456789ABCDEF"));
}

TEST_F(PasswordFixture, RightPasswordOpensWithoutMessage) {
    SystemIni.DefaultPassword = QStringLiteral("qv");
    EXPECT_TRUE(Ask(Type(QStringLiteral("qv"))));
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(PasswordFixture, RefusalsShowTheFailBox) {
    SystemIni.DefaultPassword = QStringLiteral("qv");
    EXPECT_FALSE(Ask(Type(QStringLiteral("QV"))));
    EXPECT_FALSE(Ask([](TFM_Password&) {}));  // closed without OK
    SystemIni.DefaultPassword.clear();
    EXPECT_FALSE(Ask(Type(QString())));       // nothing configured
    // One box per refusal, the dialog closed without OK included.
    ASSERT_EQ(sink.Count(), 3u);
    for (const auto& m : sink.Messages()) {
        EXPECT_EQ(m.caption, QStringLiteral("Fail"));
        EXPECT_EQ(m.text, QStringLiteral("Password is not correct"));
        EXPECT_EQ(m.flags, 0);
    }
}

TEST_F(PasswordFixture, EveryShowStartsEmpty) {
    SystemIni.DefaultPassword = QStringLiteral("qv");
    TFM_Password d;
    // Both questions go through this one dialog object, so text or acceptance left by the first
    // would show up in the second.
    FM_Password = &d;
    EXPECT_TRUE(Ask(Type(QStringLiteral("qv"))));
    // the next question starts with an empty edit and no acceptance: OK alone fails
    EXPECT_FALSE(Ask([](TFM_Password& dlg) {
        EXPECT_TRUE(dlg.Edit_Password->text().isEmpty());
        EXPECT_EQ(dlg.PasswordAccepted, 0);
        dlg.Button_OK->click();
    }));
    // The dialog is a local of this test; the global pointer would dangle after it.
    FM_Password = nullptr;
}

}  // namespace
