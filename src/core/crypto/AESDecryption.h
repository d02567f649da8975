#pragma once

namespace Corvel::System {

// AES decryption of packaged files, in the form of the published AES reference interface: key
// material and initialisation vector as hexadecimal text, negative result codes.

inline constexpr unsigned char kAESModeECB = 1;
inline constexpr unsigned char kAESModeCBC = 2;
inline constexpr unsigned char kAESModeCFB1 = 3;

inline constexpr unsigned char kAESDirectionEncrypt = 0;
inline constexpr unsigned char kAESDirectionDecrypt = 1;

inline constexpr int kAESSuccess = 1;
inline constexpr int kAESBadKeyDirection = -1;
inline constexpr int kAESBadKeyMaterial = -2;
inline constexpr int kAESBadKeyInstance = -3;
inline constexpr int kAESBadCipherMode = -4;
inline constexpr int kAESBadCipherState = -5;
inline constexpr int kAESBadCipherInstance = -7;
inline constexpr int kAESBadData = -8;

inline constexpr int kAESBlockSize = 16;

// One message's cipher state; CBC decryption advances the chaining vector, so a cipher is
// initialised again for every message.
struct CAESCipher {
    unsigned char mode = 0;
    unsigned char chainingVector[kAESBlockSize] = {};
};

// The block cipher's own key schedule is built by the cipher library from keyBytes.
struct CAESKey {
    unsigned char direction = 0;
    int keyLength = 0; // bits: 128, 192 or 256
    char keyMaterial[64 + 1] = {};
    int rounds = 0;
    unsigned char keyBytes[32] = {};
};

// mode: ECB, CBC or CFB-1; iv: 32 hexadecimal characters, null for a zero vector.
int CipherInit(CAESCipher* cipher, unsigned char mode, const char* iv);

// keyMaterial: keyLength / 4 hexadecimal characters (a longer text is cut there).
int MakeKey(CAESKey* key, unsigned char direction, int keyLength, const char* keyMaterial);

// Decrypts inputLength bytes (a multiple of 16) of ECB or CBC ciphertext and removes the padding;
// output must hold inputLength bytes. Returns the plaintext length, 0 for no input, or a negative
// code. Output of a failed call is not meaningful.
int PadDecrypt(CAESCipher* cipher, const CAESKey* key, const unsigned char* input, int inputLength,
               unsigned char* output);

} // namespace Corvel::System
