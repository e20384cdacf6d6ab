#pragma once
// Where MMLoop gets its eight loops: the program's factory builds the
// subsystem loops, a test's builds recording doubles. MMLoop's constructor
// calls CreateLoop once per loop in the order of MMLoopFactory::Loop; the
// other operations come later, from whichever thread routes the message.
// The factory outlives the MMLoop it served.

#include <memory>
#include <string>

#include "CrashReport.h"

class ClientDBSheet;
class ClientDBTree;
class DVBaseFinaHolder;
class DVBlockInfoParser;
class DVBondInfoHolder;
class DVFutuGenInfoHolder;
class DVGBBQHolder;
class DVGeneralInfoHolder;
class DVRelationHolder;
class DVSecurityPool;
class DVUpdateChecker;
class ELThread;
class MainWindowAccess;
class PinyinTable;
class StartupDialogAccess;

// The objects the entry hands to the main loop, which hands them on to its
// loops; none is owned, all outlive the loops.
struct MMLoopObjects
{
    std::wstring appDir;
    PinyinTable* pinyin = nullptr;
    DVSecurityPool* securityPool = nullptr;
    DVBlockInfoParser* blockParser = nullptr;
    DVGeneralInfoHolder* infoHolder = nullptr;
    DVFutuGenInfoHolder* futuInfoHolder = nullptr;
    DVBaseFinaHolder* finaHolder = nullptr;
    DVGBBQHolder* gbbqHolder = nullptr;
    DVRelationHolder* relationHolder = nullptr;
    DVBondInfoHolder* bondHolder = nullptr;
    DVUpdateChecker* updateChecker = nullptr;
    StartupDialogAccess* startupDialog = nullptr;
    MainWindowAccess* mainWindow = nullptr;
    ClientDBTree* clientDBTree = nullptr;
    ClientDBSheet* clientDBSheet = nullptr;
    // The system loop's crash report: where it goes, and the user it names.
    CrashReportSettings crashReport;
    std::wstring crashReportUser;
};

class MMLoopFactory
{
public:
    // In the order of creation.
    enum Loop {
        SYSTEM_LOOP,
        QUOTE_LOOP,
        FUTURE_QUOTE_LOOP,
        CLIENTDB_LOOP,
        GUI_LOOP,
        EPIF_LOOP,
        STRADER_LOOP,
        FTRADER_LOOP,
        LOOP_COUNT
    };

    virtual ~MMLoopFactory() = default;

    // A new loop that answers to mainLoop; never null.
    virtual std::unique_ptr<ELThread> CreateLoop(Loop which, ELThread* mainLoop, const MMLoopObjects& objects) = 0;
    // The start-up steps the loop reports (0 for a loop without any).
    virtual unsigned InitStepCount(Loop which) const = 0;
    // The same for a start on the local server, where a loop may skip steps
    // (the stock quote loop has no login there).
    virtual unsigned LocalInitStepCount(Loop which) const { return InitStepCount(which); }
    // The local-server choice, for the stock quote loop before INIT_RUN_QUOTE.
    virtual void SetQuoteMode(bool localHost) = 0;
};
