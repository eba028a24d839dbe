#pragma once
// Small helpers of the parameter page logic for reaching the window's controls.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>

#include "mainwindow/form_builder.h"

namespace page {

// Selects index when it lies in the list, else leaves nothing selected.
inline void SelectIndex(QComboBox* c, int index) {
    if (!c) return;
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}
inline int Index(const QComboBox* c) { return c ? c->currentIndex() : -1; }

// Clears the list, adds the items and selects start (-1: none).
inline void Fill(QComboBox* c, const QStringList& items, int start) {
    if (!c) return;
    c->clear();
    c->addItems(items);
    SelectIndex(c, start);
}

// Items "%d C" (or another format with one number) for first to last.
inline QStringList NumberItems(const char* format, int first, int last, int step = 1) {
    QStringList items;
    for (int v = first; step > 0 ? v <= last : v >= last; v += step) items << QString::asprintf(format, v);
    return items;
}

inline bool IsChecked(const QWidget* w) {
    auto* b = qobject_cast<const QAbstractButton*>(w);
    return b && b->isChecked();
}
inline void SetChecked(QWidget* w, bool on) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(on);
}
inline void SetEnabled(QWidget* w, bool on) {
    if (w) w->setEnabled(on);
}
inline void SetVisible(QWidget* w, bool on) {
    if (w) w->setHidden(!on);
}
inline QString Text(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return {};
}
// Checked and its own enabled property set.
inline bool CheckedAndEnabled(const QWidget* w) { return IsChecked(w) && form::OwnEnabled(w); }

}  // namespace page
