/*
 * Computes an MD5 digest in one shot: the algorithm is fetched from the module's own library
 * context, run over the input and released. The caller's array stays zeroed unless every step
 * succeeds.
 */
#include "core/crypto/Digest.h"

#include "core/crypto/CryptoLibrary.h"

#include <openssl/evp.h>

#include <cstring>

namespace Corvel::System {

bool CalculateMD5(const void* data, std::size_t size, std::uint8_t (&digest)[kMD5Size])
{
    std::memset(digest, 0, sizeof digest);
    OSSL_LIB_CTX* library = GetCryptoLibraryContext();
    EVP_MD* md5 = library != nullptr ? EVP_MD_fetch(library, "MD5", nullptr) : nullptr;
    if (md5 == nullptr)
        return false;
    // The library writes here first, with room for its longest digest, so a failed or odd-sized
    // result never reaches the caller.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_Digest(data, size, out, &length, md5, nullptr) == 1 && length == kMD5Size;
    EVP_MD_free(md5);
    if (!done)
        return false;
    std::memcpy(digest, out, sizeof digest);
    return true;
}

} // namespace Corvel::System
