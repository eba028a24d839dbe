/*
 * Shows modal message boxes and brings the answer back as a number. The owner helpers leave their
 * control in a thread-local pointer and call the platform's message function; FormPresenter, once
 * installed as its default presenter, picks the pointer up. It moves to the GUI thread if
 * necessary and builds a form for that one message. Prepare then sizes, places and equips the
 * form, exec() runs it, and the button handlers leave their answer in result_ before closing.
 */
#include "mainwindow/dialogs/msg_box.h"

#include "platform/blocking_call.h"
#include "platform/messages.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// Selects the drawing only. The mapping from message flags to a picture is made in Prepare.
enum class IconKind { Error, Warning, Information, Question };

// The four 64 x 64 icon pictures, drawn once.
QPixmap DrawIcon(IconKind kind) {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    f.setPixelSize(40);
    p.setFont(f);
    switch (kind) {
        case IconKind::Error:
            p.setBrush(QColor(0xD0, 0x20, 0x20));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(2, 2, 60, 60));
            p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(20, 20), QPointF(44, 44));
            p.drawLine(QPointF(44, 20), QPointF(20, 44));
            break;
        case IconKind::Warning: {
            QPainterPath tri;
            tri.moveTo(32, 3);
            tri.lineTo(62, 59);
            tri.lineTo(2, 59);
            tri.closeSubpath();
            p.setPen(QPen(QColor(0x80, 0x60, 0x00), 2));
            p.setBrush(QColor(0xF8, 0xC8, 0x20));
            p.drawPath(tri);
            p.setPen(Qt::black);
            // The text area starts 14 pixels down so that the mark sits in the wide part of the
            // triangle.
            p.drawText(QRectF(0, 14, 64, 46), Qt::AlignCenter, QStringLiteral("!"));
            break;
        }
        // Both share the blue disc and differ only in the letter drawn on it.
        case IconKind::Information:
        case IconKind::Question:
            p.setBrush(QColor(0x20, 0x60, 0xC8));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(2, 2, 60, 60));
            p.setPen(Qt::white);
            p.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter,
                       kind == IconKind::Question ? QStringLiteral("?") : QStringLiteral("i"));
            break;
    }
    return pm;
}

// Creates a hidden label that merely stores a picture; Prepare copies the pixmap from it into the
// visible IMG_Icon.
QLabel* MakePicture(QWidget* parent, const char* name, IconKind kind) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(0, 0, 64, 64);
    l->setPixmap(DrawIcon(kind));
    l->hide();
    return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(QLatin1String(caption), parent);
    b->setObjectName(QLatin1String(name));
    // A provisional place: Prepare sets the top from the panel height and the left edge of each
    // button it shows.
    b->setGeometry(0, 84, TFM_MsgBox::kButtonWidth, TFM_MsgBox::kButtonHeight);
    b->setAutoDefault(true);  // Enter presses the focused button
    return b;
}

QFrame* MakePanel(QWidget* parent, const char* name) {
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    return f;
}

// Owner passed by the *WithOwner helpers to the form presenter of this thread.
thread_local QPointer<QWidget> t_pendingOwner;

// The form lives on the stack for one message and has no parent. The owner serves for centring
// only.
int PresentWithForm(QWidget* owner, const QString& caption, const QString& text, int flags) {
    TFM_MsgBox form(nullptr);
    return form.ShowMsg(owner, caption, text, flags);
}

int FormPresenter(const QString& caption, const QString& text, int flags) {
    // Read before any change of thread: the variable is thread-local, so code running on the GUI
    // thread would see that thread's own owner instead.
    QPointer<QWidget> owner = t_pendingOwner;
    QCoreApplication* app = QCoreApplication::instance();
    // Widgets need a QApplication. With none, or with a plain core application, the message goes
    // to stderr and the answer is 2, the same as CANCEL.
    if (!app || !qobject_cast<QApplication*>(app)) {
        std::fprintf(stderr, "[%s] %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        return 2;
    }
    if (QThread::currentThread() == app->thread()) return PresentWithForm(owner.data(), caption, text, flags);
    // Windows belong to the GUI thread: a box raised elsewhere is shown there.
    int result = 2;
    // The lambda uses this function's locals by reference and so depends on the call blocking
    // until it has run. The owner is taken from the QPointer inside the lambda, so a control
    // destroyed in the meantime arrives as null and the box is centred on the screen.
    plat::CallBlockingOnThreadOf(app, [&] { result = PresentWithForm(owner.data(), caption, text, flags); });
    return result;
}

void Present(QWidget* owner, const char* caption, const QString& text, int flags) {
    // Saved and put back because a modal box runs an event loop, in which another box may be
    // raised on the same thread before this call returns.
    QPointer<QWidget> previous = t_pendingOwner;
    t_pendingOwner = owner;
    plat::PresentMessage(QLatin1String(caption), text, flags);
    t_pendingOwner = previous;
}

}  // namespace

TFM_MsgBox::TFM_MsgBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_MsgBox"));
    setWindowTitle(QStringLiteral("FM_MsgBox"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPixelSize(12);
    setFont(formFont);

    Panel1 = MakePanel(this, "Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    // Gives the message area the background colour of text fields instead of that of the dialog.
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    Panel1->setPalette(pal);
    Panel3 = MakePanel(Panel1, "Panel3");
    Panel2 = MakePanel(Panel1, "Panel2");

    IMG_Icon = new QLabel(Panel3);
    IMG_Icon->setObjectName(QStringLiteral("IMG_Icon"));
    IMG_Icon->setGeometry(20, 12, 48, 48);
    // Scales the 64 x 64 pictures down to the 48 x 48 label.
    IMG_Icon->setScaledContents(true);

    LB_Msg = new QLabel(Panel2);
    LB_Msg->setObjectName(QStringLiteral("LB_Msg"));
    LB_Msg->setWordWrap(true);
    LB_Msg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Text that looks like markup is shown literally instead of being interpreted.
    LB_Msg->setTextFormat(Qt::PlainText);
    QFont msgFont(QStringLiteral("Consolas"));
    msgFont.setStyleHint(QFont::Monospace);
    msgFont.setPointSize(9);
    LB_Msg->setFont(msgFont);

    IMG_Error = MakePicture(this, "IMG_Error", IconKind::Error);
    IMG_Warnning = MakePicture(this, "IMG_Warnning", IconKind::Warning);
    IMG_Information = MakePicture(this, "IMG_Information", IconKind::Information);
    IMG_Question = MakePicture(this, "IMG_Question", IconKind::Question);

    BTN_OK = MakeButton(this, "BTN_OK", "OK");
    BTN_NO = MakeButton(this, "BTN_NO", "NO");
    BTN_CANCEL = MakeButton(this, "BTN_CANCEL", "CANCEL");
    connect(BTN_OK, &QPushButton::clicked, this, &TFM_MsgBox::BTN_OKClick);
    connect(BTN_NO, &QPushButton::clicked, this, &TFM_MsgBox::BTN_NOClick);
    connect(BTN_CANCEL, &QPushButton::clicked, this, &TFM_MsgBox::BTN_CANCELClick);

    TM_SetFoucs = new QTimer(this);
    TM_SetFoucs->setObjectName(QStringLiteral("TM_SetFoucs"));
    TM_SetFoucs->setInterval(10);
    connect(TM_SetFoucs, &QTimer::timeout, this, &TFM_MsgBox::TM_SetFoucsTimer);

    setFixedSize(kDesignClientWidth, kDesignClientHeight);
    // Called directly because Qt holds back the resize event of a widget that has not been shown
    // yet.
    LayOutPanels();
}

// Splits the width into a 71-pixel icon column and the text area. At the design size of 393 x 77
// for the panel, the text area is 322 wide and the label 320 x 73.
void TFM_MsgBox::LayOutPanels() {
    const int w = width();
    Panel1->setGeometry(0, 0, w, panelHeight_);
    Panel3->setGeometry(0, 0, 71, panelHeight_);
    Panel2->setGeometry(71, 0, std::max(0, w - 71), panelHeight_);
    // The label fills its panel inside the panel's 2-pixel bevel.
    LB_Msg->setGeometry(0, 2, std::max(0, w - 71 - 2), panelHeight_ - 4);
}

void TFM_MsgBox::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOutPanels();
}

// Sets up everything for one message without showing it. Button captions, visibility and the
// result are set anew, so a form can be prepared again for another message.
void TFM_MsgBox::Prepare(QWidget* owner, const QString& caption, const QString& text, int flags) {
    // 1. Width from the length of the text.
    const int n = static_cast<int>(text.size());
    const int lines = n / 75;
    // Eight pixels per character within limits: 30 characters give 330, 60 give 480, and from 75
    // on it is 600.
    const int w = std::clamp(8 * n, 330, 600);
    // 2.
    const int formWidth = n <= 100 ? w + 50 : w + 550;
    // 3. Panel and form height, button tops.
    const int h = (lines + 1) * 24;
    // The height only grows, from 77 upward. 200 characters need (2 + 1) * 24 = 72 and leave it at
    // 77; 300 need (4 + 1) * 24 = 120. A shorter message on the same form keeps the larger height.
    if (panelHeight_ < h) panelHeight_ = h;
    const int formHeight = panelHeight_ + 80;
    setFixedSize(formWidth, formHeight);
    LayOutPanels();
    const int buttonTop = panelHeight_ + 10;
    for (QPushButton* b : {BTN_OK, BTN_NO, BTN_CANCEL}) b->move(b->x(), buttonTop);

    // 4. Centre over the owner or the screen (halves truncated toward zero).
    QRect area;
    if (owner) {
        // A top-level owner is measured with its frame. A child's position is relative to its
        // parent and has to be mapped to the screen first.
        area = owner->isWindow() ? owner->frameGeometry() : QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = QRect(0, 0, screen->geometry().width(), screen->geometry().height());
    }
    // An owner at left 100 and 400 wide with a 530-wide form gives 100 + (-130 / 2) = 35, so the
    // form overhangs on both sides.
    move(area.left() + (area.width() - formWidth) / 2, area.top() + (area.height() - formHeight) / 2);

    // 5.
    result_ = 2;

    // 6. Buttons by flags & 7.
    const int W = formWidth;
    // The value selects a set of buttons, laid out from the right edge in steps of 100. Values
    // other than 1, 3 and 4, including 0, give a single OK.
    switch (flags & 7) {
        case 1:
            BTN_OK->setText(QStringLiteral("OK"));
            BTN_OK->move(W - 200, buttonTop);
            BTN_CANCEL->move(W - 100, buttonTop);
            BTN_OK->show();
            BTN_NO->hide();
            BTN_CANCEL->show();
            break;
        case 3:
            BTN_OK->setText(QStringLiteral("YES"));
            BTN_OK->move(W - 300, buttonTop);
            BTN_NO->setText(QStringLiteral("NO"));
            BTN_NO->move(W - 200, buttonTop);
            BTN_CANCEL->move(W - 100, buttonTop);
            BTN_OK->show();
            BTN_NO->show();
            BTN_CANCEL->show();
            break;
        case 4:
            BTN_OK->setText(QStringLiteral("YES"));
            BTN_OK->move(W - 200, buttonTop);
            BTN_NO->setText(QStringLiteral("NO"));
            BTN_NO->move(W - 100, buttonTop);
            BTN_OK->show();
            BTN_NO->show();
            BTN_CANCEL->hide();
            break;
        default:
            BTN_OK->setText(QStringLiteral("OK"));
            BTN_OK->move(W - 100, buttonTop);
            BTN_OK->show();
            BTN_NO->hide();
            BTN_CANCEL->hide();
            break;
    }

    // 7. Icon by flags & 0xF0.
    QLabel* source;
    // The masked value is compared as a whole: 48 contains the bits of both 16 and 32 yet must
    // select the warning picture.
    switch (flags & 0xF0) {
        case 16: source = IMG_Error; break;
        case 32: source = IMG_Question; break;
        case 64: source = IMG_Information; break;
        default: source = IMG_Warnning; break;  // 48 and anything else
    }
    IMG_Icon->setPixmap(source->pixmap());

    // 8.
    setWindowTitle(caption);
    LB_Msg->setText(text);
    // The timer can fire only once an event loop runs, so the focus is set after exec() has
    // started showing the form.
    TM_SetFoucs->start();
}

int TFM_MsgBox::ShowMsg(QWidget* owner, const QString& caption, const QString& text, int flags) {
    Prepare(owner, caption, text, flags);
    exec();
    return result_;
}

void TFM_MsgBox::BTN_OKClick() {
    // Also the answer for YES, which is this same button with another caption. It is stored before
    // close(), which ends exec() and lets ShowMsg return it.
    result_ = 1;
    close();
}

void TFM_MsgBox::BTN_NOClick() {
    result_ = 7;
    close();
}

void TFM_MsgBox::BTN_CANCELClick() {
    result_ = 2;
    close();
}

// Stops itself, so it acts once per Prepare. The focus goes to CANCEL if present, then NO, then
// OK, which makes Enter choose the most cautious button offered.
void TFM_MsgBox::TM_SetFoucsTimer() {
    TM_SetFoucs->stop();
    if (!BTN_CANCEL->isHidden())
        BTN_CANCEL->setFocus();
    else if (!BTN_NO->isHidden())
        BTN_NO->setFocus();
    else if (!BTN_OK->isHidden())
        BTN_OK->setFocus();
}

// ------------------------------------------------------------- helpers

void InstallMessageForm() { plat::SetDefaultMessagePresenter(&FormPresenter); }

// The flags carry only an icon value, so the low three bits are 0 and the box has one OK button.
// The answer is dropped.
void ShowErrorWithOwner(QWidget* owner, const QString& text) { Present(owner, "Error", text, 16); }
void ShowWarningWithOwner(QWidget* owner, const QString& text) { Present(owner, "WARNING", text, 48); }
void ShowInformationWithOwner(QWidget* owner, const QString& text) { Present(owner, "INFORMATION", text, 64); }
// The char versions read their text as Latin-1, one character per byte; text in another encoding
// belongs in the QString versions.
void ShowErrorWithOwner(QWidget* owner, const char* text) { ShowErrorWithOwner(owner, QString::fromLatin1(text)); }
void ShowWarningWithOwner(QWidget* owner, const char* text) {
    ShowWarningWithOwner(owner, QString::fromLatin1(text));
}
void ShowInformationWithOwner(QWidget* owner, const char* text) {
    ShowInformationWithOwner(owner, QString::fromLatin1(text));
}

