/*
 * Routes a message to whichever receiver is in place at the moment of the call. Sinks form a
 * stack: a new one saves the current top and takes its place, and its destructor puts the saved
 * one back, so they must be destroyed in reverse order of construction. g_mutex guards the routing
 * globals, while each sink's own mutex guards its records and answers.
 */
#include "platform/messages.h"

#include <cstdio>

namespace plat {

namespace {
std::mutex g_mutex;
MessagePresenter g_default;
MessageSink* g_sink = nullptr;
}  // namespace

void SetDefaultMessagePresenter(MessagePresenter presenter) {
    std::lock_guard l(g_mutex);
    g_default = std::move(presenter);
}

int PresentMessage(const QString& caption, const QString& text, int flags) {
    MessageSink* sink;
    MessagePresenter presenter;
    {
        // Both receivers are copied so that the lock is free again before either is called: a
        // presenter that itself shows a message would otherwise deadlock on this non-recursive
        // mutex.
        std::lock_guard l(g_mutex);
        sink = g_sink;
        presenter = g_default;
    }
    if (sink) return sink->Handle(caption, text, flags);
    if (presenter) return presenter(caption, text, flags);
    std::fprintf(stderr, "[%s] %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    return 2;
}

void ReportError(const QString& text) { PresentMessage(QStringLiteral("Error"), text, 16); }

MessageSink::MessageSink() {
    std::lock_guard l(g_mutex);
    previous_ = g_sink;
    g_sink = this;
}

MessageSink::~MessageSink() {
    std::lock_guard l(g_mutex);
    g_sink = previous_;
}

bool MessageSink::Contains(const QString& text) const {
    std::lock_guard l(mutex_);
    for (const auto& m : messages_)
        if (m.text == text) return true;
    return false;
}

MessageRecord MessageSink::Last() const {
    std::lock_guard l(mutex_);
    return messages_.empty() ? MessageRecord{} : messages_.back();
}

int MessageSink::Handle(const QString& caption, const QString& text, int flags) {
    MessagePresenter answerer;
    int answer;
    {
        std::lock_guard l(mutex_);
        messages_.push_back({caption, text, flags});
        // A set answerer wins over the fixed answer. It runs on a copy after the unlock, so it may
        // query or change this sink.
        answerer = answerer_;
        answer = answer_;
    }
    return answerer ? answerer(caption, text, flags) : answer;
}

}  // namespace plat
