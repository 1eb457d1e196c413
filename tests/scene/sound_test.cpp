// The three channels and their cut-off rules, on the headless sound backend.
#include "scene/headless_fixture.h"

namespace tf::testing {
namespace {

struct Sound : HeadlessTest {
    HeadlessSound& out() { return app->platform.headlessSound(); }
    bool playing(const std::string& sound) {
        for (auto& [ch, name] : out().playing)
            if (name == sound) return true;
        return false;
    }
    size_t count(SoundEvent::Kind k, const std::string& sound) {
        size_t n = 0;
        for (auto& e : out().events)
            if (e.kind == k && e.sound == sound) ++n;
        return n;
    }
};

TEST_F(Sound, AnEffectCutsTheEffectTheJingleOnlyTheJingle) {
    launchToTitle();
    AppRoot& r = app->root();
    r.playSE("Fit");
    r.playSE("Next");
    EXPECT_TRUE(playing("SeFit"));
    EXPECT_TRUE(playing("SeNext"));
    r.playSE("Tap");
    EXPECT_FALSE(playing("SeFit"));
    EXPECT_TRUE(playing("SeTap"));
    EXPECT_TRUE(playing("SeNext"));
    ChannelId first = r.jingleChannel;
    r.playSE("Next"); // restarts the jingle from its start
    EXPECT_NE(r.jingleChannel, first);
    EXPECT_EQ(count(SoundEvent::Kind::Stop, "SeNext"), 1u);
    EXPECT_EQ(count(SoundEvent::Kind::Play, "SeNext"), 2u);
    r.playSE("Nonsense"); // plays nothing, but the effect has been cut all the same
    EXPECT_FALSE(playing("SeTap"));
    EXPECT_EQ(r.seChannel, 0);
}

TEST_F(Sound, MusicStartsOnceRepeatsAndStops) {
    launchToTitle();
    AppRoot& r = app->root();
    r.playBGM(1);
    r.playBGM(1);
    EXPECT_EQ(count(SoundEvent::Kind::Play, "BgmMain"), 1u);
    int length = out().lengthMs(r.bgmMain);
    ASSERT_GE(length, 30000);
    app->waitMs(length);
    EXPECT_EQ(count(SoundEvent::Kind::Play, "BgmMain"), 2u); // from its start again
    r.playBGM(7);                                            // any other mode does nothing
    EXPECT_TRUE(playing("BgmMain"));
    r.playBGM(0);
    EXPECT_FALSE(playing("BgmMain"));
    EXPECT_EQ(r.bgmChannel, 0);
    app->waitMs(length * 2);
    EXPECT_EQ(count(SoundEvent::Kind::Play, "BgmMain"), 2u);
}

TEST_F(Sound, WithSoundOffNothingStartsOrStops) {
    launchToTitle();
    AppRoot& r = app->root();
    r.playSE("Fit");
    r.playBGM(1);
    r.soundFlag = false;
    r.playSE("Tap");
    EXPECT_TRUE(playing("SeFit")); // neither plays nor stops
    EXPECT_FALSE(playing("SeTap"));
    // The music that ends while sound is off does not come back.
    app->waitMs(out().lengthMs(r.bgmMain));
    EXPECT_FALSE(playing("BgmMain"));
    r.playBGM(1);
    EXPECT_FALSE(playing("BgmMain"));
    r.soundFlag = true; // turning it on starts nothing by itself
    EXPECT_FALSE(playing("BgmMain"));
}

} // namespace
} // namespace tf::testing
