#include "mainwindow/dialogs/about_dialog.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

TFM_About* FM_About = nullptr;

TFM_About::TFM_About(QWidget* owner) : QDialog(nullptr), owner_(owner) {
    setObjectName(QStringLiteral("FM_About"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(kClientWidth, kClientHeight);

    // three picture buttons without handlers
    const QStyle::StandardPixmap pictures[] = {QStyle::SP_ComputerIcon, QStyle::SP_DriveHDIcon,
                                               QStyle::SP_MessageBoxInformation};
    for (int i = 0; i < 3; ++i) {
        auto* picture = new QPushButton(this);
        picture->setObjectName(QStringLiteral("BitBtn_Picture%1").arg(i + 1));
        picture->setFlat(true);
        picture->setFocusPolicy(Qt::NoFocus);
        picture->setIcon(style()->standardIcon(pictures[i]));
        picture->setIconSize(QSize(32, 32));
        picture->setGeometry(16, 10 + 44 * i, 40, 40);
    }

    LB_Title = new QLabel(this);
    LB_Title->setObjectName(QStringLiteral("LB_Title"));
    QFont bold = LB_Title->font();
    bold.setBold(true);
    LB_Title->setFont(bold);
    LB_Title->setWordWrap(true);
    LB_Title->setGeometry(72, 24, kClientWidth - 84, 40);

    LB_Version = new QLabel(QStringLiteral(" V1.0.0"), this);
    LB_Version->setObjectName(QStringLiteral("LB_Version"));
    LB_Version->setGeometry(72, 70, 120, 20);

    Button_OK = new QPushButton(QStringLiteral("OK"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setGeometry(kClientWidth - 91, kClientHeight - 38, 75, 27);
    Button_OK->setDefault(true);
    connect(Button_OK, &QPushButton::clicked, this, &QDialog::accept);
}

void TFM_About::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFM_About::FormShow() {
    if (!owner_) return;
    const QRect main = owner_->frameGeometry();
    // integer division truncates toward zero, as the window's left and top are computed
    move(main.left() + (main.width() - frameGeometry().width()) / 2,
         main.top() + (main.height() - frameGeometry().height()) / 2);
    LB_Title->setText(owner_->windowTitle());
}
