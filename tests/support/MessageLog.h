/*
 * Registers with the message bus on construction and unregisters on destruction, appending a copy
 * of each message delivered in between to Messages; Of picks out those with a given Msg.
 */
#pragma once
// Records every message broadcast while it lives.
#include "common/MessageBus.h"

#include <vector>

namespace o4test {

class TMessageLog {
public:
    TMessageLog() {
        m_token = o4::MessageBus::Instance().Register(this, [this](o4::TMessage& m) { Messages.push_back(m); });
    }
    ~TMessageLog() { o4::MessageBus::Instance().Unregister(m_token); }
    // Copying is deleted because the bus callback captures this.
    TMessageLog(const TMessageLog&) = delete;
    TMessageLog& operator=(const TMessageLog&) = delete;
    std::vector<o4::TMessage> Of(uint32_t msg) const {
        std::vector<o4::TMessage> out;
        for (const o4::TMessage& m : Messages)
            if (m.Msg == msg) out.push_back(m);
        return out;
    }
    std::vector<o4::TMessage> Messages;

private:
    int m_token;
};

} // namespace o4test
