/*
 * Turns rows of Spec data into live Qt widgets. Build takes the rows in order, finds the parent in
 * the registry, lets Create make the widget for its kind, then applies what the kinds share: name,
 * geometry, font, hint and state. The registry belongs to the caller and is both output and lookup
 * table, so a row can hang on a control built earlier, even by a previous call with the same
 * registry. The remaining functions read or change hints and colours of finished widgets and
 * accept a null widget.
 */
#include "mainwindow/form_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>

namespace form {

int DefaultHeight(Kind kind) {
    switch (kind) {
    case Kind::Label: return 15;
    case Kind::Check:
    case Kind::Radio: return 17;
    case Kind::Edit:
    case Kind::List:
    case Kind::EditList: return 21;
    case Kind::Button: return 23;
    case Kind::Track: return 22;
    case Kind::Group:
    case Kind::Panel:
    case Kind::Pages:
    case Kind::Sheet:
    case Kind::Memo:
    case Kind::ListView: return 40;
    }
    // Reached just for a value outside the enumeration; the switch has no default, so compilers
    // can warn when a new kind is not handled.
    return 21;
}

namespace {

QStringList SplitItems(const char* items) {
    // Splitting an empty string would give one empty item, so null and empty text return an empty
    // list here. Empty parts inside the text are kept: "a||b" gives three items.
    if (!items || !*items) return {};
    return QString::fromLatin1(items).split(QLatin1Char('|'));
}

QFont MonoFont(const QFont& base) {
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    // pixelSize() is -1 for a font sized in points, which then becomes 12 pixels; a base of 11
    // pixels also gives 12.
    f.setPixelSize(base.pixelSize() > 0 ? base.pixelSize() + 1 : 12);
    return f;
}

QWidget* Create(const Spec& s, QWidget* parent) {
    const QString caption = QString::fromLatin1(s.caption ? s.caption : "");
    switch (s.kind) {
    case Kind::Label: {
        auto* l = new QLabel(caption, parent);
        // Keeps a caption containing markup characters from being shown as rich text.
        l->setTextFormat(Qt::PlainText);
        Qt::Alignment a = Qt::AlignVCenter;
        // AlignRight wins when a row carries both AlignRight and Centered.
        a |= (s.flags & AlignRight) ? Qt::AlignRight : (s.flags & Centered) ? Qt::AlignHCenter : Qt::AlignLeft;
        l->setAlignment(a);
        return l;
    }
    case Kind::Check: {
        auto* c = new QCheckBox(caption, parent);
        c->setChecked(s.flags & Checked);
        return c;
    }
    case Kind::Radio: {
        auto* r = new QRadioButton(caption, parent);
        // Radio buttons under the same parent exclude one another, so of two rows marked Checked
        // the later one stays on.
        r->setChecked(s.flags & Checked);
        return r;
    }
    case Kind::Edit: {
        auto* e = new QLineEdit(parent);
        // Set before the text so that the limit applies to the design text too; 0 leaves Qt's own
        // limit in place.
        if (s.maxLength > 0) e->setMaxLength(s.maxLength);
        e->setText(caption);
        e->setReadOnly(s.flags & ReadOnly);
        if (s.flags & ReadOnly) {
            QPalette p = e->palette();
            // A read-only edit takes the window's colour as its background, which sets it apart
            // from fields that can be typed in.
            p.setColor(QPalette::Base, p.color(QPalette::Window));
            e->setPalette(p);
        }
        return e;
    }
    case Kind::List:
    case Kind::EditList: {
        auto* c = new QComboBox(parent);
        c->setEditable(s.kind == Kind::EditList);
        c->setMaxVisibleItems(16);
        c->addItems(SplitItems(s.caption));
        // Qt selects the first item by itself when items go into an empty box, so NoSelection has
        // to undo that.
        if ((s.flags & NoSelection) || c->count() == 0) c->setCurrentIndex(-1);
        if (s.kind == Kind::EditList && c->count() > 0 && !(s.flags & NoSelection)) c->setCurrentIndex(0);
        return c;
    }
    case Kind::Button: return new QPushButton(caption, parent);
    case Kind::Track: {
        auto* t = new QSlider(Qt::Horizontal, parent);
        t->setRange(s.minimum, s.maximum);
        t->setSingleStep(1);
        // A tenth of the range, but at least 1: 0 to 255 gives 25, while 0 to 5 would give 0 and
        // paging would not move the slider.
        t->setPageStep(qMax(1, (s.maximum - s.minimum) / 10));
        // The range must be set before this, or the slider would clamp the value to its initial
        // range.
        t->setValue(qBound(s.minimum, s.position, s.maximum));
        return t;
    }
    case Kind::Group: return new QGroupBox(caption, parent);
    case Kind::Memo: {
        auto* m = new QPlainTextEdit(parent);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setReadOnly(s.flags & ReadOnly);
        return m;
    }
    case Kind::ListView: {
        auto* v = new QTreeWidget(parent);
        v->setRootIsDecorated(false);
        v->setItemsExpandable(false);
        v->setUniformRowHeights(true);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setAllColumnsShowFocus(true);
        const QStringList columns = SplitItems(s.caption);
        v->setColumnCount(int(columns.size()));
        v->setHeaderLabels(columns);
        return v;
    }
    case Kind::Pages: return new QTabWidget(parent);
    case Kind::Sheet: {
        // Made without a parent because addTab takes ownership of the page; under any other parent
        // it is attached by hand.
        auto* page = new QWidget();
        if (auto* tabs = qobject_cast<QTabWidget*>(parent)) tabs->addTab(page, caption);
        else page->setParent(parent);
        return page;
    }
    case Kind::Panel: {
        auto* f = new QFrame(parent);
        if (s.flags & Framed) {
            f->setFrameStyle(QFrame::Panel | QFrame::Raised);
            f->setLineWidth(1);
            // A child widget does not paint its own background by default, so the palette colour
            // would not show without this.
            f->setAutoFillBackground(true);
        }
        if (s.flags & TitleBar) {
            f->setAutoFillBackground(true);
            QPalette p = f->palette();
            p.setColor(QPalette::Window, QColor(0x0A, 0x24, 0x6A));
            p.setColor(QPalette::WindowText, Qt::white);
            f->setPalette(p);
            if (!caption.isEmpty()) {
                auto* l = new QLabel(caption, f);
                // The caption label gets a derived name but no registry entry; it can be reached
                // through the panel's children.
                l->setObjectName(QString::fromLatin1(s.name) + QStringLiteral("_Caption"));
                QFont bf = l->font();
                bf.setBold(true);
                l->setFont(bf);
                // Starts 6 pixels in and is 30 narrower than the panel, which leaves 24 free at
                // the right: a 300 wide bar has its label from 6 to 276.
                l->setGeometry(6, 0, s.w - 30, s.h ? s.h : 20);
            }
        }
        return f;
    }
    }
    return new QWidget(parent);
}

}  // namespace

void Build(QWidget* root, std::span<const Spec> rows, QHash<QString, QWidget*>& registry) {
    for (const Spec& s : rows) {
        QWidget* parent = root;
        if (s.parent && *s.parent) {
            parent = registry.value(QString::fromLatin1(s.parent), nullptr);
            if (!parent) {
                qWarning("form layout: %s placed before its parent %s", s.name, s.parent);
                // Falling back to root keeps the control usable, though its coordinates were meant
                // for the missing parent.
                parent = root;
            }
        }
        QWidget* w = Create(s, parent);
        const QString name = QString::fromLatin1(s.name);
        w->setObjectName(name);
        // A sheet is skipped because the tab widget sizes its pages itself.
        if (s.kind != Kind::Sheet) w->setGeometry(s.x, s.y, s.w, s.h > 0 ? s.h : DefaultHeight(s.kind));
        // Mono goes before Bold: MonoFont starts a new font and takes just the size from the old
        // one, so a weight set earlier would be lost.
        if (s.flags & Mono) w->setFont(MonoFont(w->font()));
        if (s.flags & Bold) {
            QFont f = w->font();
            f.setBold(true);
            w->setFont(f);
        }
        if (s.hint) SetHint(w, QString::fromLatin1(s.hint));
        if (s.flags & Disabled) w->setEnabled(false);
        // An explicit hide stays in force when the window is shown later; an untouched child
        // appears together with its parent.
        if (s.flags & Hidden) w->setHidden(true);
        // A repeated name replaces the earlier entry, so later rows and lookups get the newer
        // widget while the older one stays on its parent.
        registry.insert(name, w);
    }
}

// The hint is a dynamic property of the widget; one never set reads as an empty string.
QString Hint(const QWidget* w) { return w ? w->property("Hint").toString() : QString(); }
void SetHint(QWidget* w, const QString& hint) {
    if (w) w->setProperty("Hint", hint);
}

void SetFontColor(QWidget* w, const QColor& c) {
    if (!w) return;
    QPalette p = w->palette();
    // Labels draw with WindowText, edits with Text and buttons with ButtonText, so setting all
    // three works for any kind. FontColor reads back the first of them.
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

QColor FontColor(const QWidget* w) { return w ? w->palette().color(QPalette::WindowText) : QColor(); }

void SetFaceColor(QWidget* w, const QColor& c) {
    if (!w) return;
    QPalette p = w->palette();
    // Panels and labels fill with Window, edits and lists with Base; auto-fill makes the colour
    // visible on widgets that otherwise let the parent show through.
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// Handlers run inside this call, so a caller must expect clicks, timers and closes to change its
// state before it returns.
void ProcessMessages() { QCoreApplication::processEvents(); }

}  // namespace form
