#pragma once
// The running state of one digest algorithm behind the hash contexts. The
// digests OpenSSL 3 no longer offers (MD2, the first SHA, MDC-2) are the
// library's own; the others run through EVP in the library's context.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace SealDigests {

class DigestState
{
public:
    virtual ~DigestState() = default;
    // Each returns false when the step failed.
    virtual bool init() = 0;
    virtual bool update(const uint8_t* data, std::size_t length) = 0;
    virtual bool final(uint8_t* digest) = 0;
    // Both states are of the same algorithm (the caller checks the ids).
    virtual bool copyFrom(const DigestState& other) = 0;
    virtual std::size_t stateSize() const = 0;
};

// Null without memory or when the algorithm is missing.
std::unique_ptr<DigestState> MakeMD2();
std::unique_ptr<DigestState> MakeSHA0();
std::unique_ptr<DigestState> MakeMDC2();
// An EVP digest fetched from the library's context by name ("MD5", ...).
std::unique_ptr<DigestState> MakeEvp(const char* name);

} // namespace SealDigests
