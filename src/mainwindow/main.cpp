#include <QApplication>

#include "hardware/msg_box.h"
#include "mainwindow/main_form.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallMessageForm();
    TMainForm form;
    form.show();
    return app.exec();
}
