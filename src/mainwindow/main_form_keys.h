#pragma once
// The main window's hidden key chords (key preview on): Shift+Ctrl+D toggles the
// debug width and the tester debug group, Shift+Ctrl+M shows the MP-information button.
#include <QObject>

class TMainForm;

class MainFormKeys : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebugWidth = 1330;

    // Binds the chords to the window (they act whichever control has the focus).
    explicit MainFormKeys(TMainForm& form);
    // True when the key was a chord of the window.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    int ClientWidth() const;

private:
    void SetClientWidth(int width);
    TMainForm& form_;
};
