#pragma once
// DVGUIMLOOP_SET_SHOWPAGE with a pooled copy of the security's identifier:
// the detail pages' way to ask for another page of the same security.
// Threads: any; the receiver releases the payload.

class DVSecurity;
class ELThread;

namespace ShowPage {
constexpr int TSP = 1;
constexpr int K = 2;
constexpr int F10 = 3;
constexpr int TDP = 4;
constexpr int KDETAIL = 5;
} // namespace ShowPage

// Nothing with a null loop.
void PostShowPage(ELThread* loop, const DVSecurity& security, int page);
