// The dry run is a session over a line that acknowledges everything: it sends the plan exactly,
// with the figures a real download would have.

#include <gtest/gtest.h>

#include <optional>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/protocol.h"
#include "fakes/fake_port_problem_wording.h"
#include "fakes/recording_session_observer.h"
#include "session/board_session.h"
#include "session/dry_run_link.h"

namespace {

TEST(DryRunLink, SessionSendsThePlanExactlyWithTheFiguresOfADownload) {
    for (const std::int32_t destination : {kSramDestination, kEepromDestination}) {
        SCOPED_TRACE(destination);
        CHexImage image;
        image.m_memory[0x0000] = 0x12;
        image.m_memory[0x1FFF] = 0x34;
        const CDownloadPlan plan = CDownloadPlan::Make(image, destination, kBlockSize);
        CDryRunLink link;
        RecordingSessionObserver observer;
        BoardSessionOptions options;
        options.port = "COM1";
        const BoardResult result =
            CBoardSession(link, options, FakePortProblemWording(), observer).Run([&] {
                return std::optional(plan);
            });
        ASSERT_TRUE(result.Succeeded());
        std::vector<std::vector<std::uint8_t>> expected = {{kSyncByte}};
        for (const CDownloadPlan::Block& block : plan.Blocks()) {
            expected.push_back(block.bytes);
        }
        EXPECT_EQ(link.Written(), expected);
        EXPECT_EQ(result.outcome.bytesSent, plan.BytesSent());
        EXPECT_EQ(result.outcome.bytesReceived, plan.BytesReceived());
        EXPECT_EQ(result.transmissions, plan.BlockCount());
        EXPECT_EQ(result.devicePath, "COM1");
    }
}

}  // namespace
