#pragma once
// The relation archive's start-up download: "zhb.zip" from the stock quote
// server, chunk by chunk under one hold of the connection lock, into "/data",
// then its entry "relation.dat" beside it; INIT_ZHB_STEP 1 to 5 tell the
// progress. The archive is written to a temporary file that replaces
// "/zhb.zip" only once whole, so a failed download keeps the previous
// archive and "relation.dat". Called on the stock quote loop's thread.

#include <cstdint>
#include <string>

#include "DVFillerAtStart.h"

class AtomicFile;

class DVZHBFiller final : public DVFillerAtStart
{
public:
    static constexpr std::size_t INFO_REQUEST_SIZE = 52;
    static constexpr std::size_t CHUNK_REQUEST_SIZE = 56;
    static constexpr int STEP_COUNT = 5;
    // Chunks are asked every 8 units of 256 bytes.
    static constexpr int CHUNK_UNITS = 8;

    // REQUIRES: mainLoop and transport outlive the filler.
    DVZHBFiller(ELThread* mainLoop, DVTDXTransport* transport, std::wstring appDir);
    ~DVZHBFiller() override;

    // A FillerResult: 0 the archive downloaded and "relation.dat" taken out,
    // 4 connection failure (lock time-out included), 5 a file-information
    // body under 3 bytes or a chunk reply under 18 bytes, 6 "/data" or the
    // archive not writable, or an archive without a good "relation.dat".
    // Requests are numbered from `counter`; GetRequestCounter then gives the
    // number after the last one sent.
    int Fill(uint16_t counter);

    int GetStepCount() const override { return STEP_COUNT; }
    void PostAllSteps() override;

private:
    // The requests and the chunks into the file. REQUIRES: the connection lock held.
    int download(AtomicFile& file);
    // Posts the steps after `posted` up to `upTo`; returns the new count.
    int postSteps(int posted, int upTo);

    const std::wstring m_appDir;
    uint8_t m_request[CHUNK_REQUEST_SIZE] = {};
};
