// The sound cues: the sound switch, the random variants and the two cues that check what is playing.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/player.h"
#include "engine/audio.h"
#include "engine/random.h"
#include "ui/sound_cues.h"

namespace {

// Swaps the output behind the cues for a recorder, so the tests compare names instead of listening
// to audio. Each cue ends up in `played` in call order, while a test fills `busy` by hand to
// decide what `is_playing` answers. The fixture installs the recorder and resets the player before
// each test, and tables of cues drive the loops. The last test does without the recorder and sends
// the cues through a virtual mixer.
struct recording_output : sound_cue_output {
    std::vector<std::string> played;
    std::set<std::string> busy;
    void play(const std::string& name) override { played.push_back(name); }
    bool is_playing(const std::string& name) override { return busy.count(name) > 0; }
};

struct sound_cues_test : ::testing::Test {
    recording_output out;
    void SetUp() override {
        // The player is global state, and one test below sets its sound switch to 0, which would
        // otherwise carry over into later tests.
        player() = player_defaults();
        sound_cues_set_output(&out);
    }
    // `out` dies with the fixture, so the cues must drop their pointer to it first.
    void TearDown() override { sound_cues_set_output(nullptr); }
};

struct fixed_cue {
    void (*cue)();
    const char* sound;
};
// The message and level-up cues fit here because `busy` is empty in the tests that use this table.
const fixed_cue fixed_cues[] = {
    {sc_sound_click, "sound_click"},     {sc_sound_message, "sound_message"},
    {sc_sound_popup, "sound_popup"},     {sc_sound_wrong, "sound_wrong"},
    {sc_sound_gift, "sound_gift"},       {sc_sound_buy, "sound_buy"},
    {sc_sound_sell, "sound_sell"},       {sc_sound_levelup, "sound_levelup"},
    {sc_sound_point, "sound_point"},     {sc_sound_upgrade, "sound_upgrade"},
    {sc_sound_lost, "sound_lost"},       {sc_sound_notification, "sound_notification"},
};

struct random_cue {
    void (*cue)();
    std::set<std::string> variants;
};
const random_cue random_cues[] = {
    {sc_sound_snag, {"sound_snag_0", "sound_snag_1", "sound_snag_2"}},
    {sc_sound_mine, {"sound_work_0", "sound_work_1", "sound_work_2"}},
    {sc_sound_hit, {"sound_hit_0", "sound_hit_1"}},
};

TEST_F(sound_cues_test, each_cue_plays_its_sound_once) {
    for (const auto& c : fixed_cues) {
        out.played.clear();
        c.cue();
        EXPECT_EQ(out.played, std::vector<std::string>{c.sound});
    }
    out.played.clear();
    sc_sound("sound_spider");
    EXPECT_EQ(out.played, std::vector<std::string>{"sound_spider"});
}

TEST_F(sound_cues_test, random_cues_play_every_variant_and_nothing_else) {
    eng::random_seed(11);
    for (const auto& c : random_cues) {
        std::set<std::string> heard;
        // With a fixed seed the result repeats. If three variants were equally likely, 200 tries
        // would practically never miss one.
        for (int i = 0; i < 200; ++i) {
            out.played.clear();
            const auto draws = eng::random_draws();
            c.cue();
            // Must stop the test on failure, because `played[0]` is read below.
            ASSERT_EQ(out.played.size(), 1u);
            EXPECT_GT(eng::random_draws(), draws);
            heard.insert(out.played[0]);
        }
        EXPECT_EQ(heard, c.variants);
    }
}

TEST_F(sound_cues_test, with_sound_off_nothing_plays_and_no_number_is_drawn) {
    player().sound = 0;
    // A muted cue has to leave the random sequence where it was, so the count must match exactly
    // afterwards.
    const auto draws = eng::random_draws();
    for (const auto& c : fixed_cues) c.cue();
    for (const auto& c : random_cues)
        for (int i = 0; i < 10; ++i) c.cue();
    sc_sound("sound_spider");
    EXPECT_TRUE(out.played.empty());
    EXPECT_EQ(eng::random_draws(), draws);
}

TEST_F(sound_cues_test, the_message_waits_for_gift_and_levelup_and_levelup_does_not_restart) {
    struct busy_case {
        std::set<std::string> busy;
        void (*cue)();
        bool plays;
    };
    // The third row shows that a message already playing does not block another. The last two show
    // that gift and level-up do not block each other.
    const busy_case cases[] = {
        {{"sound_gift"}, sc_sound_message, false},
        {{"sound_levelup"}, sc_sound_message, false},
        {{"sound_click", "sound_message"}, sc_sound_message, true},
        {{"sound_levelup"}, sc_sound_levelup, false},
        {{"sound_gift"}, sc_sound_levelup, true},
        {{"sound_levelup"}, sc_sound_gift, true},
    };
    for (const auto& c : cases) {
        out.busy = c.busy;
        out.played.clear();
        c.cue();
        // The failure text reads the first name in `busy`, so every row needs at least one.
        EXPECT_EQ(out.played.size(), c.plays ? 1u : 0u) << *c.busy.begin();
    }
}

TEST_F(sound_cues_test, two_level_ups_in_a_row_play_once_and_silence_the_message) {
    // An output that reports what it played as still playing, as a real mixer would within one frame.
    struct lasting_output : recording_output {
        // Marking the name busy makes the second level-up and then the message see the first one
        // as still playing.
        void play(const std::string& name) override {
            recording_output::play(name);
            busy.insert(name);
        }
    } lasting;
    sound_cues_set_output(&lasting);
    sc_sound_levelup();
    sc_sound_levelup();
    sc_sound_message();
    EXPECT_EQ(lasting.played, std::vector<std::string>{"sound_levelup"});
}

TEST(sound_cues_mixer, cues_reach_the_games_mixer_and_see_what_it_plays) {
    eng::sound_catalogue sounds;
    ASSERT_TRUE(sounds.parse(R"({"sound_levelup": {"file": "sounds/sound_levelup.wav", "duration": 1.5},
                                 "sound_message": {"file": "sounds/sound_message.wav", "duration": 0.5}})"));
    eng::audio_install(eng::make_virtual_mixer(sounds));
    // With no output set, cues go to the installed mixer.
    sound_cues_set_output(nullptr);
    player() = player_defaults();

    sc_sound_levelup();
    sc_sound_levelup();
    sc_sound_message();
    // Outlasting the 1.5 second sound takes at least 15 ms per update.
    for (int i = 0; i < 100; ++i) eng::audio().update_frame();  // the level-up sound has run its length
    sc_sound_message();
    std::vector<std::string> heard;
    for (const auto& play : eng::audio().take_plays()) {
        heard.push_back(play.name);
        EXPECT_FALSE(play.loop);
    }
    // Four cues give two plays: the repeated level-up and the first message are dropped, not
    // queued.
    EXPECT_EQ(heard, (std::vector<std::string>{"sound_levelup", "sound_message"}));
}

}  // namespace
