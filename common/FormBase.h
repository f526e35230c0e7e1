#pragma once
// A form's place in the message broadcast: forms register in creation order
// and leave the bus when they are destroyed.
#include "common/MessageBus.h"

#include <QObject>

#include <functional>

namespace o4 {

class TFormRegistration {
public:
    TFormRegistration(const void* form, TMessageHandler handler)
        : m_token(MessageBus::Instance().Register(form, std::move(handler))) {}
    ~TFormRegistration() { MessageBus::Instance().Unregister(m_token); }
    TFormRegistration(const TFormRegistration&) = delete;
    TFormRegistration& operator=(const TFormRegistration&) = delete;

private:
    int m_token;
};

// For a form's destructor: hiding the dialog in ~QDialog moves the focus, and
// a field that loses it reports the end of its edit; that must not reach the
// form's slots, whose members are already gone.
inline void DetachChildSignals(QObject* form) {
    for (QObject* child : form->findChildren<QObject*>()) child->disconnect(form);
}

} // namespace o4
