// The server's DIGEST-MD5 challenges: any bytes parse into pairs within the
// input's size, and the mechanism answers, refuses or fails without reading
// past what it was given. The input is two challenges, split at "\n--\n".

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "Jid.h"
#include "SaslMech.h"

DV_FUZZ_TARGET(sasl_challenge)
{
    const std::string input = DVFuzz::Bytes(data, size);
    const QByteArray whole = QByteArray::fromStdString(input);
    const QHash<QByteArray, QByteArray> pairs = saslParseChallenge(whole);
    int total = 0;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        DVFuzz::Check(!it.key().isEmpty());
        total += it.key().size() + it.value().size();
    }
    DVFuzz::Check(total <= whole.size());

    const std::vector<std::string> parts = DVFuzz::Split(input, "\n--\n");
    static const Jid user(QStringLiteral("alice@example.test/fuzz"));
    SaslMd5 mechanism;
    mechanism.TEST_setCnonce("fuzzcnonce");
    mechanism.response(QByteArray(), user, QStringLiteral("p4ss-w0rd-never-echoed"));
    for (const std::string& part : parts) {
        const QByteArray challenge = QByteArray::fromStdString(part);
        const QByteArray response = mechanism.response(challenge, user, QStringLiteral("p4ss-w0rd-never-echoed"));
        if (challenge.size() > SaslMd5::MAX_CHALLENGE_BYTES)
            DVFuzz::Check(mechanism.failed() && response.isEmpty());
        // A response holds its nine items and never the password.
        DVFuzz::Check(!response.contains("p4ss-w0rd-never-echoed"));
        if (mechanism.failed())
            break;
    }
    return 0;
}
