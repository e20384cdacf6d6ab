/*
 * Feeds SmtpReplyReader the bytes of mail server replies in pieces of different sizes and checks
 * what Next makes of them. Feed appends to the reader's buffer, and Next then answers Complete
 * with the reply's text, NeedMore while its final line is unfinished, or Bad for bytes that can't
 * be a reply. Bytes behind a complete reply stay in the same reader, so calls build on each other
 * and each case starts with a fresh one.
 */
#include "SmtpReply.h"

#include <string>

#include <gtest/gtest.h>

namespace SmtpReply_test {

namespace {

TEST(SmtpReplyReader, AReplyEndsWithItsFinalLineHoweverTheBytesArrive)
{
    struct Row
    {
        const char* name;
        std::string bytes;
        std::string reply;
    };
    const Row rows[] = {
        {"one line", "250 OK\r\n", "250 OK"},
        {"code only", "250\r\n", "250"},
        {"bare line feed", "220 ready\n", "220 ready"},
        {"multi-line", "250-canned\r\n250-AUTH LOGIN\r\n250 STARTTLS\r\n", "250-canned\r\n250-AUTH LOGIN\r\n250 STARTTLS"},
        {"hyphen in the text", "250 a-b - c\r\n", "250 a-b - c"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every cut into two reads, and one byte per read.
        for (std::size_t cut = 0; cut <= row.bytes.size(); ++cut) {
            SmtpReplyReader reader;
            std::string reply;
            reader.Feed(row.bytes.data(), cut);
            // The cut at the full size hands over the whole reply in the first Feed, so NeedMore
            // holds only for smaller cuts. The second Feed then adds zero bytes, which must change
            // nothing.
            if (cut < row.bytes.size()) {
                EXPECT_EQ(reader.Next(reply), SmtpReplyReader::NeedMore) << cut;
            }
            reader.Feed(row.bytes.data() + cut, row.bytes.size() - cut);
            ASSERT_EQ(reader.Next(reply), SmtpReplyReader::Complete) << cut;
            EXPECT_EQ(reply, row.reply);
            EXPECT_EQ(reader.Pending(), 0u);
        }
        SmtpReplyReader reader;
        std::string reply;
        for (std::size_t i = 0; i + 1 < row.bytes.size(); ++i) {
            reader.Feed(&row.bytes[i], 1);
            ASSERT_EQ(reader.Next(reply), SmtpReplyReader::NeedMore) << i;
        }
        reader.Feed(&row.bytes.back(), 1);
        ASSERT_EQ(reader.Next(reply), SmtpReplyReader::Complete);
        EXPECT_EQ(reply, row.reply);
    }
}

TEST(SmtpReplyReader, BytesAfterAReplyWaitForTheNext)
{
    SmtpReplyReader reader;
    const std::string bytes = "220 go\r\n250-a\r\n250 b\r\n354";
    reader.Feed(bytes.data(), bytes.size());
    std::string reply;
    ASSERT_EQ(reader.Next(reply), SmtpReplyReader::Complete);
    EXPECT_EQ(reply, "220 go");
    // "220 go" and its CR LF are 8 of the 25 bytes, so 17 stay pending.
    EXPECT_EQ(reader.Pending(), bytes.size() - 8);
    ASSERT_EQ(reader.Next(reply), SmtpReplyReader::Complete);
    EXPECT_EQ(reply, "250-a\r\n250 b");
    // The "354" left over has no line end yet; it must be kept, as the next Feed brings only the
    // rest of that line.
    EXPECT_EQ(reader.Next(reply), SmtpReplyReader::NeedMore);
    reader.Feed(" go\r\n", 5);
    ASSERT_EQ(reader.Next(reply), SmtpReplyReader::Complete);
    EXPECT_EQ(reply, "354 go");
}

TEST(SmtpReplyReader, WhatIsNoReplyIsRefusedForGood)
{
    struct Row
    {
        const char* name;
        std::string bytes;
    };
    const Row rows[] = {
        {"no code", "hello\r\n"},
        {"short code", "25\r\n"},
        {"letters in the code", "2x0 OK\r\n"},
        {"another mark", "250+OK\r\n"},
        {"codes differ", "250-a\r\n251 b\r\n"},
        {"a bad line inside", "250-a\r\nxyz\r\n250 b\r\n"},
        {"endless continuation", [] {
             // Each line is a well-formed continuation, so only the size limit can end this reply.
             std::string s;
             while (s.size() <= SmtpReplyReader::MAX_REPLY_BYTES)
                 s += "250-more\r\n";
             return s;
         }()},
        {"one endless line", std::string(SmtpReplyReader::MAX_REPLY_BYTES + 1, '2')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmtpReplyReader reader;
        reader.Feed(row.bytes.data(), row.bytes.size());
        // A preset text shows that a refused reply leaves the output as it was.
        std::string reply = "untouched";
        EXPECT_EQ(reader.Next(reply), SmtpReplyReader::Bad);
        EXPECT_FALSE(reader.Error().empty());
        EXPECT_EQ(reply, "untouched");
        // A good reply afterwards does not revive it.
        reader.Feed("250 OK\r\n", 8);
        EXPECT_EQ(reader.Next(reply), SmtpReplyReader::Bad);
    }
    // At the limit a reply is still taken.
    std::string big = "250 " + std::string(SmtpReplyReader::MAX_REPLY_BYTES - 6, 'a') + "\r\n";
    // Code and space are 4 bytes, the line end 2, so with MAX_REPLY_BYTES - 6 letters the reply is
    // exactly at the limit, line end counted.
    SmtpReplyReader reader;
    reader.Feed(big.data(), big.size());
    std::string reply;
    EXPECT_EQ(reader.Next(reply), SmtpReplyReader::Complete);
}

} // namespace

} // namespace SmtpReply_test
