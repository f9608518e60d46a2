/*
 * Tests when TTimedateClockKeeping offers keeping, given what the timedate service's properties
 * were heard to say, or nothing heard at all.
 */
#include "app/TimedateClockKeeping.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvel {
namespace {

TKeepingOffer OfferWhenHeard(std::optional<TTimedateSyncProperties> heard) {
    // The lambda copies heard and returns it each time the keeping asks the service.
    TTimedateClockKeeping keeping([heard] { return heard; });
    return keeping.Offer();
}

// Offered unless the service said it has no unit to switch on; and never
// one that takes a server.
TEST(TimedateClockKeepingTest, IsOfferedUnlessTheServiceCannotSwitchAnythingOn) {
    // The service answered that it cannot switch anything on, so the offer is refused and the
    // reason names both daemons.
    const TKeepingOffer none = OfferWhenHeard(TTimedateSyncProperties{false, false, false});
    EXPECT_FALSE(none.offered);
    EXPECT_NE(none.whyNot.find("systemd-timesyncd"), std::string::npos) << none.whyNot;
    EXPECT_NE(none.whyNot.find("chrony"), std::string::npos) << none.whyNot;
    // Nothing heard, or a service that can switch keeping on, is enough for an offer with no
    // reason attached.
    for (const std::optional<TTimedateSyncProperties>& heard :
         {std::optional<TTimedateSyncProperties>{},
          std::optional(TTimedateSyncProperties{false, false, true}),
          std::optional(TTimedateSyncProperties{true, true, true})}) {
        const TKeepingOffer offer = OfferWhenHeard(heard);
        EXPECT_TRUE(offer.offered);
        EXPECT_TRUE(offer.whyNot.empty());
    }
    // Both offers are switch-only, whether or not keeping is offered.
    EXPECT_TRUE(none.switchOnly);
    EXPECT_TRUE(OfferWhenHeard(std::nullopt).switchOnly);
}

} // namespace
} // namespace quorvel
