#include "common/MessageBus.h"

#include "common/Errors.h"
#include "common/dglerror.h"

#include <exception>
#include <memory>
#include <vector>

namespace o4 {

struct MessageBus::Impl {
    std::vector<Entry> Entries;
    int NextToken = 1;
};

namespace {
MessageBus::Impl& State() {
    static MessageBus::Impl impl;
    return impl;
}
} // namespace

MessageBus::Impl* MessageBus::d() { return &State(); }
const MessageBus::Impl* MessageBus::d() const { return &State(); }

MessageBus& MessageBus::Instance() {
    static MessageBus bus;
    return bus;
}

int MessageBus::Register(const void* form, TMessageHandler handler) {
    int token = d()->NextToken++;
    d()->Entries.push_back({token, form, std::move(handler)});
    return token;
}

void MessageBus::Unregister(int token) {
    auto& e = d()->Entries;
    for (auto it = e.begin(); it != e.end(); ++it)
        if (it->Token == token) {
            e.erase(it);
            return;
        }
}

void MessageBus::UnregisterForm(const void* form) {
    auto& e = d()->Entries;
    std::erase_if(e, [form](const Entry& x) { return x.Form == form; });
}

int MessageBus::FormCount() const { return static_cast<int>(d()->Entries.size()); }

void MessageBus::Broadcast(const TMessage& msg, FailurePolicy policy) {
    TMessage copy = msg;
    // The forms are taken once: a form created by a handler during the
    // broadcast does not receive this message, and one freed by a handler is
    // skipped rather than called after its end.
    std::vector<int> targets;
    targets.reserve(d()->Entries.size());
    for (const Entry& e : d()->Entries) targets.push_back(e.Token);
    for (int token : targets) {
        TMessageHandler handler; // a copy: the handler may unregister its own form
        for (const Entry& e : d()->Entries)
            if (e.Token == token) handler = e.Handler;
        if (!handler) continue;
        try {
            handler(copy);
        } catch (const std::exception& ex) {
            if (policy == FailurePolicy::StopOnThrow) AssertFail("SendMessage");
            ReportError(QString(), QStringLiteral("SendMessage"),
                        QStringLiteral("message %1: %2").arg(msg.Msg).arg(QString::fromLocal8Bit(ex.what())));
        } catch (...) {
            if (policy == FailurePolicy::StopOnThrow) AssertFail("SendMessage");
            ReportError(QString(), QStringLiteral("SendMessage"), QStringLiteral("message %1").arg(msg.Msg));
        }
    }
}

void MessageBus::Clear() { d()->Entries.clear(); }

void SendMessage(const TMessage& msg) {
    MessageBus::Instance().Broadcast(msg, MessageBus::FailurePolicy::StopOnThrow);
}

} // namespace o4
