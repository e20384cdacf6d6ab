// The broker simulator's decoders of the client's bytes. The first input
// byte picks one: 0 a frame head, 1 a greeting, 2 a clear login information
// request, 3 an enciphered envelope as received, 4 a request sealed here
// from the rest (so the header and body checks behind the cipher are
// reached), 5 body lines, 6 an accounts file. Each must refuse with a reason
// or decode within its bounds.

#include <map>
#include <sstream>

#include "BrokerAccounts.h"
#include "BrokerCrypto.h"
#include "BrokerPackets.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

using DVFuzz::Check;

const std::string& brokerFuzzKey()
{
    static const std::string key = BrokerSim::KeyFromAccount("12345678", 0x5A) + std::string(16, '\0');
    return key;
}

const std::string BROKER_FUZZ_IV("\x11\x22\x33\x44\x55\x66\x77\x88", 8);

void checkBrokerRequest(bool ok, const BrokerSim::BrokerRequest& request, const std::string& error)
{
    Check(ok == error.empty());
    if (!ok)
        return;
    Check(request.plain.size() >= BrokerSim::HEADER_SIZE);
    for (const auto& line : request.body)
        Check(!line.first.empty() && line.first.back() == '=' && line.second.find('\n') == std::string::npos);
    // Field reads past the end give nothing, never a read out of bounds.
    Check(request.TextAt(request.plain.size() + 5, 16).empty());
    (void)request.U32At(request.plain.size() - 2);
}

// Seals plain bytes as the client would, minus the signature.
std::string sealBrokerRequest(std::string plain)
{
    plain.resize((plain.size() + 7) / 8 * 8, '\0');
    std::string zipped;
    if (plain.size() < 8 || !BrokerSim::Deflate(plain, zipped))
        return {};
    std::string padded = zipped;
    padded.resize((padded.size() + 7) / 8 * 8, '\0');
    if (!BrokerSim::Des3Cbc(brokerFuzzKey(), BROKER_FUZZ_IV, true, padded))
        return {};
    std::string payload = plain.substr(0, 8);
    payload[7] = static_cast<char>(payload[7] | BrokerSim::ENVELOPE_TYPE_BIT);
    payload += std::string("\x00\x00\x10\x00", 4);
    payload += static_cast<char>(zipped.size() & 0xFF);
    payload += static_cast<char>((zipped.size() >> 8) & 0xFF);
    payload += static_cast<char>(plain.size() & 0xFF);
    payload += static_cast<char>((plain.size() >> 8) & 0xFF);
    return payload + padded;
}

} // namespace

DV_FUZZ_TARGET(broker_requests)
{
    if (size == 0)
        return 0;
    const std::string rest = DVFuzz::Bytes(data + 1, size - 1);
    std::string error;
    BrokerSim::BrokerRequest request;
    switch (data[0] % 7) {
    case 0: {
        uint32_t length = 0;
        const bool ok = BrokerSim::ParseFrameHead(data + 1, size - 1, BrokerSim::MAX_REQUEST_PAYLOAD, length, error);
        Check(ok ? length <= BrokerSim::MAX_REQUEST_PAYLOAD && error.empty() : !error.empty());
        break;
    }
    case 1: {
        std::string account;
        const bool ok = BrokerSim::DecodeGreeting(rest, "DROVANETRD\r\n", account, error);
        Check(ok ? account.size() <= BrokerSim::MAX_GREETING_ACCOUNT : !error.empty());
        break;
    }
    case 2:
        checkBrokerRequest(BrokerSim::DecodeClearRequest(rest, request, error), request, error);
        break;
    case 3:
        checkBrokerRequest(BrokerSim::OpenEnvelope(rest, brokerFuzzKey(), BROKER_FUZZ_IV, request, error), request, error);
        break;
    case 4: {
        const std::string sealed = sealBrokerRequest(rest);
        if (!sealed.empty())
            checkBrokerRequest(BrokerSim::OpenEnvelope(sealed, brokerFuzzKey(), BROKER_FUZZ_IV, request, error), request, error);
        break;
    }
    case 5: {
        std::vector<std::pair<std::string, std::string>> lines;
        Check(BrokerSim::ParseBody(rest, lines, error) == error.empty());
        break;
    }
    default: {
        std::istringstream in(rest);
        std::map<std::string, BrokerSim::BrokerAccount> accounts;
        const bool ok = BrokerSim::ReadAccounts(in, accounts, error);
        Check(ok ? error.empty() : accounts.empty() && !error.empty());
        for (const auto& entry : accounts)
            Check(!entry.second.id.empty() && entry.second.id.size() <= 16);
        break;
    }
    }
    return 0;
}
