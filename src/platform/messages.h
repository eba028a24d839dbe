#pragma once
// Where modal message boxes go. The GUI installs the message form as the
// presenter; tests install a recorder that answers without showing anything.
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace plat {

struct MessageRecord {
    QString caption;
    QString text;
    int flags = 0;
};

// Returns 1 (OK/YES), 7 (NO) or 2 (CANCEL/closed).
using MessagePresenter = std::function<int(const QString& caption, const QString& text, int flags)>;

// The presenter used when no sink is installed (the message form, set up by the GUI).
void SetDefaultMessagePresenter(MessagePresenter presenter);

// Routes a message: to the installed sink when there is one, else to the default presenter;
// with neither, writes it to standard error and answers 2.
int PresentMessage(const QString& caption, const QString& text, int flags);

// The error raised by an operation that cannot go on ("Unable to write to %s" and the like),
// shown as an "Error" box with flags 16.
void ReportError(const QString& text);

// Test sink: records every message and answers with a fixed or scripted result.
class MessageSink {
public:
    MessageSink();
    ~MessageSink();
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;

    void SetAnswer(int answer) { std::lock_guard l(mutex_); answer_ = answer; }
    void SetAnswerer(MessagePresenter f) { std::lock_guard l(mutex_); answerer_ = std::move(f); }
    std::vector<MessageRecord> Messages() const { std::lock_guard l(mutex_); return messages_; }
    size_t Count() const { std::lock_guard l(mutex_); return messages_.size(); }
    void Clear() { std::lock_guard l(mutex_); messages_.clear(); }
    bool Contains(const QString& text) const;
    MessageRecord Last() const;

    int Handle(const QString& caption, const QString& text, int flags);

private:
    mutable std::mutex mutex_;
    std::vector<MessageRecord> messages_;
    int answer_ = 1;
    MessagePresenter answerer_;
    MessageSink* previous_ = nullptr;
};

}  // namespace plat
