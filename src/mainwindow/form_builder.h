#pragma once
// Table-driven construction of window layouts. Every control of a window is one row:
// its parent (by object name), kind, object name, caption or design text, geometry in
// the parent's coordinates and a few design properties. The rows are applied in order,
// so a parent row comes before its children.
#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <span>

namespace form {

enum class Kind : uint8_t {
    Label,     // QLabel
    Check,     // QCheckBox
    Edit,      // QLineEdit; caption = design text
    List,      // QComboBox, fixed drop-down list; caption = items joined by '|'
    EditList,  // QComboBox with an edit field; caption = items, text = first item
    Button,    // QPushButton
    Radio,     // QRadioButton
    Track,     // QSlider (horizontal); range in minimum/maximum
    Group,     // QGroupBox; caption = title
    Panel,     // QFrame without border unless Framed
    Pages,     // QTabWidget (page control)
    Sheet,     // a page of the parent page control; caption = tab caption, geometry unused
    Memo,      // QPlainTextEdit without line wrap; ReadOnly as for edits
    ListView,  // QTreeWidget in report style (no tree, whole-row selection, read-only); caption = column titles joined by '|'
};

enum Flag : uint32_t {
    None = 0,
    Hidden = 1u << 0,      // designed invisible
    Disabled = 1u << 1,    // designed disabled
    ReadOnly = 1u << 2,    // read-only edit
    Mono = 1u << 3,        // fixed-pitch font
    Bold = 1u << 4,
    Checked = 1u << 5,     // check box / radio button checked at design
    Framed = 1u << 6,      // panel with a raised border and the window's face colour
    AlignRight = 1u << 7,  // label text right-aligned
    TitleBar = 1u << 8,    // panel drawn as a caption bar
    NoSelection = 1u << 9, // list starts without a selected item
    Centered = 1u << 10,   // label text centred
};

struct Spec {
    const char* parent;  // "" = the root widget handed to Build
    Kind kind;
    const char* name;
    const char* caption;
    int x, y, w, h = 0;  // h 0: the kind's standard height
    uint32_t flags = None;
    const char* hint = nullptr;  // numeric range "max[,min]" of numeric edits
    int maxLength = 0;           // edits: maximum length
    int minimum = 0;             // track bars: range and design position
    int maximum = 0;
    int position = 0;
};

int DefaultHeight(Kind kind);

// Builds the rows under root and records every control in registry (name -> widget).
// A row whose parent is unknown is placed on root.
void Build(QWidget* root, std::span<const Spec> rows, QHash<QString, QWidget*>& registry);

// The hint text of a control (range of numeric edits); empty when it has none.
QString Hint(const QWidget* w);
void SetHint(QWidget* w, const QString& hint);

// The control's own visible and enabled properties, independent of its parents
// (a control on a hidden tab sheet or a disabled panel keeps its own state).
inline bool IsShown(const QWidget* w) { return w && !w->isHidden(); }
inline bool OwnEnabled(const QWidget* w) { return w && !w->testAttribute(Qt::WA_ForceDisabled); }

// Class-library colour values are 0x00BBGGRR.
inline QColor ColorFromBgr(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
void SetFontColor(QWidget* w, const QColor& c);
QColor FontColor(const QWidget* w);
void SetFaceColor(QWidget* w, const QColor& c);

// Processes pending window messages (the GUI library's ProcessMessages).
void ProcessMessages();

}  // namespace form
