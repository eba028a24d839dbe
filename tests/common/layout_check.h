#pragma once
// What a user sees wrong in a laid-out window: visible controls drawn over a visible
// sibling, controls cut off by their parent, and texts cut off by their control.
// Only named controls count (Qt's own inner widgets are left alone).
#include <algorithm>
#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace testutil {

inline bool NamedControl(const QWidget* w) {
    const QString n = w->objectName();
    return !n.isEmpty() && !n.startsWith(QLatin1String("qt_"));
}

// The width a text needs in a control, or -1 when the control shows no single-line text.
inline int NeededTextWidth(const QWidget* w) {
    const QFontMetrics fm(w->font());
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText) return -1;
        int widest = 0;  // a label breaks its lines only at line ends
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
        return widest + 2 * label->margin() + 2 * label->frameWidth();
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const auto* b = static_cast<const QAbstractButton*>(w);
        if (b->text().isEmpty()) return -1;
        return b->sizeHint().width();
    }
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->text().isEmpty()) return -1;
        return fm.horizontalAdvance(QString(b->text()).remove(QLatin1Char('&'))) + 4;
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        if (!e->isReadOnly() || e->text().isEmpty()) return -1;  // an operator's edit scrolls
        return fm.horizontalAdvance(e->text()) + 6;
    }
    return -1;
}

// Where a control draws: a frameless, see-through panel draws only its children.
inline QRect DrawnRect(const QWidget* w) {
    const auto* frame = qobject_cast<const QFrame*>(w);
    const bool plainPanel = frame && QByteArray(w->metaObject()->className()) == "QFrame" &&
                            frame->frameShape() == QFrame::NoFrame && !w->autoFillBackground();
    if (!plainPanel) return w->geometry();
    return w->childrenRect().translated(w->pos());
}

// Faults of the window top as it is shown now, one text each.
inline QStringList LayoutFaults(const QWidget* top) {
    QStringList faults;
    const QList<QWidget*> all = top->findChildren<QWidget*>();
    for (const QWidget* w : all) {
        if (!NamedControl(w) || !w->isVisibleTo(top) || w->isWindow()) continue;
        const QWidget* parent = w->parentWidget();
        if (parent && !parent->rect().contains(w->geometry()))
            faults << w->objectName() + QStringLiteral(" is cut off by ") + parent->objectName();
        const int needed = NeededTextWidth(w);
        if (needed > w->width())
            faults << QStringLiteral("%1 cuts its text (%2 of %3 pixels)").arg(w->objectName()).arg(w->width()).arg(needed);
        if (!parent) continue;
        const QObjectList& siblings = parent->children();
        const qsizetype at = siblings.indexOf(const_cast<QWidget*>(w));
        for (qsizetype i = at + 1; i < siblings.size(); ++i) {
            const auto* other = qobject_cast<const QWidget*>(siblings[i]);
            if (!other || !NamedControl(other) || !other->isVisibleTo(top) || other->isWindow()) continue;
            if (!DrawnRect(w).intersects(DrawnRect(other))) continue;
            // a later sibling lies above: an opaque one that covers w whole hides it
            if (other->autoFillBackground() && other->geometry().contains(w->geometry())) continue;
            faults << w->objectName() + QStringLiteral(" and ") + other->objectName() + QStringLiteral(" overlap");
        }
    }
    return faults;
}

}  // namespace testutil
