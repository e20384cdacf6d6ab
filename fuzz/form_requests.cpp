// The form service's requests as it receives them: bytes 0-1 give a cut,
// the rest is what the client sent (at most one block). The request read
// from the first `cut` bytes and from all of them must agree once decided:
// more bytes never turn a tree into content, nor change a name already read.
// The bytes sit in a buffer of exactly their size, so a scan past the bytes
// received is caught.

#include <algorithm>
#include <cstring>
#include <vector>

#include "ClientDBReplies.h"
#include "FormServiceWire.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(form_requests)
{
    if (size < 2)
        return 0;
    const std::size_t cut = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
    const std::size_t received = std::min(size - 2, ClientDBReplies::BLOCK_SIZE);
    const std::vector<uint8_t> bytes(data + 2, data + 2 + received);
    const std::size_t first = std::min(cut, received);

    using FormServiceWire::RequestState;
    FormServiceWire::FormRequest early;
    FormServiceWire::FormRequest whole;
    const RequestState earlyState = FormServiceWire::ParseRequest(bytes.data(), first, early);
    const RequestState wholeState = FormServiceWire::ParseRequest(bytes.data(), bytes.size(), whole);
    if (earlyState != RequestState::Incomplete) {
        DVFuzz::Check(earlyState == wholeState);
        DVFuzz::Check(early.database == whole.database && early.sheet == whole.sheet);
    }
    if (wholeState == RequestState::Tree || wholeState == RequestState::Ignored)
        DVFuzz::Check(whole.database.empty() && whole.sheet.empty());
    if (received < ClientDBReplies::REQUEST_HEADER)
        DVFuzz::Check(wholeState != RequestState::Tree && wholeState != RequestState::Content);
    return 0;
}
