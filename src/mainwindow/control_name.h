#pragma once
// The name of a main-window control as the window's code writes it. The name
// is checked when the code is compiled against the names of the window's
// layout tables (written at every build into generated/window_control_names.h
// by window_control_names.cmake): a lookup of a control that a table renamed
// or dropped fails the build at the call
// ("call to non-'constexpr' function ... NoControlOfThisNameInTheLayoutTables").
// Names made at run time (a stem and a port number) are QStrings and are
// checked when they are looked up (TMainForm::Control).
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string_view>

#include "generated/window_control_names.h"

class QWidget;

namespace form {

// Not constexpr: reached only by a name that no layout table has, which makes
// the ControlName's compile-time construction fail.
void NoControlOfThisNameInTheLayoutTables();

consteval bool InLayoutTables(std::string_view name) {
    size_t lo = 0, hi = std::size(layout::kControlNames);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const std::string_view at = layout::kControlNames[mid];
        if (at == name) return true;
        if (at < name) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

class ControlName {
public:
    // NOLINTNEXTLINE(google-explicit-constructor): a literal name is a ControlName
    consteval ControlName(const char* name) : name_(name) {
        if (!InLayoutTables(name)) NoControlOfThisNameInTheLayoutTables();
    }
    // No control (a row of a table that names none).
    constexpr ControlName() = default;
    // NOLINTNEXTLINE(google-explicit-constructor)
    constexpr ControlName(std::nullptr_t) {}
    constexpr explicit operator bool() const { return name_ != nullptr; }
    constexpr const char* c_str() const { return name_; }
    QLatin1String Latin1() const { return QLatin1String(name_); }
    QString String() const { return QString::fromLatin1(name_); }
    friend std::ostream& operator<<(std::ostream& out, ControlName n) { return out << (n.name_ ? n.name_ : ""); }
    friend bool operator==(ControlName a, ControlName b) { return std::string_view(a.name_) == b.name_; }

private:
    const char* name_ = nullptr;
};

// A name made at run time (a QString, a string builder): never a literal or a
// character pointer, which are ControlNames.
template <class Name>
concept RunTimeControlName =
    std::convertible_to<const Name&, QString> && !std::convertible_to<const Name&, const char*>;

// A list of names to walk: for (ControlName n : ControlNames{"A", "B"}).
using ControlNames = std::initializer_list<ControlName>;

// The typed lookups of a class that finds the window's controls through its
// own Control(const QString&): Ctl<T>("Name") with a checked name,
// Ctl<T>(text) with a name made at run time.
template <class Owner>
class ControlLookups {
public:
    template <class T = QWidget>
    T* Ctl(ControlName name) const {
        return qobject_cast<T*>(Self().Control(name.Latin1()));
    }
    template <class T = QWidget, class Name>
        requires RunTimeControlName<Name>
    T* Ctl(const Name& name) const {
        return qobject_cast<T*>(Self().Control(QString(name)));
    }

private:
    const Owner& Self() const { return static_cast<const Owner&>(*this); }
};

}  // namespace form
