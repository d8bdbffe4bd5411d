/*
 * Keeps the message both as text and as UTF-8 bytes, so that the pointer from what() stays valid
 * as long as the error lives.
 */
#include "Error.h"

#include <utility>

// m_what is converted from the member, not the parameter, which has been moved from by then; this
// relies on m_message being declared first.
Error::Error(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
