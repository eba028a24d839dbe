/*
 * Hands each text to the newest capture and optionally to standard error; one mutex guards the
 * capture chain and the stored lines.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat {

namespace {
std::recursive_mutex g_mutex;
DebugCapture* g_capture = nullptr;
}  // namespace

void OutputDebugText(const QString& text) {
    std::lock_guard l(g_mutex);
    if (g_capture) g_capture->Add(text);
    // Read once, on the first call; later changes to the variable go unnoticed.
    static const bool toStderr = std::getenv("MP_DEBUG_OUTPUT") != nullptr;
    if (toStderr) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

DebugCapture::DebugCapture() {
    std::lock_guard l(g_mutex);
    previous_ = g_capture;
    g_capture = this;
}

// Captures must end in reverse order of creation, as this reinstates the previous one.
DebugCapture::~DebugCapture() {
    std::lock_guard l(g_mutex);
    g_capture = previous_;
}

QStringList DebugCapture::Lines() const {
    std::lock_guard l(g_mutex);
    return lines_;
}

bool DebugCapture::Contains(const QString& fragment) const {
    std::lock_guard l(g_mutex);
    for (const auto& s : lines_)
        if (s.contains(fragment)) return true;
    return false;
}

void DebugCapture::Clear() {
    std::lock_guard l(g_mutex);
    lines_.clear();
}

// OutputDebugText calls this with g_mutex held.
void DebugCapture::Add(const QString& text) { lines_ << text; }

}  // namespace plat
