// The running applications on a real sway (scripts/with-wayland sway): a native Wayland client
// (foot, under an app id of a desktop entry in a private data folder) and an XWayland one (the
// stand-in application) are seen through the foreign-toplevel protocol, follow activation, and
// are hidden to the scratchpad through sway's IPC.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include "platform/linux/CompositorApplications.h"
#include "platform/linux/wlroots/SwayIpc.h"
#include "platform/linux/wlroots/WlrootsRunningApplications.h"

namespace tw::test {
namespace {

// Whether a sway container with this app id (or class) lies in the scratchpad; nothing when
// there is none.
std::optional<bool> inScratchpad(const QJsonObject& node, const QString& appId, bool scratch) {
    if (node.value("name").toString() == "__i3_scratch") scratch = true;
    const QString id = node.value("app_id").toString().isEmpty()
                           ? node.value("window_properties").toObject().value("class").toString()
                           : node.value("app_id").toString();
    if (node.value("pid").isDouble() && id == appId) return scratch;
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(children).toArray()) {
            if (auto found = inScratchpad(child.toObject(), appId, scratch)) return found;
        }
    }
    return std::nullopt;
}

class WlrootsRunningApplicationsTest : public CompositorApplicationsTest {
public:
    std::unique_ptr<WlrootsRunningApplications> apps;
    std::unique_ptr<SwayIpc> sway;

    void SetUp() override {
        if (qgetenv("TW_COMPOSITOR") != "sway") {
            GTEST_SKIP() << "needs sway (scripts/with-wayland sway)";
        }
        ASSERT_NO_FATAL_FAILURE(makeEntries());
        sway = SwayIpc::connect(SwayIpc::sessionSocket());
        ASSERT_TRUE(sway);
        apps = WlrootsRunningApplications::create(*entries,
                                                  SwayIpc::connect(SwayIpc::sessionSocket()));
        ASSERT_TRUE(apps);
        EXPECT_TRUE(apps->hidesThroughSway());
        followActivations(*apps);
        native.start("foot", {"--app-id=org.example.Foot", "sleep", "3600"});
        ASSERT_TRUE(native.waitForStarted());
        ASSERT_TRUE(listed(*apps, kNative));
        ASSERT_NO_FATAL_FAILURE(startXWayland(*apps));
    }

    bool front(const QString& desktopId) {
        return CompositorApplicationsTest::front(*apps, desktopId);
    }
};

TEST_F(WlrootsRunningApplicationsTest, FrontFollowsActivation) {
    const auto watch = apps->watch();
    ASSERT_TRUE(sway->runCommand("[app_id=org.example.Foot] focus"));
    ASSERT_TRUE(front("org.example.Foot"));
    ASSERT_TRUE(sway->runCommand("[class=ExampleX] focus"));
    ASSERT_TRUE(front("example-x"));
    ASSERT_TRUE(sway->runCommand("[app_id=org.example.Foot] focus"));
    ASSERT_TRUE(front("org.example.Foot"));
    ASSERT_TRUE(waitUntil([&] { return activations.size() >= 2; }, kEventWaitMs));
    EXPECT_EQ(activations.last().desktopId, "org.example.Foot");
    EXPECT_EQ(activations[activations.size() - 2].desktopId, "example-x");
}

TEST_F(WlrootsRunningApplicationsTest, HidesToTheScratchpadUntilTheUserBringsItBack) {
    for (const char* id : {"org.example.Foot", "example-x"}) {
        SCOPED_TRACE(id);
        const QList<RunningApplication> running = apps->running(id);
        ASSERT_EQ(running.size(), 1);
        EXPECT_FALSE(apps->isHidden(running.front()));
        apps->hide(running.front());
        EXPECT_TRUE(apps->isHidden(running.front()));
        const QString swayId = QString(id) == "example-x" ? "ExampleX" : id;
        EXPECT_EQ(inScratchpad(sway->tree()->toObject(), swayId, false), true);
    }
    // The user shows it again: an activation, and no longer hidden.
    const auto watch = apps->watch();
    activations.clear();
    ASSERT_TRUE(sway->runCommand("[app_id=org.example.Foot] scratchpad show"));
    ASSERT_TRUE(front("org.example.Foot"));
    ASSERT_TRUE(waitUntil([&] { return !activations.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(activations.last().desktopId, "org.example.Foot");
    EXPECT_FALSE(apps->isHidden(apps->running("org.example.Foot").front()));
    EXPECT_TRUE(apps->isHidden(apps->running("example-x").front()));
}

}  // namespace
}  // namespace tw::test
