#include "serial/shared_holder_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serial/child_process.h"
#include "serial/pseudo_terminal.h"

namespace {

std::function<std::string()> Holds(const std::string& path) {
    return [path] {
        return open(path.c_str(), O_RDWR | O_NOCTTY) >= 0 ? std::string("held") : std::string();
    };
}

// The devices a run expects are all looked for by one look, begun once all of them have asked;
// each port gets its own device's answer, whichever order the ports ask in, and a port asking
// again later gets a fresh look, which sees a holder that came after the first.
TEST(SharedHolderScanTest, OneLookForTheExpectedDevicesAndAFreshOneForALaterAsk) {
    PseudoTerminal a;
    PseudoTerminal b;
    PseudoTerminal c;
    ASSERT_TRUE(a.Ready() && b.Ready() && c.Ready());
    ChildProcess holder(Holds(b.Path()));
    ASSERT_EQ(holder.Line(), "held");

    CSharedHolderScan shared({a.Path(), b.Path(), c.Path()});
    std::vector<std::unique_ptr<IHolderScan>> ports;
    for (const std::string& path : {c.Path(), b.Path(), a.Path()}) {
        ports.push_back(shared.ForPort());
        ports.back()->Start(path);
    }
    EXPECT_TRUE(ports[0]->Answer().empty());
    const auto ofB = ports[1]->Answer();
    ASSERT_EQ(ofB.size(), 1u);
    EXPECT_EQ(ofB[0].pid, holder.Pid());
    EXPECT_TRUE(ports[2]->Answer().empty());
    EXPECT_EQ(shared.LooksBegun(), 1u);
    EXPECT_TRUE(ports[2]->Ready());
    EXPECT_TRUE(ports[2]->Answer().empty()) << "no look started: nothing to answer";

    ChildProcess late(Holds(a.Path()));
    ASSERT_EQ(late.Line(), "held");
    ports[2]->Start(a.Path());
    const auto again = ports[2]->Answer();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].pid, late.Pid());
    EXPECT_EQ(shared.LooksBegun(), 2u);
}

// A station expects nothing: each board's look begins after it asked, and the boards that ask
// while a look runs share the next one.
TEST(SharedHolderScanTest, WithoutExpectedDevicesEveryAskIsAnsweredByALookBegunAfterIt) {
    PseudoTerminal a;
    PseudoTerminal b;
    ASSERT_TRUE(a.Ready() && b.Ready());
    CSharedHolderScan shared;
    EXPECT_EQ(shared.LooksBegun(), 0u);
    auto first = shared.ForPort();
    first->Start(a.Path());
    EXPECT_TRUE(first->Answer().empty());

    ChildProcess holder(Holds(a.Path()));
    ASSERT_EQ(holder.Line(), "held");
    std::vector<std::unique_ptr<IHolderScan>> ports;
    for (const std::string& path : {a.Path(), b.Path(), a.Path()}) {
        ports.push_back(shared.ForPort());
        ports.back()->Start(path);
    }
    for (const std::size_t i : {0u, 2u}) {
        const auto found = ports[i]->Answer();
        ASSERT_EQ(found.size(), 1u) << i;
        EXPECT_EQ(found[0].pid, holder.Pid());
    }
    EXPECT_TRUE(ports[1]->Answer().empty());
    EXPECT_GE(shared.LooksBegun(), 2u);
    EXPECT_LE(shared.LooksBegun(), 4u);
}

}  // namespace
