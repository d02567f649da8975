/*
 * Creates one OpenSSL library context on first request and gives the same one to later callers,
 * without a lock. It is freed at static destruction, so callers must not free it. When creation
 * fails, null is returned and the next call tries again.
 */
#include "core/crypto/CryptoLibrary.h"

#include <openssl/crypto.h>

#include <atomic>

namespace Corvel::System {

namespace {

// Constant-initialised, so that it is destroyed after the ciphers fetched from it (function
// statics, made later).
class CCryptoLibraryContext {
public:
    constexpr CCryptoLibraryContext() = default;
    ~CCryptoLibraryContext() { OSSL_LIB_CTX_free(m_context.load()); }
    CCryptoLibraryContext(const CCryptoLibraryContext&) = delete;
    CCryptoLibraryContext& operator=(const CCryptoLibraryContext&) = delete;

    OSSL_LIB_CTX* Get() noexcept
    {
        OSSL_LIB_CTX* kept = m_context.load(std::memory_order_acquire);
        if (kept != nullptr)
            return kept;
        OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
        // Two threads may both find null and make a context: the loser frees its own and returns
        // the winner's, which the failed exchange put in kept.
        if (made != nullptr && !m_context.compare_exchange_strong(kept, made, std::memory_order_acq_rel)) {
            OSSL_LIB_CTX_free(made);
            return kept;
        }
        return made;
    }

private:
    std::atomic<OSSL_LIB_CTX*> m_context{nullptr};
};

CCryptoLibraryContext g_cryptoLibraryContext;

} // namespace

OSSL_LIB_CTX* GetCryptoLibraryContext() noexcept
{
    return g_cryptoLibraryContext.Get();
}

} // namespace Corvel::System
