#include "core/crypto/Digest.h"

#include <openssl/evp.h>

#include <cstring>

namespace Corvel::System {

bool CalculateMD5(const void* data, std::size_t size, std::uint8_t (&digest)[kMD5Size])
{
    std::memset(digest, 0, sizeof digest);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, out, &length, EVP_md5(), nullptr) != 1 || length != kMD5Size)
        return false;
    std::memcpy(digest, out, sizeof digest);
    return true;
}

} // namespace Corvel::System
