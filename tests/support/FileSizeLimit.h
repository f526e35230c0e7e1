#pragma once
// Failure tests for writes: while a TFileSizeLimit lives, no file of this
// process grows beyond Bytes; a write past it fails (EFBIG) as on a full disk,
// for root too, where permission bits would not stop it.
#include <csignal>

#include <sys/resource.h>

namespace o4test {

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_signal)(int) = nullptr;
};

} // namespace o4test
