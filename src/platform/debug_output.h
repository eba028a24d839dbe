#pragma once
// Stand-in for the debugger output channel. Texts go to standard error when
// MP_DEBUG_OUTPUT is set, and to any installed capture (tests).
#include <QString>
#include <QStringList>

namespace plat {

void OutputDebugText(const QString& text);

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    QStringList Lines() const;
    bool Contains(const QString& fragment) const;
    void Clear();
    void Add(const QString& text);

private:
    DebugCapture* previous_ = nullptr;
    QStringList lines_;
};

}  // namespace plat
