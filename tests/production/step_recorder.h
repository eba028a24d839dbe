/*
 * Stands in for a port's display and keeps what a flow shows, so that tests can check it
 * afterwards. A gauge call adds no step by itself: its percentage is held and paired with each
 * status text that follows until the gauge moves again. Readers get copies of the list made under
 * the lock, so they can walk it without holding the lock.
 */
#pragma once
// Port controls that record what a worker shows: every status text with the
// gauge's percent and the text colour, and the device label.
#include <QString>
#include <algorithm>
#include <mutex>
#include <vector>

#include "production/port_view.h"

namespace testutil {

struct ShownStep {
    uint32_t percent;
    QString text;
    uint32_t colour;
};

class StepRecorder : public PortControls {
public:
    bool MultiDevicePageShown() const override { return true; }
    void SetGauge(uint32_t percent, uint32_t) override { percent_ = percent; }
    // The current percentage is stored with the text, so two texts without a gauge call between
    // them carry the same one.
    void SetStatus(const QString& text, uint32_t colour) override {
        std::lock_guard l(m_);
        steps_.push_back({percent_, text, colour});
    }
    void SetAltStatus(const QString&, uint32_t) override {}
    void SetDeviceLabel(const QString& text) override { label = text; }
    void SetDeviceButton(const QString&) override {}
    void SetModeLabel(const QString&, uint32_t) override {}
    bool HasQorControls() const override { return false; }
    void SetQorStatus(const QString&, uint32_t) override {}
    void SetQorPanelColour(uint32_t) override {}
    void ProcessEvents() override {}

    void Clear() {
        std::lock_guard l(m_);
        steps_.clear();
        label.clear();
    }
    std::vector<ShownStep> Steps() {
        std::lock_guard l(m_);
        return steps_;
    }
    ShownStep Last() {
        std::lock_guard l(m_);
        // Before the first status this gives an empty text with zeros, so a check fails instead of
        // reading an empty list.
        return steps_.empty() ? ShownStep{0, QString(), 0} : steps_.back();
    }
    // The percentages shown with one text, in order.
    std::vector<uint32_t> PercentsOf(const QString& text) {
        std::vector<uint32_t> out;
        for (const ShownStep& s : Steps())
            if (s.text == text) out.push_back(s.percent);
        return out;
    }
    bool Shown(const QString& text) {
        const auto s = Steps();
        return std::any_of(s.begin(), s.end(), [&](const ShownStep& x) { return x.text == text; });
    }

    QString label;

private:
    std::mutex m_;
    uint32_t percent_ = 0;
    std::vector<ShownStep> steps_;
};

// The percentages first, first + 1, ... first + n - 1.
inline std::vector<uint32_t> Rising(uint32_t first, uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = first + i;
    return v;
}

}  // namespace testutil
