// One send of a mail to a server named HOST, with the mailer's time-out
// TIMEOUT_MS and, when CANCEL_MS is not negative, Cancel from another
// thread after that many milliseconds; prints the mailer's response and the
// whole send's time in milliseconds on one line, and ends.
//
//   smtp_lookup_probe HOST TIMEOUT_MS CANCEL_MS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "SmtpMailer.h"

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const int timeoutMs = std::atoi(argv[2]);
    const int cancelMs = std::atoi(argv[3]);
    SmtpMailer mailer(false, 25);
    mailer.SetServer(argv[1]);
    mailer.SetSender("crash@drovane.example");
    mailer.AddRecipient("support@drovane.example");
    mailer.SetSubject("probe");
    mailer.SetMessage("probe\n");
    mailer.SetTimeout(timeoutMs);
    std::thread canceller;
    if (cancelMs >= 0)
        canceller = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancelMs));
            mailer.Cancel();
        });
    const auto start = std::chrono::steady_clock::now();
    mailer.Send();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (canceller.joinable())
        canceller.join();
    std::printf("%s\t%lld\n", mailer.Response().c_str(), static_cast<long long>(took));
    return 0;
}
