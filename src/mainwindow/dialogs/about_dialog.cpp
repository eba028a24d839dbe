/*
 * Builds the fixed-size About box in its constructor and refreshes its position and title from the
 * main window when the program shows it. Without a main window FormShow leaves both as they are.
 */
#include "mainwindow/dialogs/about_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>
#include <QToolButton>

namespace {

QPixmap Picture(const QColor& colour) {
    QPixmap pm(32, 32);
    // A new pixmap has undefined contents; the fill keeps the margin around the rounded square
    // transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(colour.darker());
    p.drawRoundedRect(3, 3, 26, 26, 5, 5);
    return pm;
}

}  // namespace

TFM_About::TFM_About(QWidget* mainWindow) : QDialog(mainWindow), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("TFM_About"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(360, 150);
    LB_Title = new QLabel(this);
    LB_Title->setObjectName(QStringLiteral("LB_Title"));
    LB_Title->setGeometry(12, 14, 336, 20);
    LB_Version = new QLabel(QStringLiteral(" V1.0.0"), this);
    LB_Version->setObjectName(QStringLiteral("LB_Version"));
    LB_Version->setGeometry(12, 40, 336, 20);
    const QColor colours[3] = {QColor(40, 110, 180), QColor(60, 150, 80), QColor(200, 140, 40)};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
        b->setIcon(Picture(colours[i]));
        b->setIconSize(QSize(32, 32));
        // The buttons stand 48 pixels apart, at x = 12, 60 and 108.
        b->setGeometry(12 + i * 48, 80, 40, 40);
    }
}

void TFM_About::FormShow() {
    if (!mainWindow_) return;
    // each half truncated toward zero, as the window positions of the class library are
    const int left = mainWindow_->x() + (mainWindow_->width() - width()) / 2;
    // A main window at y = 100 and 750 high puts the 150-high dialog at 100 + 600 / 2 = 400.
    const int top = mainWindow_->y() + (mainWindow_->height() - height()) / 2;
    move(left, top);
    LB_Title->setText(mainWindow_->windowTitle());
}

void TFM_About::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; skipping them keeps the dialog where the user moved it.
    if (!event->spontaneous()) FormShow();
}
