#pragma once

// Text encodings of byte blocks: standard base64 (RFC 4648, "=" padding, no line breaks) and the
// name-safe variant used to make entry names. Results are array-new texts owned by the caller.

#include <cstdint>

namespace Corvel::Serialization {

// An empty block gives "". Null data with a non-zero size gives null.
char* Base64Encode(const void* data, std::uint64_t size);

// Alphabet A-Z a-z 0-9 "." "_" and no padding: only letters, digits, "." and "_".
char* NameSafeBase64Encode(const void* data, std::uint64_t size);

// True when the length is a multiple of 4, every character is of the alphabet and "=" appears
// only as the padding of the last group.
bool IsValidBase64(const char* text, std::uint64_t length);

// 0 when the length is 0 or not a multiple of 4.
std::uint64_t Base64DecodedSize(const char* text, std::uint64_t length);

// A new block of the decoded bytes (a non-null zero-length block for ""), or null for a null text
// or text that is not valid base64. The 32-bit form also gives null when the size does not fit.
char* Base64Decode(const char* text, std::uint64_t& size);
char* Base64Decode(const char* text, int& size);

// Decodes into a buffer of at least Base64DecodedSize bytes; returns the decoded size, 0 for text
// that is not valid base64 (nothing written).
std::uint64_t Base64DecodeInto(void* buffer, const char* text);

} // namespace Corvel::Serialization
