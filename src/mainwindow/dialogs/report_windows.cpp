/*
 * Builds and fills two kept dialogs from static layout tables: one shows a port's last result, the
 * other lists codes with their descriptions. For a result, ExecuteReportStatus stores the port and
 * runs the dialog; its show event calls FormShow, which gets the record and the status label text
 * through two replaceable function members. The port therefore has to be set before the dialog is
 * shown. In the code reference, the three buttons pass different tables to the same fill routine.
 * Both dialogs are reached through global pointers, which the Execute functions fill on demand.
 */
#include "mainwindow/dialogs/report_windows.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>

#include "config/system_ini.h"
#include "info/error_code_lists.h"
#include "info/report_status_text.h"
#include "mainwindow/dialogs/dialog_support.h"
#include "mainwindow/form_builder.h"
#include "mainwindow/main_form.h"
#include "production/port_context.h"
#include "mainwindow/run_panel.h"
#include "production/run_controller.h"

TFM_ReportStatus* FM_ReportStatus = nullptr;
TFM_ErrorCodeDefine* FM_ErrorCodeDefine = nullptr;

namespace {

using form::Kind;

// A base font sized in points reports a pixel size of -1, so it gets the fixed 13; a base of 11
// pixels also gives 13, by adding 2. The style hint lets Qt choose another monospaced font when
// Consolas is not installed.
QFont ConsolasFont(const QFont& base) {
    QFont f(QStringLiteral("Consolas"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(base.pixelSize() > 0 ? base.pixelSize() + 2 : 13);
    return f;
}

// ---------------------------------------------------------------- report status

constexpr form::Spec kReportStatusLayout[] = {
    {"", Kind::Label, "Label_Status", "Status / ErrorCode :", 12, 10, 200, 17},
    {"", Kind::Memo, "Edit_Status", "Ready", 12, 29, 530, 50, form::ReadOnly},
    {"", Kind::Label, "Label_Information", "Information :", 12, 86, 200, 17},
    {"", Kind::Memo, "Memo_Information", "", 12, 105, 530, 412, form::ReadOnly},
};

// ---------------------------------------------------------------- error-code reference

constexpr form::Spec kErrorCodeLayout[] = {
    {"", Kind::Label, "Label_ErrorCodeExample", "Example : ", 18, 8, 120, 17, form::Bold},
    {"", Kind::Label, "Image_ErrorCodeDefine", "", 18, 27, 481, 201},
    {"", Kind::Label, "Label_ErrorCodeClass", "Below Error Code Class :", 18, 240, 170, 17, form::Bold},
    {"", Kind::Edit, "Edit_ErrorCodeClass", "", 190, 237, 170, 22, form::ReadOnly},
    {"", Kind::ListView, "ListView_ErrorCodeDefine", "Error Code|Description", 18, 266, 481, 222},
    {"", Kind::Button, "Button_ShowMajorErrorCode", "Show Major Error", 18, 500, 150, 27},
    {"", Kind::Button, "Button_ShowSubErrorCode", "Show Sub Error", 183, 500, 150, 27},
    {"", Kind::Button, "Button_ShowDLLAPI", "Show DLL API", 349, 500, 150, 27},
};

// The picture above the list: how a result text reads, with one example of
// each kind.
QPixmap ErrorCodePicture(const QFont& base) {
    // The size equals that of the Image_ErrorCodeDefine label in the layout table, so the picture
    // fills the label without being cut; change both together.
    QPixmap picture(481, 201);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(QColor(0x80, 0x80, 0x80));
    // A one-pixel outline covers one pixel more than the given width and height, so without the -1
    // the right and bottom edges would fall outside the picture.
    p.drawRect(0, 0, picture.width() - 1, picture.height() - 1);

    QFont title = base;
    title.setPixelSize(15);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 6, picture.width(), 20), Qt::AlignHCenter, QStringLiteral("Error Code Classification"));

    QFont text = base;
    text.setPixelSize(12);
    QFont bold = text;
    bold.setBold(true);
    QFont mono = ConsolasFont(base);
    mono.setPixelSize(12);
    const QColor blue(0x00, 0x00, 0xC0), red(0xC0, 0x00, 0x00);
    struct Line {
        int y;
        const QFont* font;
        QColor colour;
        const char* text;
    };
    // Each y is the top of a 16-pixel text box, not a baseline: the heading at 34 covers rows 34
    // to 49 and the next line starts at 50. A new line needs at least that spacing.
    const Line lines[] = {
        {34, &bold, Qt::black, "1. Normal case:"},
        {50, &mono, blue, "   (Major Procedure)/(Sub Error/DLL API. Error Reason)"},
        {68, &mono, red, "   Pretest Fail(30)/(06/05.01)GPIO Setting Fail"},
        {84, &text, Qt::black, "      Major Procedure 0x30: Do Pretest;  Sub Error 0x06: GPIO Setting Fail;"},
        {100, &text, Qt::black, "      DLL API 0x05: Check GPIO Setting;  return value 0x01"},
        {124, &bold, Qt::black, "2. QC case, or a case without a DLL API call:"},
        {140, &mono, blue, "   (Major Procedure)/(Sub Error)"},
        {158, &mono, red, "   QC Fail(62)/(53)FW Version Fail"},
        {174, &text, Qt::black, "      Major Procedure 0x62: QC;  Sub Error 0x53: QC FW Version Fail"},
    };
    for (const Line& l : lines) {
        p.setFont(*l.font);
        p.setPen(l.colour);
        p.drawText(QRect(10, l.y, picture.width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(l.text));
    }
    return picture;
}

// Shows one code table as a full list of 256 rows, where a row's index equals its code. Rows are
// created for every code first and the known descriptions are laid over them, so a code missing
// from the table still appears with an empty description.
void FillList(TFM_ErrorCodeDefine& w, const info::CodeList& list) {
    w.ErrorCodeDefineFormUIClear();
    // The class text has to be set after the clear, which empties that field along with the list.
    w.Edit_ErrorCodeClass->setText(QString::fromLatin1(list.classText));
    QList<QTreeWidgetItem*> rows;
    rows.reserve(TFM_ErrorCodeDefine::kRows);
    for (int code = 0; code < TFM_ErrorCodeDefine::kRows; ++code)
        rows << new QTreeWidgetItem(QStringList{QString::asprintf("0x%.2X", code), QString()});
    // The code is used directly as the index: an entry for 0x06 fills the seventh row, labelled
    // "0x06". Codes must stay below kRows, and if a code occurs twice the later text wins.
    for (const info::CodeText& row : list.rows) rows[row.code]->setText(1, QString::fromLatin1(row.text));
    // The tree takes ownership of the items here; they are added in one call, with their texts
    // already set.
    w.ListView_ErrorCodeDefine->addTopLevelItems(rows);
    form::ProcessMessages();
}

}  // namespace

TFM_ReportStatus::TFM_ReportStatus(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_ReportStatus"));
    setWindowTitle(QStringLiteral("Report Status"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    settingsui::ApplyDialogFont(this);
    setFixedSize(kClientWidth, kClientHeight);
    // Build fills controls_, from which the lookups below take widgets by name. The names and
    // kinds must match the layout table, because both pointers are used straight away.
    form::Build(this, kReportStatusLayout, controls_);
    Edit_Status = qobject_cast<QPlainTextEdit*>(controls_.value(QStringLiteral("Edit_Status")));
    Memo_Information = qobject_cast<QPlainTextEdit*>(controls_.value(QStringLiteral("Memo_Information")));
    Edit_Status->setFont(ConsolasFont(font()));
    Edit_Status->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Edit_Status->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Edit_Status->setPlainText(QStringLiteral("Ready"));
    Memo_Information->setFont(ConsolasFont(font()));
    Memo_Information->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo_Information->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Ports count from 0 but the label names count from 1, so port 0 reads LB_DeviceStatus1.
    // MainForm is looked up at each call rather than here, so this dialog can be constructed
    // before the main window exists.
    StatusLabelText = [](uint32_t port) {
        if (!MainForm) return QString();
        auto* label = MainForm->Ctl<QLabel>(QStringLiteral("LB_DeviceStatus%1").arg(qulonglong(port) + 1));
        return label ? label->text() : QString();
    };
    // Hands out the address of the controller's own record, not a copy; the caller must not delete
    // it.
    ResultRecordOf = [](uint32_t port) -> const PortResultRecord* {
        if (!MainForm || !MainForm->Run) return nullptr;
        return &MainForm->Run->Controller().ResultRecord(int(port));
    };
}

void TFM_ReportStatus::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, for example when the minimized window is
    // restored. Skipping it keeps the window where the user moved it and leaves the text as it was
    // filled.
    if (!event->spontaneous()) {
        settingsui::CentreOverMainWindow(this);
        FormShow();
    }
    QDialog::showEvent(event);
}

void TFM_ReportStatus::FormShow() {
    // Cleared before the state is known, because the "Ready" branch below does not touch this
    // field and would otherwise leave the previous port's report standing.
    Memo_Information->clear();
    setWindowTitle(QStringLiteral("[ Port - %1 ]").arg(port_));
    // the stored port number picks the record: one outside the table has none to show
    const PortResultRecord* r = port_ < uint32_t(kPortCount) && ResultRecordOf ? ResultRecordOf(port_) : nullptr;
    // A missing record counts as kNone and so ends in the "Ready" branch. The dereferences of r
    // below depend on kNone being different from both kPass and kFail.
    const uint32_t state = r ? r->State : reportstatus::kNone;
    const bool byPlane = SystemIni.ShowBadBlockByPlane != 0;
    // Just these two states have a report; with any other, the window reads "Ready" and has no
    // information text.
    if (state == reportstatus::kPass || state == reportstatus::kFail) {
        Edit_Status->setPlainText(StatusLabelText ? StatusLabelText(port_) : QString());
        Memo_Information->setPlainText(state == reportstatus::kPass ? info::ReportPassText(*r, byPlane)
                                                                    : info::ReportFailText(*r, byPlane));
    } else {
        Edit_Status->setPlainText(QStringLiteral("Ready"));
    }
    form::ProcessMessages();
}

TFM_ErrorCodeDefine::TFM_ErrorCodeDefine(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FM_ErrorCodeDefine"));
    setWindowTitle(QStringLiteral("Error Code Define"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    settingsui::ApplyDialogFont(this);
    setFixedSize(kClientWidth, kClientHeight);
    form::Build(this, kErrorCodeLayout, controls_);
    Edit_ErrorCodeClass = qobject_cast<QLineEdit*>(controls_.value(QStringLiteral("Edit_ErrorCodeClass")));
    form::SetFontColor(Edit_ErrorCodeClass, form::ColorFromBgr(0x008000));  // green
    ListView_ErrorCodeDefine = qobject_cast<QTreeWidget*>(controls_.value(QStringLiteral("ListView_ErrorCodeDefine")));
    // The two columns take 150 + 300 = 450 of the list's 481 pixels, which leaves room for the
    // vertical scroll bar that 256 rows need.
    ListView_ErrorCodeDefine->setColumnWidth(0, 150);
    ListView_ErrorCodeDefine->setColumnWidth(1, 300);
    // A tree widget draws no grid of its own, so the item borders provide the cell lines.
    ListView_ErrorCodeDefine->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));
    if (auto* image = qobject_cast<QLabel*>(controls_.value(QStringLiteral("Image_ErrorCodeDefine"))))
        image->setPixmap(ErrorCodePicture(font()));
    // Pairs layout names with click handlers. A new button needs an entry here as well as in the
    // layout table; a name that is not found is skipped.
    const std::pair<const char*, void (TFM_ErrorCodeDefine::*)()> buttons[] = {
        {"Button_ShowMajorErrorCode", &TFM_ErrorCodeDefine::Button_ShowMajorErrorCodeClick},
        {"Button_ShowSubErrorCode", &TFM_ErrorCodeDefine::Button_ShowSubErrorCodeClick},
        {"Button_ShowDLLAPI", &TFM_ErrorCodeDefine::Button_ShowDLLAPIClick}};
    for (auto [name, handler] : buttons)
        if (auto* b = qobject_cast<QPushButton*>(controls_.value(QLatin1String(name))))
            connect(b, &QPushButton::clicked, this, handler);
}

void TFM_ErrorCodeDefine::showEvent(QShowEvent* event) {
    // Nothing is refilled here: the list is empty until a button is pressed, and as the dialog
    // object is kept, a later showing still has the last table chosen.
    if (!event->spontaneous()) settingsui::CentreOverMainWindow(this);
    QDialog::showEvent(event);
}

void TFM_ErrorCodeDefine::ErrorCodeDefineFormUIClear() {
    ListView_ErrorCodeDefine->clear();
    Edit_ErrorCodeClass->clear();
    form::ProcessMessages();
}

void TFM_ErrorCodeDefine::Button_ShowMajorErrorCodeClick() { FillList(*this, info::MajorProcedureList()); }
void TFM_ErrorCodeDefine::Button_ShowSubErrorCodeClick() { FillList(*this, info::SubErrorList()); }
void TFM_ErrorCodeDefine::Button_ShowDLLAPIClick() { FillList(*this, info::LibraryCallList()); }

// The owner matters just for a window created by this call; one that already exists keeps its
// parent.
void CreateReportWindows(QWidget* owner) {
    if (!FM_ReportStatus) FM_ReportStatus = new TFM_ReportStatus(owner);
    if (!FM_ErrorCodeDefine) FM_ErrorCodeDefine = new TFM_ErrorCodeDefine(owner);
}

// Deleting a child widget also detaches it from its parent, so the owner will not delete it again.
// Resetting the pointers lets a later Create or Execute call build new windows.
void FreeReportWindows() {
    delete FM_ReportStatus;
    FM_ReportStatus = nullptr;
    delete FM_ErrorCodeDefine;
    FM_ErrorCodeDefine = nullptr;
}

int ExecuteReportStatus(int port) {
    CreateReportWindows(nullptr);
    // Must come before exec, whose show event reads the port. A negative number wraps to a large
    // one, -1 to 4294967295, which FormShow's range check turns into "Ready".
    FM_ReportStatus->SetReportPort(uint32_t(port));
    return FM_ReportStatus->exec();
}

int ExecuteErrorCodeDefine() {
    CreateReportWindows(nullptr);
    return FM_ErrorCodeDefine->exec();
}
