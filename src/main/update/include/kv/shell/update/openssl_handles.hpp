#pragma once

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace kv::shell::update {

struct EvpPkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct EvpMdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BignumFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BnCtxFree {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;
using BignumPtr = std::unique_ptr<BIGNUM, BignumFree>;
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxFree>;

// Leaves OpenSSL's per-thread error queue empty, so that a refused signature or key does
// not show up later as a stale error in another OpenSSL user on this thread (the TLS client).
struct ClearOpensslErrors {
    ClearOpensslErrors() = default;
    ClearOpensslErrors(const ClearOpensslErrors&) = delete;
    ClearOpensslErrors& operator=(const ClearOpensslErrors&) = delete;
    ~ClearOpensslErrors() { ERR_clear_error(); }
};

}  // namespace kv::shell::update
