// The reply lines of the test probe: the first byte picks the reply code,
// the second its value (0, all ones, other), the rest is the body. Whatever
// the body, the line is one line that names the reply or says it failed.

#include <vector>

#include "EPIFReplyText.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "InterMessageCodes.h"

namespace {

constexpr uint64_t REPLY_CODES[] = {
    MES_EPIF_NAME, MES_EPIF_RTDATA, MES_EPIF_KDATA, MES_EPIF_TSPDATA, MES_EPIF_TDPDATA, MES_EPIF_GBBQDATA,
    MES_EPIF_DBF, MES_EPIF_GUIPAGE, MES_EPIF_IDKB, MES_EPIF_GCONF, MES_EPIF_CODELIST, MES_EPIF_BONDINFO,
    MES_EPIF_RTDATA_MULTI, MES_EPIF_FURSTIME, MES_EPIF_THS_HANDLE, MES_EPIF_THS_RESULT, MES_EPIF_THS_ZJGP,
    MES_EPIF_THS_DRWT, MES_EPIF_THS_CJ, MES_EPIF_THS_JGD, MES_EPIF_THOST_MAXORDERVOLUME, MES_EPIF_THOST_ORDER,
    MES_EPIF_THOST_TRADE, MES_EPIF_THOST_INVESTORPOSITION, MES_EPIF_THOST_TRADINGACCOUNT, MES_EPIF_THOST_INVESTOR,
    MES_EPIF_THOST_INSTRUMENTMARGINRATE, MES_EPIF_THOST_INSTRUMENTCOMMISSIONRATE, MES_EPIF_THOST_INSTRUMENT,
    MES_EPIF_THOST_SETTLEMENTINFO, MES_EPIF_THOST_INVESTORPOSITIONDETAIL, MES_EPIF_THOST_NOTICE,
    MES_EPIF_THOST_HANDLE, MES_EPIF_THOST_RESULT};

} // namespace

DV_FUZZ_TARGET(epif_reply_text)
{
    if (size < 2)
        return 0;
    const uint64_t type = REPLY_CODES[data[0] % (sizeof(REPLY_CODES) / sizeof(REPLY_CODES[0]))];
    const uint64_t value = data[1] % 3 == 0 ? 0 : data[1] % 3 == 1 ? ~uint64_t{0} : data[1];
    // A copy of exactly the body, so a read past it is caught.
    const std::vector<uint8_t> body(data + 2, data + size);
    const std::string line = EPIFReplyText::Line(type, value, body.data(), body.size());
    const std::string name = EPIFReplyText::ReplyName(type);
    DVFuzz::Check(line.rfind(name + " ", 0) == 0 || line.rfind("fail " + name + " body: ", 0) == 0);
    for (const char c : line)
        DVFuzz::Check(c != '\n' && c != '\r');
    return 0;
}
