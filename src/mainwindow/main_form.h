#pragma once
#include <QHash>
#include <QMainWindow>
#include <QString>

class QTabWidget;
class QTimer;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    static constexpr int kClientWidth = 1192;
    static constexpr int kClientHeight = 742;

    // ---- controls by their names in the window layout ----
    QWidget* Control(const QString& name) const;
    template <class T = QWidget>
    T* Ctl(const char* name) const {
        return qobject_cast<T*>(Control(QLatin1String(name)));
    }
    template <class T = QWidget>
    T* Ctl(const QString& name) const {
        return qobject_cast<T*>(Control(name));
    }

    // ---- page control ----
    QTabWidget* PageControl() const { return pageControl_; }
    void SetTabSheetVisible(const char* sheet, bool visible);
    bool TabSheetVisible(const char* sheet) const;
    void SetActivePage(const char* sheet);
    QString ActivePageName() const;

    // ---- window services used by every subsystem ----
    void LockMainForm();
    void UnlockMainForm();

    QTimer* TM_WarningTimer = nullptr;

private:
    void BuildWindow();

    QHash<QString, QWidget*> controls_;
    QTabWidget* pageControl_ = nullptr;
};

// The one main window of the program (created first, lives until the end).
extern TMainForm* MainForm;
