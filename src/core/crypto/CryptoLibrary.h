#pragma once

// The cipher library's context that the framework's ciphers and digests come from.

#include <openssl/types.h>

namespace Corvel::System {

// A context of the module's own, made at its first use and kept until the module unloads; null
// when the library had no memory for it now (the next call tries again). Not the process's
// default context: that one is made once per process, and when memory runs out while it is made it
// stays half made and every later call into it crashes; one of ours that fails is given back whole.
// The host's default context stays the host's too.
OSSL_LIB_CTX* GetCryptoLibraryContext() noexcept;

} // namespace Corvel::System
