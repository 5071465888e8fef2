// Telnet with COM-PORT-OPTION, byte for byte: what goes out, what comes in,
// and how the negotiation is answered.
#include "ports/TelnetComPort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velotune::ports::telnet {
namespace {

TEST(TelnetComPort, OutgoingBytesAreEscapedAndFramed) {
    EXPECT_EQ(EscapeIac(Bytes{}), Bytes{});
    EXPECT_EQ(EscapeIac(Bytes{0xAA, 0xFF, 0x00, 0xFF, 0xFF}), (Bytes{0xAA, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));

    // A value byte 0xFF is doubled inside the subnegotiation too.
    EXPECT_EQ(ComPortRequest(ComPort::SetBaudRate, Bytes{0x00, 0x01, 0xC2, 0xFF}),
              (Bytes{0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xC2, 0xFF, 0xFF, 0xFF, 0xF0}));

    EXPECT_EQ(LineSettingsRequests(9600), (Bytes{
                                              0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0,  // 9600
                                              0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0,  // 8 data bits
                                              0xFF, 0xFA, 0x2C, 0x03, 0x01, 0xFF, 0xF0,  // no parity
                                              0xFF, 0xFA, 0x2C, 0x04, 0x01, 0xFF, 0xF0,  // 1 stop bit
                                              0xFF, 0xFA, 0x2C, 0x05, 0x01, 0xFF, 0xF0,  // no flow control
                                          }));
    EXPECT_EQ(Session::Opening(),
              (Bytes{0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03}));
}

// Each case is fed to a fresh session in the given pieces: a command split
// anywhere across reads must come out the same.
TEST(TelnetComPort, IncomingDataIsSeparatedFromCommandsAndTheServerIsAnswered) {
    struct Case {
        std::string what;
        std::vector<Bytes> pieces;
        Bytes data;
        Bytes answer;
    };
    const std::vector<Case> cases{
        {"plain data", {{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68}}, {0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68}, {}},
        {"doubled IAC is one data byte, split or not",
         {{0x3F, 0xFF}, {0xFF, 0x80, 0xFF, 0xFF}},
         {0x3F, 0xFF, 0x80, 0xFF},
         {}},
        // ser2net's opening: it offers SGA, ECHO and BINARY and asks for them
        // and COM-PORT-OPTION. Its echo is declined; what we asked for
        // ourselves is not answered again.
        {"ser2net's opening",
         {{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00,
           0xFF, 0xFD, 0x2C}},
         {},
         {0xFF, 0xFE, 0x01}},
        {"requests for options we do not have are declined",
         {{0xFF, 0xFD, 0x18, 0xFF}, {0xFB}, {0x1F}},
         {},
         {0xFF, 0xFC, 0x18, 0xFF, 0xFE, 0x1F}},
        {"a server turning BINARY off is acknowledged once",
         {{0xFF, 0xFC, 0x00, 0xFF, 0xFC, 0x00, 0xFF, 0xFE, 0x00, 0xFF, 0xFE, 0x00}},
         {},
         {0xFF, 0xFE, 0x00, 0xFF, 0xFC, 0x00}},
        {"the line state notification and NOP between data vanish",
         {{0x01, 0xFF, 0xFA, 0x2C, 0x6A, 0x60}, {0xFF}, {0xF0, 0x02, 0xFF, 0xF1, 0x03}},
         {0x01, 0x02, 0x03},
         {}},
    };
    for (const Case& c : cases) {
        Session s;
        Bytes data, answer;
        for (const Bytes& piece : c.pieces) s.take(piece, &data, &answer);
        EXPECT_EQ(data, c.data) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
    }
}

TEST(TelnetComPort, KeepsTheServersAnswersToLineSettings) {
    Session s;
    Bytes data, answer;
    EXPECT_FALSE(s.reply(ComPort::SetBaudRate));
    // 115200 baud, its 0xFF-free value; then 8 data bits with an escaped byte
    // split across reads, which no server sends but must still parse.
    s.take(Bytes{0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x01, 0xC2, 0x00, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x66, 0xFF}, &data, &answer);
    s.take(Bytes{0xFF, 0xFF, 0xF0, 0x55}, &data, &answer);
    ASSERT_TRUE(s.reply(ComPort::SetBaudRate));
    EXPECT_EQ(*s.reply(ComPort::SetBaudRate), (Bytes{0x00, 0x01, 0xC2, 0x00}));
    ASSERT_TRUE(s.reply(ComPort::SetDataSize));
    EXPECT_EQ(*s.reply(ComPort::SetDataSize), (Bytes{0xFF}));
    EXPECT_FALSE(s.reply(ComPort::SetParity));
    EXPECT_EQ(data, (Bytes{0x55}));
    EXPECT_TRUE(answer.empty());
    EXPECT_FALSE(s.comPortDeclined());

    s.take(Bytes{0xFF, 0xFE, 0x2C}, &data, &answer);
    EXPECT_TRUE(s.comPortDeclined());
    EXPECT_EQ(answer, (Bytes{0xFF, 0xFC, 0x2C}));
}

}  // namespace
}  // namespace velotune::ports::telnet
