/*
 * One macro list holds every code, and whoever uses it passes in a macro that is applied to each
 * entry: the enum here takes the numeric value, the table in MessageCodes.cpp the value and the
 * spelled name, so the two cannot drift apart. A new code goes at its sorted place, because the
 * name lookup searches by halves and the build stops on a wrong order. Inside the list each line
 * but the last ends in a backslash, and remarks must be block comments: a line comment would run
 * on through the continued lines and swallow the entries after it.
 */
#pragma once
// The internal message codes of ELThreadMessage, one vocabulary for every
// loop of the terminal, Quoteforge and DVSheet. A code is (group << 8) | n:
// the group names the loop that owns it, n counts from 1 within the group.
// A request and its answer are separate codes. Constants; any thread.

#include <cstdint>
#include <string>

// X(name, group, number within the group), in ascending code order.
#define DV_MESSAGE_CODES(X) \
    /* 0x00 stock quote loop; 3-5 go to the GUI loop */           \
    X(QUOTE_SET_K_MODE, 0x00, 1)                                  \
    X(QUOTE_GET_K_MODE, 0x00, 2)                                  \
    X(QUOTE_K_MODE, 0x00, 3)                                      \
    X(QUOTE_CONNECTION_ERROR, 0x00, 4)                            \
    X(QUOTE_FORMAT_ERROR, 0x00, 5)                                \
    X(QUOTE_FRESH_PACKAGE_TIME, 0x00, 6)                          \
    X(QUOTE_RECONNECT, 0x00, 7)                                   \
    X(QUOTE_STOP_NORMAL_ROUTE, 0x00, 8)                           \
    X(QUOTE_RESUME_NORMAL_ROUTE, 0x00, 9)                         \
    /* 0x01 real-time monitors of the stock quote loop */         \
    X(RTMONITOR_ADD_SECURITYMONITOR, 0x01, 1)                     \
    X(RTMONITOR_DEL_SECURITYMONITOR, 0x01, 2)                     \
    X(RTMONITOR_FLUSHCHANGE, 0x01, 3)                             \
    /* 0x02 blocks */                                             \
    X(BLOCK_RUN, 0x02, 1)                                         \
    X(BLOCK_PAUSE, 0x02, 2)                                       \
    X(BLOCK_SETPAR, 0x02, 3)                                      \
    X(BLOCK_ASK_LIST, 0x02, 5)                                    \
    X(BLOCK_CUR_LIST, 0x02, 6)                                    \
    X(BLOCK_CUR_LIST_FUR, 0x02, 7)                                \
    /* 0x03 K-line and time-share repository */                   \
    X(REPOSITORY_SET_KPAR, 0x03, 1)                               \
    X(REPOSITORY_SET_TSPPAR, 0x03, 2)                             \
    X(REPOSITORY_GET_K_TOTALSTEP, 0x03, 3)                        \
    X(REPOSITORY_GET_K_OPSTEP, 0x03, 4)                           \
    X(REPOSITORY_GET_TSPSTEP, 0x03, 5)                            \
    X(REPOSITORY_START_KDOWNLOAD, 0x03, 6)                        \
    X(REPOSITORY_START_TSPDOWNLOAD, 0x03, 7)                      \
    X(REPOSITORY_CANCEL_KDOWNLOAD, 0x03, 8)                       \
    X(REPOSITORY_CANCEL_TSPDOWNLOAD, 0x03, 9)                     \
    X(REPOSITORY_K_TOTALSTEP, 0x03, 10)                           \
    X(REPOSITORY_K_OPSTEP, 0x03, 11)                              \
    X(REPOSITORY_TSP_STEP, 0x03, 12)                              \
    X(REPOSITORY_K_CURSTEP, 0x03, 13)                             \
    X(REPOSITORY_TSP_CURSTEP, 0x03, 14)                           \
    X(REPOSITORY_K_RESULT, 0x03, 15)                              \
    X(REPOSITORY_TSP_RESULT, 0x03, 16)                            \
    /* 0x04 fillers: each request answered by its _NOTIFY code */ \
    X(FILLER_RT, 0x04, 1)                                         \
    X(FILLER_RT_NOTIFY, 0x04, 2)                                  \
    X(FILLER_F10_LIST, 0x04, 3)                                   \
    X(FILLER_F10_ITEM, 0x04, 4)                                   \
    X(FILLER_F10_LIST_NOTIFY, 0x04, 5)                            \
    X(FILLER_F10_ITEM_NOTIFY, 0x04, 6)                            \
    X(FILLER_K, 0x04, 7)                                          \
    X(FILLER_K_NOTIFY, 0x04, 8)                                   \
    X(FILLER_TSPPACKAGE, 0x04, 9)                                 \
    X(FILLER_TSPPACKAGE_NOTIFY, 0x04, 10)                         \
    X(FILLER_INIT_EDK, 0x04, 11)                                  \
    X(FILLER_INIT_EDTSP, 0x04, 12)                                \
    X(FILLER_ALL_QUOTEFORGE, 0x04, 13)                            \
    X(FILLER_ALL_NOTIFY, 0x04, 14)                                \
    X(FILLER_APPLY_EDK, 0x04, 15)                                 \
    X(FILLER_APPLY_EDTSP, 0x04, 16)                               \
    X(FILLER_SAVE_EDK, 0x04, 17)                                  \
    X(FILLER_SAVE_TSP, 0x04, 18)                                  \
    X(FILLER_SAVEALL_EDK, 0x04, 19)                               \
    X(FILLER_SAVEALL_EDTSP, 0x04, 20)                             \
    X(FILLER_RECOVER_EDK, 0x04, 21)                               \
    X(FILLER_RECOVER_EDTSP, 0x04, 22)                             \
    X(FILLER_RECOVERALL_EDK, 0x04, 23)                            \
    X(FILLER_RECOVERALL_EDTSP, 0x04, 24)                          \
    X(FILLER_REFILLK_QUOTEFORGE, 0x04, 25)                        \
    X(FILLER_REFILLK_NOTIFY, 0x04, 26)                            \
    X(FILLER_HISTSP, 0x04, 27)                                    \
    X(FILLER_HISTSP_NOTIFY, 0x04, 28)                             \
    X(FILLER_TDP, 0x04, 29)                                       \
    X(FILLER_TDP_NOTIFY, 0x04, 30)                                \
    /* 0x05 indicator models */                                   \
    X(MODEL_ADD_MFILE, 0x05, 1)                                   \
    X(MODEL_DEL_MFILE, 0x05, 2)                                   \
    X(MODEL_CREATE_INDI, 0x05, 5)                                 \
    X(MODEL_DEL_INDI, 0x05, 6)                                    \
    X(MODEL_REGI_INDI, 0x05, 7)                                   \
    X(MODEL_UNREGI_INDI, 0x05, 8)                                 \
    X(MODEL_CALONCE_INDI, 0x05, 9)                                \
    X(MODEL_CALFRESH_INDI, 0x05, 10)                              \
    X(MODEL_FRESH_INDITREE, 0x05, 11)                             \
    X(MODEL_ENABLECAL, 0x05, 18)                                  \
    X(MODEL_NOTIFIER_MATCH, 0x05, 23)                             \
    X(MODEL_ENG_START, 0x05, 24)                                  \
    X(MODEL_ENG_STOP, 0x05, 25)                                   \
    X(MODEL_ENG_START_RESULT, 0x05, 26)                           \
    X(MODEL_CREATE_INDI_RESULT, 0x05, 27)                         \
    X(MODEL_CALONCE_DONE, 0x05, 28)                               \
    /* 0x06 program */                                            \
    X(PROGRAM_EXIT, 0x06, 1)                                      \
    X(PROGRAM_RESTART, 0x06, 2)                                   \
    X(PROGRAM_CLOSE, 0x06, 3)                                     \
    /* 0x07 start-up chain */                                     \
    X(INIT_TRANSPORT_STEP, 0x07, 1)                               \
    X(INIT_CODELIST_STEP, 0x07, 2)                                \
    X(INIT_GUI_STEP, 0x07, 3)                                     \
    X(INIT_SYSTEM_STEP, 0x07, 4)                                  \
    X(INIT_RUN, 0x07, 6)                                          \
    X(INIT_RUN_QUOTE, 0x07, 7)                                    \
    X(INIT_RUN_GUI, 0x07, 8)                                      \
    X(INIT_RUN_SYSTEM, 0x07, 9)                                   \
    X(INIT_FINISH, 0x07, 10)                                      \
    X(INIT_FINISH_QUOTE, 0x07, 11)                                \
    X(INIT_FINISH_GUI, 0x07, 12)                                  \
    X(INIT_FINISH_SYSTEM, 0x07, 13)                               \
    X(INIT_CANCEL, 0x07, 14)                                      \
    X(INIT_START_QUOTELOOPS, 0x07, 15)                            \
    X(INIT_BASEDBF_STEP, 0x07, 18)                                \
    X(INIT_RUN_MODEL, 0x07, 19)                                   \
    X(INIT_ZHB_STEP, 0x07, 21)                                    \
    X(INIT_FUTURE_TRANSPORT_STEP, 0x07, 49)                       \
    X(INIT_FUTURE_CODELIST_STEP, 0x07, 50)                        \
    X(INIT_RUN_VSQUOTE, 0x07, 96)                                 \
    X(INIT_RUN_VSGUI, 0x07, 97)                                   \
    X(INIT_RUN_FURQUOTE, 0x07, 98)                                \
    X(INIT_FINISH_FURQUOTE, 0x07, 99)                             \
    X(INIT_START_FURQUOTELOOPS, 0x07, 100)                        \
    X(INIT_RUN_EPIF, 0x07, 128)                                   \
    X(INIT_EPIF_STEP, 0x07, 129)                                  \
    X(INIT_FINISH_EPIF, 0x07, 130)                                \
    /* 0x08 Quoteforge's simulated quote server */                \
    X(VS_SET_LOG, 0x08, 1)                                        \
    X(VS_SET_STARTTIME, 0x08, 2)                                  \
    X(VS_FRESH_TIME, 0x08, 3)                                     \
    X(VS_SERVER_START, 0x08, 4)                                   \
    X(VS_SERVER_STOP, 0x08, 5)                                    \
    /* 0x0A GUI loop */                                           \
    X(DVGUIMLOOP_GET_ADLOG_STREAM, 0x0A, 1)                       \
    X(DVGUIMLOOP_SET_ADLOG_STREAM, 0x0A, 2)                       \
    X(DVGUIMLOOP_SET_SHOWPAGE, 0x0A, 3)                           \
    X(DVGUIMLOOP_SET_HISTSP, 0x0A, 4)                             \
    X(DVGUIMLOOP_NOTICE, 0x0A, 5)                                 \
    X(DVGUIMLOOP_SET_WEBPAGE, 0x0A, 6)                            \
    X(DVGUIMLOOP_GUILOG, 0x0A, 7)                                 \
    X(DVGUIMLOOP_UPDATE_SEDFBLOCK, 0x0A, 8)                       \
    X(DVGUIMLOOP_SEND_ADVICE, 0x0A, 9)                            \
    X(DVGUIMLOOP_PLAY_SOUND, 0x0A, 10)                            \
    /* 0x0B client database */                                    \
    X(CDB_ASK_TREE, 0x0B, 1)                                      \
    X(CDB_ASK_CONTENT, 0x0B, 2)                                   \
    /* 0x0C DVSheet's main loop */                                \
    X(MAINLOOP_REGIST, 0x0C, 1)                                   \
    X(MAINLOOP_UNREGIST, 0x0C, 2)                                 \
    X(MAINLOOP_UNREGIST_CONFIRM, 0x0C, 3)                         \
    X(MAINLOOP_PROGRAM_EXIT, 0x0C, 4)                             \
    /* 0x0D DVSheet's transmit loop */                            \
    X(TRANSMITMLOOP_CONNECTION_FAILED, 0x0D, 1)                   \
    /* 0x0E spreadsheet add-in and interface requests */          \
    X(AIMLOOP_GET_WORKBOOKS, 0x0E, 1)                             \
    X(AIMLOOP_WORKBOOKS, 0x0E, 2)                                 \
    X(AIMLOOP_GET_WORKSHEETS, 0x0E, 3)                            \
    X(AIMLOOP_WORKSHEETS, 0x0E, 4)                                \
    X(AIMLOOP_GET_CONTENT, 0x0E, 5)                               \
    X(AIMLOOP_CONTENT, 0x0E, 6)                                   \
    X(AIMLOOP_WORKBOOK_CHANGE, 0x0E, 7)                           \
    X(AIMLOOP_WORKSHEET_CHANGE, 0x0E, 8)                          \
    X(AIMLOOP_CONTENT_CHANGE, 0x0E, 9)                            \
    X(AIMLOOP_START_MONITOR, 0x0E, 10)                            \
    X(AIMLOOP_STOP_MONITOR, 0x0E, 11)                             \
    X(AIMLOOP_SYN_DB, 0x0E, 12)                                   \
    X(AIMLOOP_WORKSHEET_CLOSE, 0x0E, 13)                          \
    X(AIMLOOP_WORKBOOK_CLOSE, 0x0E, 14)                           \
    X(AIMLOOP_CREATE_WORKBS, 0x0E, 15)                            \
    X(AIMLOOP_AIAVAILABLE_CHANGE, 0x0E, 16)                       \
    X(AIMLOOP_EPIF_GET_NAME, 0x0E, 17)                            \
    X(AIMLOOP_EPIF_GET_RTDATA, 0x0E, 18)                          \
    X(AIMLOOP_EPIF_GET_RTDATA_MULTI, 0x0E, 19)                    \
    X(AIMLOOP_EPIF_GET_KDATA, 0x0E, 22)                           \
    X(AIMLOOP_EPIF_GET_TSPDATA, 0x0E, 24)                         \
    X(AIMLOOP_EPIF_GET_TDPDATA, 0x0E, 25)                         \
    X(AIMLOOP_EPIF_GET_GBBQDATA, 0x0E, 27)                        \
    X(AIMLOOP_EPIF_GET_DBF, 0x0E, 28)                             \
    X(AIMLOOP_EPIF_GET_SELFDB, 0x0E, 30)                          \
    X(AIMLOOP_EPIF_GET_GUIPAGE, 0x0E, 31)                         \
    X(AIMLOOP_EPIF_SET_GUIPAGE, 0x0E, 32)                         \
    X(AIMLOOP_EPIF_SET_HISTSPPAGE, 0x0E, 33)                      \
    X(AIMLOOP_EPIF_SET_NOTICE, 0x0E, 34)                          \
    X(AIMLOOP_EPIF_GET_IDKB, 0x0E, 35)                            \
    X(AIMLOOP_EPIF_SET_IDKB, 0x0E, 36)                            \
    X(AIMLOOP_EPIF_GET_GCONF, 0x0E, 37)                           \
    X(AIMLOOP_EPIF_ADD_MONITOR, 0x0E, 38)                         \
    X(AIMLOOP_EPIF_DEL_MONITOR, 0x0E, 39)                         \
    X(AIMLOOP_EPIF_GET_CODELIST_BLOCK, 0x0E, 40)                  \
    X(AIMLOOP_EPIF_GET_CODELIST_REGEX, 0x0E, 41)                  \
    X(AIMLOOP_EPIF_GET_BONDINFO, 0x0E, 42)                        \
    X(AIMLOOP_EPIF_THS_LOGIN, 0x0E, 43)                           \
    X(AIMLOOP_EPIF_THS_LOGOUT, 0x0E, 44)                          \
    X(AIMLOOP_EPIF_THS_GET_ZJGP, 0x0E, 45)                        \
    X(AIMLOOP_EPIF_THS_GET_DRWT, 0x0E, 46)                        \
    X(AIMLOOP_EPIF_THS_GET_CJ, 0x0E, 47)                          \
    X(AIMLOOP_EPIF_THS_GET_ZJMX, 0x0E, 48)                        \
    X(AIMLOOP_EPIF_THS_GET_JGD, 0x0E, 49)                         \
    X(AIMLOOP_EPIF_THS_BUY, 0x0E, 50)                             \
    X(AIMLOOP_EPIF_THS_SELL, 0x0E, 51)                            \
    X(AIMLOOP_EPIF_THS_WITHDRAW, 0x0E, 52)                        \
    X(AIMLOOP_EPIF_THOST_LOGIN, 0x0E, 53)                         \
    X(AIMLOOP_EPIF_THOST_LOGOUT, 0x0E, 54)                        \
    X(AIMLOOP_EPIF_THOST_ORDER_INSERT, 0x0E, 55)                  \
    X(AIMLOOP_EPIF_THOST_ORDER_ACTION, 0x0E, 56)                  \
    X(AIMLOOP_EPIF_THOST_QRY_MAXORDERVOLUME, 0x0E, 57)            \
    X(AIMLOOP_EPIF_THOST_QRY_ORDER, 0x0E, 58)                     \
    X(AIMLOOP_EPIF_THOST_QRY_TRADE, 0x0E, 59)                     \
    X(AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITION, 0x0E, 60)          \
    X(AIMLOOP_EPIF_THOST_QRY_TRADINGACCOUNT, 0x0E, 61)            \
    X(AIMLOOP_EPIF_THOST_QRY_INVESTOR, 0x0E, 62)                  \
    X(AIMLOOP_EPIF_THOST_QRY_INSTRUMENTMARGINRATE, 0x0E, 63)      \
    X(AIMLOOP_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE, 0x0E, 64)  \
    X(AIMLOOP_EPIF_THOST_QRY_INSTRUMENT, 0x0E, 65)                \
    X(AIMLOOP_EPIF_THOST_QRY_SETTLEMENTINFO, 0x0E, 66)            \
    X(AIMLOOP_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL, 0x0E, 67)    \
    X(AIMLOOP_EPIF_THOST_QRY_NOTICE, 0x0E, 68)                    \
    X(AIMLOOP_EPIF_GET_FURSTIME, 0x0E, 69)                        \
    /* 0x0F DVSheet's synchronisation loop */                     \
    X(SYNDBMLOOP_ADDMONITOR, 0x0F, 1)                             \
    X(SYNDBMLOOP_FRESH, 0x0F, 2)                                  \
    /* 0x10 chat client */                                        \
    X(CLIENTXMPP_REGISTER_USER, 0x10, 1)                          \
    /* 0x11 futures quote loop */                                 \
    X(FUR_QUOTE_RECONNECT, 0x11, 1)                               \
    X(FUR_RTMONITOR_ADD_SECURITYMONITOR, 0x11, 2)                 \
    X(FUR_RTMONITOR_DEL_SECURITYMONITOR, 0x11, 3)                 \
    X(FUR_RTMONITOR_FLUSHCHANGE, 0x11, 4)                         \
    X(FUR_FILLER_RT, 0x11, 5)                                     \
    X(FUR_FILLER_RT_NOTIFY, 0x11, 6)                              \
    X(FUR_QUOTE_CONNECTION_ERROR, 0x11, 7)                        \
    X(FUR_FILLER_F10, 0x11, 8)                                    \
    X(FUR_FILLER_F10_NOTIFY, 0x11, 9)                             \
    X(FUR_FILLER_K, 0x11, 10)                                     \
    X(FUR_FILLER_K_NOTIFY, 0x11, 11)                              \
    X(FUR_FILLER_TSP, 0x11, 12)                                   \
    X(FUR_FILLER_TSP_NOTIFY, 0x11, 13)                            \
    X(FUR_FILLER_HISTSP, 0x11, 14)                                \
    X(FUR_FILLER_HISTSP_NOTIFY, 0x11, 15)                         \
    X(FUR_FILLER_TDP, 0x11, 16)                                   \
    X(FUR_FILLER_TDP_NOTIFY, 0x11, 17)                            \
    /* 0x12 system loop */                                        \
    X(SYSTEM_UPDATE, 0x12, 1)                                     \
    /* 0x13 stock trading loop */                                 \
    X(THSTRADER_LOGIN, 0x13, 1)                                   \
    X(THSTRADER_LOGOUT, 0x13, 2)                                  \
    X(THSTRADER_REQUIRE_ZJGP, 0x13, 3)                            \
    X(THSTRADER_REQUIRE_DRWT, 0x13, 4)                            \
    X(THSTRADER_REQUIRE_CJ, 0x13, 5)                              \
    X(THSTRADER_REQUIRE_ZJMX, 0x13, 6)                            \
    X(THSTRADER_REQUIRE_JGD, 0x13, 7)                             \
    X(THSTRADER_BUY, 0x13, 8)                                     \
    X(THSTRADER_SELL, 0x13, 9)                                    \
    X(THSTRADER_WITHDRAW, 0x13, 10)                               \
    /* 0x14 futures trading loop */                               \
    X(THOSTTRADER_LOGIN, 0x14, 1)                                 \
    X(THOSTTRADER_LOGOUT, 0x14, 2)                                \
    X(THOSTTRADER_ORDER_INSERT, 0x14, 3)                          \
    X(THOSTTRADER_ORDER_ACTION, 0x14, 4)                          \
    X(THOSTTRADER_QRY_MAXORDERVOLUME, 0x14, 5)                    \
    X(THOSTTRADER_QRY_ORDER, 0x14, 6)                             \
    X(THOSTTRADER_QRY_TRADE, 0x14, 7)                             \
    X(THOSTTRADER_QRY_INVESTORPOSITION, 0x14, 8)                  \
    X(THOSTTRADER_QRY_TRADINGACCOUNT, 0x14, 9)                    \
    X(THOSTTRADER_QRY_INVESTOR, 0x14, 10)                         \
    X(THOSTTRADER_QRY_INSTRUMENTMARGINRATE, 0x14, 12)             \
    X(THOSTTRADER_QRY_INSTRUMENTCOMMISSIONRATE, 0x14, 13)         \
    X(THOSTTRADER_QRY_INSTRUMENT, 0x14, 14)                       \
    X(THOSTTRADER_QRY_SETTLEMENTINFO, 0x14, 15)                   \
    X(THOSTTRADER_QRY_INVESTORPOSITIONDETAIL, 0x14, 16)           \
    X(THOSTTRADER_QRY_NOTICE, 0x14, 17)                           \
    /* end */

enum MessageCode : int32_t {
// The group sits above the low eight bits and n fills them: FILLER_K is (0x04 << 8) | 7 = 0x0407,
// or 1031. So n must stay within 1 to 255; 257 in group 0x04 would give 0x0501, the value of
// MODEL_ADD_MFILE. The largest n in the list is 130, INIT_FINISH_EPIF, 0x0782. As n starts at 1
// even in group 0x00, the lowest code is 1 and no message has the code 0. The macro is undefined
// again after the enum, so it does not reach the files that include this header.
#define DV_MESSAGE_CODE_ENUM(name, group, n) name = ((group) << 8) | (n),
    // The values have gaps, both between groups (0x09 has no entries) and within them (group 0x05
    // goes from 11 to 18), so a code cannot serve as a dense array index and a loop from the first
    // to the last code meets numbers without a name. The enum is unscoped: the names enter the
    // global namespace, where another declaration of the same name would clash, and they convert
    // to integers without a cast. Changing an entry's group or n changes its value for every user
    // of the name, while inserting one leaves the others as they are, since no value is counted
    // from its position.
    DV_MESSAGE_CODES(DV_MESSAGE_CODE_ENUM)
#undef DV_MESSAGE_CODE_ENUM
};

// The name of a code as listed above, or "Message not defined". Any thread.
std::string MessageName(unsigned code);
