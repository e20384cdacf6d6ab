#pragma once
// The worksheet-side loop: owns the spreadsheet operator and turns each of
// its messages into one operator call. The relay's requests and the scan's
// start and stop are posted to its thread; AIMLOOP_SYN_DB and
// AIMLOOP_CREATE_WORKBS are sent from the application thread. The handler is
// serialised, so a synchronisation command and a relay request never overlap.
//
// The relay's requests carry, in the message's value, the segment lock's
// change count seen when the request arrived (see DVSheet_ExcelOperator).

#include <memory>
#include <string>

#include "DVSheet_ExcelOperator.h"
#include "ELThread.h"

class ClientDBSheet;

class DVSheet_AIMLoop final : public ELThread
{
public:
    // As DVSheet_ExcelOperator's constructor; the operator is made here.
    DVSheet_AIMLoop(ELThread* master, sheetapp::Dispatch* application, ClientDBSheet* sheet,
                    DVSheet_ExcelOperator::BlockSource block, const std::string& copiesBase = {});
    // Stops the scan thread before the operator goes. REQUIRES: the loop's own
    // thread was stopped.
    ~DVSheet_AIMLoop() override;

    void Run() override;
    // True, except for AIMLOOP_SYN_DB and AIMLOOP_CREATE_WORKBS, which give the
    // operator's result. The payload goes back to its pool.
    bool HandleMessage(ELThreadMessage& message) override;

    DVSheet_ExcelOperator& Operator() { return *m_operator; }

private:
    const std::unique_ptr<DVSheet_ExcelOperator> m_operator;
};
