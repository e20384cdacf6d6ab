/*
 * Sends a page request as one message, with the page number as its argument and the identifier as
 * payload.
 */
#include "ShowPageRequest.h"

#include "DVSecurity.h"
#include "ELThread.h"
#include "MessageCodes.h"
#include "PayloadPools.h"

void PostShowPage(ELThread* loop, const DVSecurity& security, int page)
{
    // Tested before Acquire, so no payload is taken that no receiver would release.
    if (!loop)
        return;
    SecurityID_t* payload = PayloadPool<SecurityID_t>().Acquire();
    *payload = security.GetSecurityID();
    loop->PostMessage(DVGUIMLOOP_SET_SHOWPAGE, page, payload);
}
