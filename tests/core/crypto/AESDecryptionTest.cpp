/*
 * Checks AES decryption with padding removal against data encrypted by OpenSSL, both by its
 * command line tool and by its library. The tested calls have an order: CipherInit sets the mode
 * and the IV, MakeKey expands a hexadecimal key, and PadDecrypt then uses both and returns either
 * the plain length or an error code. The Decrypt helper runs these three steps for most cases.
 * Since EncryptRaw adds no padding, a test can put any last block it likes under encryption and
 * see how the padding check treats it. CBC and ECB follow different padding rules.
 */
#include "core/crypto/AESDecryption.h"

#include "platform/files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <spawn.h>
#include <sys/wait.h>

#include <random>
#include <string>
#include <vector>

using namespace Corvel::System;
using Bytes = std::vector<unsigned char>;

// POSIX leaves it to the program to declare this variable. It hands the test's own environment to
// the spawned tool.
extern char** environ;

namespace {

const char* const kKey = "000102030405060708090a0b0c0d0e0f";
// The sixteen bytes of kKey in reverse order: a well-formed key that does not fit the data.
const char* const kOtherKey = "0f0e0d0c0b0a09080706050403020100";

Bytes HexBytes(const std::string& hex)
{
    Bytes bytes;
    // Takes two digits at a time, in either case. The bound i + 1 drops a lone last digit, so
    // substr is given a full pair.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Reference encryption of whole blocks, no padding added: the test decides the last block.
Bytes EncryptRaw(const Bytes& plain, const std::string& keyHex, bool cbc, const Bytes& iv = Bytes(16, 0))
{
    // The key's byte count picks the cipher: 32 for AES-256, 24 for AES-192, anything else
    // AES-128.
    const Bytes key = HexBytes(keyHex);
    const EVP_CIPHER* cipher = key.size() == 32 ? (cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb())
                             : key.size() == 24 ? (cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb())
                                                : (cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), cbc ? iv.data() : nullptr);
    // Must follow the initialisation and precede the data. With padding off, the plain text has to
    // be a multiple of 16 bytes, or the final step fails.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(plain.size() + 32);
    int length = 0;
    int final = 0;
    EVP_EncryptUpdate(ctx, out.data(), &length, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + length, &final);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(length + final));
    return out;
}

Bytes Pkcs7(Bytes plain)
{
    // The pad length is also the pad value. 40 bytes leave 8 over, so eight bytes of 8 make 48; a
    // multiple of 16 gets a whole block of sixteen bytes of 16.
    const unsigned char pad = static_cast<unsigned char>(16 - plain.size() % 16);
    plain.insert(plain.end(), pad, pad);
    return plain;
}

struct CDecryptResult {
    // The value PadDecrypt returned: the plain length, or one of the error codes.
    int code;
    Bytes plain;
};

CDecryptResult Decrypt(const Bytes& input, const char* keyHex, unsigned char mode = kAESModeCBC, const char* iv = nullptr,
                       int keyLength = 128)
{
    CAESCipher cipher;
    CAESKey key;
    EXPECT_EQ(CipherInit(&cipher, mode, iv), kAESSuccess);
    EXPECT_EQ(MakeKey(&key, kAESDirectionDecrypt, keyLength, keyHex), kAESSuccess);
    // The extra byte keeps the buffer non-empty even for empty input.
    Bytes output(input.size() + 1);
    const int code = PadDecrypt(&cipher, &key, input.data(), static_cast<int>(input.size()), output.data());
    // A result of 0 or less leaves the plain text empty, so a failure exposes no partly decrypted
    // bytes to the checks.
    output.resize(code > 0 ? static_cast<size_t>(code) : 0);
    return {code, output};
}

Bytes RandomBytes(size_t count, unsigned seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes on any
    // platform.
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

int RunProgram(const std::vector<std::string>& arguments)
{
    // These pointers borrow from the arguments, which outlive the call. The list must end with a
    // null, and its first entry is the program, looked up along PATH.
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 stands for a program that could not be started or did not exit by itself, such as one
    // ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(AESDecryption, DecryptsWhatTheOpensslToolEncrypted)
{
    CorvelTest::CScratchFolder scratch;
    // Sizes on both sides of a block boundary, where the padding changes between one byte and a
    // whole block.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 1000u, 4096u}) {
        // Seeding with the size keeps the data the same from run to run. The wrong-key check below
        // relies on that, since a wrong key can by chance produce valid padding for some data.
        const Bytes plain = RandomBytes(size, static_cast<unsigned>(size));
        const std::string plainPath = scratch.Write("plain.bin", std::string(plain.begin(), plain.end()));
        const std::string cipherPath = scratch.Path("plugin.dat");
        const int status = RunProgram({"openssl", "enc", "-aes-128-cbc", "-K", kKey, "-iv", "00000000000000000000000000000000",
                                "-in", plainPath, "-out", cipherPath});
        // A missing program can show up either as a failed spawn or as exit status 127 from the
        // child; both skip the test. Other failures are errors.
        if (status < 0 || status == 127)
            GTEST_SKIP() << "the openssl tool is not installed";
        ASSERT_EQ(status, 0);
        const std::string encrypted = CorvelTest::ReadWholeFile(cipherPath);
        const Bytes input(encrypted.begin(), encrypted.end());
        // Padding is added even to full blocks: 15 bytes give 16, but 16 bytes give 32.
        ASSERT_EQ(input.size(), (size / 16 + 1) * 16);

        const CDecryptResult result = Decrypt(input, kKey);
        EXPECT_EQ(result.code, static_cast<int>(size));
        EXPECT_EQ(result.plain, plain) << "size " << size;

        // A wrong key breaks the padding.
        EXPECT_EQ(Decrypt(input, kOtherKey).code, kAESBadData) << "size " << size;
    }
}

TEST(AESDecryption, OtherKeyLengthsAndAnIV)
{
    const Bytes plain = RandomBytes(40, 7);
    const std::string iv = "00112233445566778899AABBCCDDEEFF";
    const std::string key192 = "000102030405060708090a0b0c0d0e0f1011121314151617";
    const std::string key256 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    for (const std::string& key : {key192, key256}) {
        // A hexadecimal digit stands for 4 bits, so the text length times 4 is the key length: 48
        // digits for 192 and 64 for 256. The 40 plain bytes are padded to 48.
        const CDecryptResult result =
            Decrypt(EncryptRaw(Pkcs7(plain), key, true, HexBytes(iv)), key.c_str(), kAESModeCBC, iv.c_str(),
                    static_cast<int>(key.size() * 4));
        EXPECT_EQ(result.code, 40);
        EXPECT_EQ(result.plain, plain);
    }
}

TEST(AESDecryption, CbcPadding)
{
    // A last block of sixteen bytes of value 16 is a whole block of padding.
    Bytes plain = RandomBytes(16, 3);
    plain.insert(plain.end(), 16, 16);
    CDecryptResult result = Decrypt(EncryptRaw(plain, kKey, true), kKey);
    EXPECT_EQ(result.code, 16);
    EXPECT_EQ(result.plain, Bytes(plain.begin(), plain.begin() + 16));

    // Single blocks whose last byte claims a padding length. 0 and anything above 16 are refused;
    // a valid length is subtracted from 16, so 1 leaves 15 and 4 leaves 12. With a claim of 1 the
    // filler does not matter, as the last byte is the only padding.
    const struct {
        unsigned char lastByte;
        unsigned char filler;
        int expected;
    } cases[] = {
        {0, 0, kAESBadData},
        {17, 17, kAESBadData},
        {255, 255, kAESBadData},
        {4, 3, kAESBadData}, // the padding bytes must all equal its length
        {1, 9, 15},
        {4, 4, 12},
    };
    for (const auto& c : cases) {
        Bytes block(16, c.filler);
        block[15] = c.lastByte;
        EXPECT_EQ(Decrypt(EncryptRaw(block, kKey, true), kKey).code, c.expected)
            << "last byte " << int(c.lastByte) << ", filler " << int(c.filler);
    }
}

TEST(AESDecryption, EcbPadding)
{
    Bytes noPadding = RandomBytes(32, 5);
    // Without a last byte of 0, a random value here could be taken for a padding length.
    noPadding[31] = 0;
    CDecryptResult result = Decrypt(EncryptRaw(noPadding, kKey, false), kKey, kAESModeECB);
    EXPECT_EQ(result.code, 32) << "ECB takes a last byte of 0 as no padding";
    EXPECT_EQ(result.plain, noPadding);

    // 20 bytes get twelve bytes of 12, which makes two blocks.
    Bytes padded = Pkcs7(RandomBytes(20, 6));
    result = Decrypt(EncryptRaw(padded, kKey, false), kKey, kAESModeECB);
    EXPECT_EQ(result.code, 20);
    EXPECT_EQ(result.plain, Bytes(padded.begin(), padded.begin() + 20));

    // The same block of sixteens counts as valid padding in CBC mode.
    Bytes fullBlock(16, 16);
    EXPECT_EQ(Decrypt(EncryptRaw(fullBlock, kKey, false), kKey, kAESModeECB).code, kAESBadData)
        << "ECB refuses a whole block of padding";
}

TEST(AESDecryption, DataAndStateErrors)
{
    CAESCipher cipher;
    CAESKey key;
    ASSERT_EQ(CipherInit(&cipher, kAESModeCBC, nullptr), kAESSuccess);
    ASSERT_EQ(MakeKey(&key, kAESDirectionDecrypt, 128, kKey), kAESSuccess);
    Bytes input(48, 0);
    Bytes output(48);
    // 33 is not a multiple of the block size. A length of 0 or below, or a null input, is no error
    // and gives 0.
    EXPECT_EQ(PadDecrypt(&cipher, &key, input.data(), 33, output.data()), kAESBadData);
    EXPECT_EQ(PadDecrypt(&cipher, &key, input.data(), 0, output.data()), 0);
    EXPECT_EQ(PadDecrypt(&cipher, &key, input.data(), -16, output.data()), 0);
    EXPECT_EQ(PadDecrypt(&cipher, &key, nullptr, 16, output.data()), 0);
    EXPECT_EQ(PadDecrypt(nullptr, &key, input.data(), 16, output.data()), kAESBadCipherState);
    EXPECT_EQ(PadDecrypt(&cipher, nullptr, input.data(), 16, output.data()), kAESBadCipherState);
    EXPECT_EQ(PadDecrypt(&cipher, &key, input.data(), 16, nullptr), kAESBadCipherState);

    // A key expanded for encryption is refused, although its text and length are right.
    CAESKey encryptKey;
    ASSERT_EQ(MakeKey(&encryptKey, kAESDirectionEncrypt, 128, kKey), kAESSuccess);
    EXPECT_EQ(PadDecrypt(&cipher, &encryptKey, input.data(), 16, output.data()), kAESBadCipherState);

    // CipherInit accepts this mode, but PadDecrypt does not, so the refusal comes one step later.
    CAESCipher cfb;
    ASSERT_EQ(CipherInit(&cfb, kAESModeCFB1, nullptr), kAESSuccess);
    EXPECT_EQ(PadDecrypt(&cfb, &key, input.data(), 16, output.data()), kAESBadCipherState);
}

TEST(AESDecryption, KeyAndCipherSetUpCodes)
{
    CAESKey key;
    EXPECT_EQ(MakeKey(&key, kAESDirectionDecrypt, 120, kKey), kAESBadKeyMaterial);
    EXPECT_EQ(MakeKey(&key, kAESDirectionDecrypt, 128, "000102030405060708090a0b0c0d0e0g"), kAESBadKeyMaterial);
    EXPECT_EQ(MakeKey(&key, kAESDirectionDecrypt, 128, "000102030405060708090A0B0C0D0E0F"), kAESSuccess);
    EXPECT_EQ(key.rounds, 10);
    EXPECT_EQ(MakeKey(&key, kAESDirectionDecrypt, 128, "0001020304"), kAESBadKeyMaterial) << "a short key";
    EXPECT_EQ(MakeKey(&key, kAESDirectionDecrypt, 128, nullptr), kAESBadKeyMaterial);
    EXPECT_EQ(MakeKey(&key, 2, 128, kKey), kAESBadKeyDirection);
    EXPECT_EQ(MakeKey(nullptr, kAESDirectionDecrypt, 128, kKey), kAESBadKeyInstance);
    // Only keyLength / 4 characters are read: the rest of a longer text is ignored.
    EXPECT_EQ(MakeKey(&key, kAESDirectionDecrypt, 128, "000102030405060708090a0b0c0d0e0fZZ"), kAESSuccess);
    // 256 bits need 64 digits and this text has 32, so the read meets its end too early.
    EXPECT_EQ(MakeKey(&key, kAESDirectionDecrypt, 256, kKey), kAESBadKeyMaterial);
    EXPECT_EQ(MakeKey(&key, kAESDirectionDecrypt, 192, "000102030405060708090a0b0c0d0e0f1011121314151617"), kAESSuccess);
    EXPECT_EQ(key.rounds, 12);

    CAESCipher cipher;
    EXPECT_EQ(CipherInit(&cipher, 4, nullptr), kAESBadCipherMode);
    EXPECT_EQ(CipherInit(&cipher, 0, nullptr), kAESBadCipherMode);
    // The space is an invalid digit. A bad IV is reported as a bad cipher instance, while bad key
    // text has a code of its own.
    EXPECT_EQ(CipherInit(&cipher, kAESModeCBC, "00112233445566778899aabbccddee f"), kAESBadCipherInstance);
    EXPECT_EQ(CipherInit(&cipher, kAESModeCBC, "0011"), kAESBadCipherInstance) << "a short IV";
    EXPECT_EQ(CipherInit(nullptr, kAESModeCBC, nullptr), kAESBadCipherInstance);
    EXPECT_EQ(CipherInit(&cipher, kAESModeCBC, "00112233445566778899AaBbCcDdEeFf"), kAESSuccess);
    // The last two digits, "Ff", end up in the last of the sixteen bytes, so mixed case is read
    // correctly.
    EXPECT_EQ(cipher.chainingVector[15], 0xFF);
}

TEST(AESDecryption, DecryptsInPlace)
{
    const Bytes plain = RandomBytes(50, 11);
    Bytes buffer = EncryptRaw(Pkcs7(plain), kKey, true);
    CAESCipher cipher;
    CAESKey key;
    CipherInit(&cipher, kAESModeCBC, nullptr);
    MakeKey(&key, kAESDirectionDecrypt, 128, kKey);
    // Input and output are the same buffer. CBC needs the previous encrypted block to finish the
    // next one, so it has to be saved before the plain text overwrites it.
    const int length = PadDecrypt(&cipher, &key, buffer.data(), static_cast<int>(buffer.size()), buffer.data());
    ASSERT_EQ(length, 50);
    // 50 bytes were padded to 64. What the last 14 bytes hold afterwards is left open.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 50), plain);
}
