/*
 * Ties an observer's registration to an object's lifetime. Moving hands over center and token and
 * leaves the source with a null center, so its reset() does nothing.
 */
#include "platform/ScopedObserver.h"

#include <utility>

namespace velto::platform {

ScopedObserver::ScopedObserver(NotificationCenter &center, NotificationCenter::Token token)
    : m_center(&center), m_token(token)
{
}

ScopedObserver::ScopedObserver(ScopedObserver &&other) noexcept
    : m_center(std::exchange(other.m_center, nullptr)), m_token(std::exchange(other.m_token, 0))
{
}

ScopedObserver &ScopedObserver::operator=(ScopedObserver &&other) noexcept
{
    if (this != &other) {
        // Removes the observer held so far; overwriting its token would leave it registered.
        reset();
        m_center = std::exchange(other.m_center, nullptr);
        m_token = std::exchange(other.m_token, 0);
    }
    return *this;
}

ScopedObserver::~ScopedObserver()
{
    reset();
}

void ScopedObserver::reset()
{
    if (m_center)
        m_center->removeObserver(m_token);
    m_center = nullptr;
    m_token = 0;
}

} // namespace velto::platform
