#include "board_settings.hpp"

#include <gtest/gtest.h>

namespace board {
namespace {

// Keys go by their first four letters in any case, the value starts after the blanks that
// follow "=", and the last line of a key counts; data and import keep the board's defaults.
TEST(BoardSettings, ReadAsTheBoardsOwnToolReadsThem) {
  struct Case {
    const char* name;
    const char* text;
    BoardSettings want;
  };
  const Case cases[] = {
      {"as the fbb script writes it",
       "#\nversion = FBB7.0.11\ncallsign = QX2BBS.FMLR.FRA.EU\nssid = 1\nsysop = QX2OP\n"
       "# Directory of data files\ndata = /var/ax25/fbb\nimport = /var/ax25/fbb/mail/mail.in\n",
       {"QX2BBS.FMLR.FRA.EU", "QX2OP", "/var/ax25/fbb", "/var/ax25/fbb/mail/mail.in"}},
      {"case, blanks, tabs, CR, four letters",
       "CALLSIGN=QX3BBS  \r\n\tSysop   =   qx3op\r\nimpo = /srv/in\ndatadir = /srv/fbb\n",
       {"QX3BBS", "qx3op", "/srv/fbb", "/srv/in"}},
      {"the last line counts; comments and lines without = do not",
       "callsign = A\n#callsign = X\ncallsign\ncallsign = B\nsysmail = QX9ZZ\nsysop = C\n",
       {"B", "C", "/var/ax25/fbb", "/var/ax25/fbb/mail/mail.in"}},
      {"no calls: the defaults alone", "data = /d\n", {"", "", "/d", "/var/ax25/fbb/mail/mail.in"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoardSettings s = read_board_settings(c.text);
    EXPECT_EQ(s.callsign, c.want.callsign);
    EXPECT_EQ(s.sysop, c.want.sysop);
    EXPECT_EQ(s.data, c.want.data);
    EXPECT_EQ(s.import, c.want.import);
  }
}

TEST(BoardSettings, TheCallWithoutItsRoute) {
  EXPECT_EQ(bare_call("qx2bbs.FMLR.FRA.EU"), "QX2BBS");
  EXPECT_EQ(bare_call("QX2BBS"), "QX2BBS");
  EXPECT_EQ(bare_call(""), "");
}

}  // namespace
}  // namespace board
