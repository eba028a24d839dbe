#pragma once
// The blocking synchronise call over Qt: a function handed in on a worker runs
// on the thread that created the synchronizer (the GUI thread) through a
// blocking queued invocation; on that thread itself it runs at once.
#include <QObject>

#include "production/port_view.h"

class QtGuiSynchronizer final : public GuiSynchronizer {
public:
    QtGuiSynchronizer() = default;
    void Synchronize(const std::function<void()>& fn) override;

private:
    QObject target_;
};
