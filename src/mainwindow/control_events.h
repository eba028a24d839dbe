#pragma once
// Key-press and exit reactions of controls, as the class library binds them: a key
// handler sees each typed character and may keep it, change it or drop it (set it to 0);
// an exit handler runs when the control loses the focus.
#include <QObject>
#include <QHash>
#include <functional>

class QWidget;

class ControlEvents : public QObject {
    Q_OBJECT
public:
    using KeyHandler = std::function<void(QWidget* sender, char16_t& key)>;
    using ExitHandler = std::function<void(QWidget* sender)>;

    explicit ControlEvents(QObject* parent = nullptr) : QObject(parent) {}

    void OnKeyPress(QWidget* w, KeyHandler handler);
    void OnExit(QWidget* w, ExitHandler handler);

    // Runs the bound key handler for one typed character as if it had been typed, and
    // applies the outcome to the control (a line edit takes the kept character at its
    // cursor). Returns the character after the handler (0 when dropped).
    char16_t TypeKey(QWidget* w, char16_t key);
    // Runs the bound exit handler, if any.
    void Exit(QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Install(QWidget* w);
    QHash<QObject*, KeyHandler> keys_;
    QHash<QObject*, ExitHandler> exits_;
};
