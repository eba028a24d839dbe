/*
 * Two window-wide shortcuts feed their key into FormKeyDown, which either switches the window
 * between two widths along with the tester debug group, or asks the ID-table page for its button.
 */
#include "mainwindow/main_form_keys.h"

#include "mainwindow/main_form.h"
#include "mainwindow/pages/id_table_page.h"
#include "mainwindow/run_panel.h"

#include <QKeySequence>
#include <QShortcut>

MainFormKeys::MainFormKeys(TMainForm& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("MainFormKeys"));
    for (int key : {int(Qt::Key_D), int(Qt::Key_M)}) {
        auto* chord = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key(key)), &form);
        chord->setContext(Qt::WindowShortcut);
        connect(chord, &QShortcut::activated, this,
                [this, key] { FormKeyDown(key, Qt::ShiftModifier | Qt::ControlModifier); });
    }
}

int MainFormKeys::ClientWidth() const {
    QWidget* client = form_.centralWidget();
    return client ? client->minimumWidth() : TMainForm::kClientWidth;
}

void MainFormKeys::SetClientWidth(int width) {
    // Equal minimum and maximum pin the central widget's width. ClientWidth reads that minimum
    // back, so the toggle keeps no flag of its own.
    QWidget* client = form_.centralWidget();
    if (!client) return;
    client->setMinimumWidth(width);
    client->setMaximumWidth(width);
    if (QWidget* base = form_.Ctl("PL_FormBase")) base->resize(width, base->height());
    form_.resize(width, form_.height());
}

bool MainFormKeys::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Both modifiers must be set, but extra ones are tolerated: Shift+Ctrl+Alt passes too.
    if (!(modifiers & Qt::ShiftModifier) || !(modifiers & Qt::ControlModifier)) return false;
    if (key == Qt::Key_D) {
        // At kClientWidth or below the next width is 1330; from 1330 it goes back to kClientWidth.
        const int width = ClientWidth() <= TMainForm::kClientWidth ? kDebugWidth : TMainForm::kClientWidth;
        SetClientWidth(width);
        if (form_.Run) form_.Run->SetTesterDebugShown(width == kDebugWidth);
        return true;
    }
    if (key == Qt::Key_M) {
        // the MP-information button of the ID-table page (it stays visible)
        if (form_.IdTable) form_.IdTable->ShowMpInfoButton();
        return true;
    }
    return false;
}
