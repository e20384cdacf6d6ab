/*
 * Checks an exception type that gathers trace records while it is rethrown and then streams or
 * prints them as text. Writing the trace takes the records out of the object, even through a const
 * reference, so a second write shows a count of 0. The expected strings are compared whole, blanks
 * and tabs included.
 */
#include "ELException.h"

#include <sstream>

#include <gtest/gtest.h>

namespace ELException_test {

namespace {

std::string written(const ELException& e)
{
    std::ostringstream os;
    os << e;
    return os.str();
}

TEST(ELException, ErrorRecordKeepsEmptyParenthesesAndIsConsumedWhenWritten)
{
    const ELException e("CommonFunction", "StrToUL(std::string str)", "", 1, "Input parameter is wrong");
    EXPECT_EQ(written(e),
              "Exception trace: 1\n\tCommonFunction().StrToUL(std::string str) \terror 1: \tInput parameter is wrong\n");
    // The first write took the records out.
    EXPECT_EQ(written(e), "Exception trace: 0\n");
    EXPECT_TRUE(e.empty());
}

TEST(ELException, RethrowsAddPositionsInnermostFirst)
{
    // Each handler catches by reference, adds a record and throws the result, so the original
    // throw position stays first and the outermost error comes last.
    try {
        try {
            try {
                throw ELException(".\\src\\SocketClient", 10);
            } catch (ELException& e) {
                throw e.WithPosition("middle.cpp", 20);
            }
        } catch (ELException& e) {
            throw e.WithError("Outer", "Run()", "loop", 7, "failed");
        }
    } catch (ELException& e) {
        // The size has to be read before written() runs, because writing empties the trace.
        EXPECT_EQ(e.size(), 3u);
        EXPECT_EQ(written(e), "Exception trace: 3\n"
                              "File: .\\src\\SocketClient line: 10\n"
                              "File: middle.cpp line: 20\n"
                              "\tOuter(loop).Run() \terror 7: \tfailed\n");
    }
}

TEST(ELException, PrintUsesCommaFormAndConsumes)
{
    ELException e("a.cpp", 3);
    e.WithError("C", "f()", "", 2, "bad");
    testing::internal::CaptureStdout();
    e.Print();
    e.Print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Exception trace: 2\nFile: a.cpp, line: 3\n\tC().f() \terror 2: \tbad\nException trace: 0\n");
}

TEST(ELException, CopiesCarryEveryRecord)
{
    ELException e("a.cpp", 1);
    // WithPosition changes e itself and also returns it, so e and the copy both hold two records.
    const ELException copy = e.WithPosition("b.cpp", 2);
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(e.size(), 2u);
    EXPECT_TRUE(copy.front().kind);
    EXPECT_EQ(copy.front().sourceFile, "a.cpp");
}

} // namespace

} // namespace ELException_test
