#pragma once
// The one error type of the dataset layer: every failure of the engine or a
// refused use of a cursor raises it in the operation that caused it.
#include <QString>
#include <stdexcept>

namespace o4db {

class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message, const QString& code = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_code(code) {}
    // Engine's own text where the engine refused something.
    QString Message() const { return m_message; }
    // The server's SQLSTATE of the failure; empty when none came.
    QString Code() const { return m_code; }
private:
    QString m_message;
    QString m_code;
};

} // namespace o4db
