#include "mainwindow/main_form.h"

#include <QWidget>

#include "hardware/file_helpers.h"
#include "hardware/program_folder.h"
#include "platform/files.h"

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    auto* base = new QWidget(this);
    base->setObjectName(QStringLiteral("PL_FormBase"));
    setCentralWidget(base);
    resize(kClientWidth, kClientHeight);
    ProgramFolderPath = plat::ExecutableFolder();
    CreateLogFolders();
    if (!MainForm) MainForm = this;
}

TMainForm::~TMainForm() {
    if (MainForm == this) MainForm = nullptr;
}
