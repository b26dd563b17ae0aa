// Refusals reach the log as the first of each kind, then one summary a minute with the count: a
// loop of connections cannot wipe the log's other notices.
#include "link/refusal_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string kNobody = "Refused a client of another user (uid 65534).";
const std::string kBob = "Refused a client of another user (uid 1001).";
const std::string kGone = "Refused a client: it closed before its user could be checked.";

class RefusalLogTest : public ::testing::Test {
  protected:
    std::vector<std::string> At(std::chrono::milliseconds when, const std::string& line) {
        return log_.Refused(line, start_ + when);
    }
    RefusalLog::Clock::time_point start_ = RefusalLog::Clock::now();
    RefusalLog log_;
};

TEST_F(RefusalLogTest, TheFirstOfEachUserAndReasonAsItComesThenOneSummaryAMinute) {
    EXPECT_THAT(At(0ms, kNobody), ElementsAre(kNobody));
    EXPECT_THAT(At(1ms, kBob), ElementsAre(kBob));  // each user has its own
    EXPECT_THAT(At(2ms, kGone), ElementsAre(kGone));
    // 690 more of nobody's within the minute, as a loop makes them: none is logged.
    for (int i = 0; i < 690; ++i) EXPECT_THAT(At(3ms + i * 17ms, kNobody), IsEmpty());
    EXPECT_EQ(log_.NextDue(), start_ + 60s);
    EXPECT_THAT(log_.Due(start_ + 59999ms), IsEmpty());
    // Bob and the gone ones had no more: nothing owed for them.
    EXPECT_THAT(log_.Due(start_ + 60s),
                ElementsAre("Refused a client of another user (uid 65534): 690 more times in "
                            "the last minute."));
    // The next minute's count starts afresh, and a lone one is said in the singular.
    EXPECT_THAT(At(70s, kNobody), IsEmpty());
    EXPECT_EQ(log_.NextDue(), start_ + 120s);
    EXPECT_THAT(At(121s, kGone), ElementsAre("Refused a client of another user (uid 65534): 1 "
                                             "more time in the last minute.",
                                             kGone));
}

TEST_F(RefusalLogTest, AfterAQuietMinuteTheNextIsToldInFullAgain) {
    EXPECT_THAT(At(0ms, kNobody), ElementsAre(kNobody));
    EXPECT_EQ(log_.NextDue(), RefusalLog::Clock::time_point::max());  // nothing owed
    EXPECT_THAT(At(61s, kNobody), ElementsAre(kNobody));
    EXPECT_THAT(At(62s, kNobody), IsEmpty());
    EXPECT_THAT(log_.Due(start_ + 121s),
                ElementsAre("Refused a client of another user (uid 65534): 1 more time in the "
                            "last minute."));
}

}  // namespace
