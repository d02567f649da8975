#include "core/crypto/AESDecryption.h"

#include "core/crypto/CryptoLibrary.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstring>

namespace Corvel::System {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads count bytes from 2 x count hexadecimal characters; stops at the first other character
// (the terminator included), so a short text is never read past its end.
bool ReadHex(const char* text, unsigned char* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        const int high = HexValue(text[2 * i]);
        if (high < 0)
            return false;
        const int low = HexValue(text[2 * i + 1]);
        if (low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// One of the library's ciphers, fetched once per process: each implicit fetch (EVP_aes_128_ecb and
// the like) looks the algorithm up in the provider again, which costs more than decrypting a package.
// A fetch that failed (out of memory, mostly) is not kept: the next use fetches again.
class CFetchedCipher {
public:
    explicit CFetchedCipher(const char* name) : m_name(name) {}
    ~CFetchedCipher() { EVP_CIPHER_free(m_cipher.load()); }
    CFetchedCipher(const CFetchedCipher&) = delete;
    CFetchedCipher& operator=(const CFetchedCipher&) = delete;

    // Null when the library has no such cipher or no memory for it now.
    const EVP_CIPHER* Get()
    {
        EVP_CIPHER* kept = m_cipher.load(std::memory_order_acquire);
        if (kept != nullptr)
            return kept;
        OSSL_LIB_CTX* library = GetCryptoLibraryContext();
        if (library == nullptr)
            return nullptr;
        EVP_CIPHER* fetched = EVP_CIPHER_fetch(library, m_name, nullptr);
        if (fetched != nullptr && !m_cipher.compare_exchange_strong(kept, fetched, std::memory_order_acq_rel)) {
            EVP_CIPHER_free(fetched);
            return kept;
        }
        return fetched;
    }

private:
    const char* m_name;
    std::atomic<EVP_CIPHER*> m_cipher{nullptr};
};

// Each key length's cipher on its first use: a package needs one, and the plug-in's load pays only
// for that one.
const EVP_CIPHER* EcbCipher(int keyLength)
{
    if (keyLength == 256) {
        static CFetchedCipher cipher("AES-256-ECB");
        return cipher.Get();
    }
    if (keyLength == 192) {
        static CFetchedCipher cipher("AES-192-ECB");
        return cipher.Get();
    }
    static CFetchedCipher cipher("AES-128-ECB");
    return cipher.Get();
}

// Raw block decryption (no chaining, no padding) with the cipher library.
class CBlockDecryptor {
public:
    explicit CBlockDecryptor(const CAESKey& key) : m_context(EVP_CIPHER_CTX_new())
    {
        const EVP_CIPHER* cipher = EcbCipher(key.keyLength);
        m_ready = m_context != nullptr && cipher != nullptr
            && EVP_DecryptInit_ex(m_context, cipher, nullptr, key.keyBytes, nullptr) == 1
            && EVP_CIPHER_CTX_set_padding(m_context, 0) == 1;
    }
    ~CBlockDecryptor() { EVP_CIPHER_CTX_free(m_context); }
    CBlockDecryptor(const CBlockDecryptor&) = delete;
    CBlockDecryptor& operator=(const CBlockDecryptor&) = delete;

    bool IsReady() const { return m_ready; }

    bool Decrypt(const unsigned char* input, unsigned char* output)
    {
        int written = 0;
        return EVP_DecryptUpdate(m_context, output, &written, input, kAESBlockSize) == 1
            && written == kAESBlockSize;
    }

private:
    EVP_CIPHER_CTX* m_context;
    bool m_ready = false;
};

} // namespace

int CipherInit(CAESCipher* cipher, unsigned char mode, const char* iv)
{
    if (mode != kAESModeECB && mode != kAESModeCBC && mode != kAESModeCFB1)
        return kAESBadCipherMode;
    if (cipher == nullptr)
        return kAESBadCipherInstance;
    cipher->mode = mode;
    if (iv == nullptr) {
        std::memset(cipher->chainingVector, 0, sizeof cipher->chainingVector);
        return kAESSuccess;
    }
    if (!ReadHex(iv, cipher->chainingVector, kAESBlockSize))
        return kAESBadCipherInstance;
    return kAESSuccess;
}

int MakeKey(CAESKey* key, unsigned char direction, int keyLength, const char* keyMaterial)
{
    if (key == nullptr)
        return kAESBadKeyInstance;
    if (direction > kAESDirectionDecrypt)
        return kAESBadKeyDirection;
    if (keyLength != 128 && keyLength != 192 && keyLength != 256)
        return kAESBadKeyMaterial;
    if (keyMaterial == nullptr)
        return kAESBadKeyMaterial;
    const int characters = keyLength / 4;
    std::memset(key->keyMaterial, 0, sizeof key->keyMaterial);
    std::strncpy(key->keyMaterial, keyMaterial, static_cast<std::size_t>(characters));
    unsigned char bytes[32] = {};
    if (!ReadHex(key->keyMaterial, bytes, keyLength / 8)) {
        OPENSSL_cleanse(bytes, sizeof bytes);
        return kAESBadKeyMaterial;
    }
    key->direction = direction;
    key->keyLength = keyLength;
    key->rounds = keyLength / 32 + 6;
    std::memcpy(key->keyBytes, bytes, sizeof bytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return kAESSuccess;
}

int PadDecrypt(CAESCipher* cipher, const CAESKey* key, const unsigned char* input, int inputLength,
               unsigned char* output)
{
    if (cipher == nullptr || key == nullptr || key->direction != kAESDirectionDecrypt
        || (key->keyLength != 128 && key->keyLength != 192 && key->keyLength != 256))
        return kAESBadCipherState;
    if (input == nullptr || inputLength <= 0)
        return 0;
    if (inputLength % kAESBlockSize != 0)
        return kAESBadData;
    if (output == nullptr)
        return kAESBadCipherState;
    if (cipher->mode != kAESModeECB && cipher->mode != kAESModeCBC)
        return kAESBadCipherState;

    CBlockDecryptor decryptor(*key);
    if (!decryptor.IsReady())
        return kAESBadCipherState;

    const int blocks = inputLength / kAESBlockSize;
    const bool chained = cipher->mode == kAESModeCBC;
    unsigned char ciphertext[kAESBlockSize];
    unsigned char plain[kAESBlockSize];
    int result = kAESBadData;
    for (int b = 0; b < blocks; ++b) {
        // Kept aside: output may be the input buffer itself.
        std::memcpy(ciphertext, input + b * kAESBlockSize, kAESBlockSize);
        if (!decryptor.Decrypt(ciphertext, plain)) {
            result = kAESBadCipherState;
            break;
        }
        if (chained) {
            for (int i = 0; i < kAESBlockSize; ++i)
                plain[i] ^= cipher->chainingVector[i];
            std::memcpy(cipher->chainingVector, ciphertext, kAESBlockSize);
        }
        if (b + 1 < blocks) {
            std::memcpy(output + b * kAESBlockSize, plain, kAESBlockSize);
            continue;
        }
        // The last block carries the padding length in its last byte. ECB accepts 0 (no padding)
        // and refuses a whole block; CBC is strict PKCS #7 (1 to 16).
        const int padding = plain[kAESBlockSize - 1];
        const bool lengthOk = chained ? (padding >= 1 && padding <= kAESBlockSize) : padding < kAESBlockSize;
        bool paddingOk = lengthOk;
        for (int i = kAESBlockSize - padding; paddingOk && i < kAESBlockSize; ++i)
            paddingOk = plain[i] == padding;
        if (!paddingOk)
            break;
        std::memcpy(output + b * kAESBlockSize, plain, static_cast<std::size_t>(kAESBlockSize - padding));
        result = blocks * kAESBlockSize - padding;
    }
    OPENSSL_cleanse(plain, sizeof plain);
    OPENSSL_cleanse(ciphertext, sizeof ciphertext);
    return result;
}

} // namespace Corvel::System
