// The mixers: the virtual one in frame time, the SDL_mixer one on SDL's dummy sound driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "engine/audio.h"
#include "platform/sdl/sdl_audio.h"

#include <SDL_mixer.h>

#include <nlohmann/json.hpp>

namespace {

// Runs the same mixer interface in two forms: a virtual one that counts time in frames and an
// SDL_mixer one that opens a sound device. A small catalogue maps names to files, durations and a
// music flag; tests start plays by name, step frames, and then ask what is playing, how loud it is
// and which plays were recorded. The SDL tests write their own files to a temporary folder and
// skip themselves when no device opens. Tests with a decoder also watch which files it is given
// and which samples are taken from it. The last ones cover the choice of sound driver and a
// machine without sound.
eng::sound_catalogue fixture_catalogue() {
    eng::sound_catalogue cat;
    EXPECT_TRUE(cat.parse(R"({
        "sound_click":   {"file": "sounds/sound_click.wav", "duration": 0.5, "music": false},
        "sound_levelup": {"file": "sounds/sound_levelup.wav", "duration": 1.0},
        "music_menu":    {"file": "sounds/music_menu.ogg", "duration": 40, "music": true}
    })"));
    return cat;
}

// Steps the mixer at a fixed sixty frames a second, so 30 frames are 500 ms and no test of the
// virtual mixer depends on real time.
void frames(eng::audio_mixer& m, int n) {
    for (int i = 0; i < n; ++i) m.update_frame(1.0 / 60.0);
}

TEST(sound_catalogue, reads_entries_and_refuses_other_shapes) {
    auto cat = fixture_catalogue();
    ASSERT_NE(cat.find("music_menu"), nullptr);
    EXPECT_TRUE(cat.find("music_menu")->music);
    // The entry for sound_levelup has no music field, and a missing one reads as false.
    EXPECT_FALSE(cat.find("sound_levelup")->music);
    EXPECT_DOUBLE_EQ(cat.find("sound_click")->duration, 0.5);
    EXPECT_EQ(cat.find("sound_none"), nullptr);
    cat.folder = "assets";
    EXPECT_EQ(cat.path_of(*cat.find("sound_click")), "assets/sounds/sound_click.wav");

    // In order: empty text, an array at the top, an entry that is no object, an entry without a
    // file, and broken syntax. Each must fail and leave no entries behind.
    for (const char* bad : {"", "[1,2]", "{\"a\": 3}", "{\"a\": {\"duration\": 1}}", "{not json"}) {
        SCOPED_TRACE(bad);
        eng::sound_catalogue c;
        EXPECT_FALSE(c.parse(bad));
        EXPECT_TRUE(c.sounds.empty());
    }
}

TEST(virtual_mixer, a_single_play_lasts_its_duration_in_frames) {
    auto m = eng::make_virtual_mixer(fixture_catalogue());
    m->play("sound_click", false);
    EXPECT_TRUE(m->is_playing("sound_click"));
    frames(*m, 29);
    EXPECT_TRUE(m->is_playing("sound_click"));
    frames(*m, 1);  // thirty frames are half a second
    EXPECT_FALSE(m->is_playing("sound_click"));

    // A second duration shows that the length comes from the catalogue: 1.0 s is 60 frames, so
    // frame 59 still plays.
    m->play("sound_levelup", false);
    frames(*m, 59);
    EXPECT_TRUE(m->is_playing("sound_levelup"));
    frames(*m, 1);
    EXPECT_FALSE(m->is_playing("sound_levelup"));
}

TEST(virtual_mixer, loops_play_until_stopped_and_stop_ends_every_play_of_a_name) {
    auto m = eng::make_virtual_mixer(fixture_catalogue());
    m->play("music_menu", true);
    m->play("sound_click", false);
    m->play("sound_click", false);
    // 7200 frames are 120 s against a 40 s track, so only the loop flag can keep it going.
    frames(*m, 60 * 120);  // two minutes, three times the track's length
    EXPECT_TRUE(m->is_playing("music_menu"));
    m->stop("music_menu");
    EXPECT_FALSE(m->is_playing("music_menu"));

    // Two plays of one name overlap here; if stop ended just one of them, is_playing would still
    // be true.
    m->play("sound_click", false);
    m->play("sound_click", false);
    m->stop("sound_click");
    EXPECT_FALSE(m->is_playing("sound_click"));

    m->play("music_menu", true);
    m->play("sound_levelup", false);
    m->stop_all();
    EXPECT_FALSE(m->is_playing("music_menu"));
    EXPECT_FALSE(m->is_playing("sound_levelup"));
}

// An unknown name is still listed among the plays, marked missing, so a wrong name can be noticed
// by whoever reads the list.
TEST(virtual_mixer, a_missing_name_plays_nothing_but_is_recorded) {
    auto m = eng::make_virtual_mixer(fixture_catalogue());
    m->play("sound_nothing", false);
    EXPECT_FALSE(m->is_playing("sound_nothing"));
    const auto plays = m->take_plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_TRUE(plays[0].missing);
}

TEST(virtual_mixer, fades_move_in_frame_time_and_new_plays_start_at_the_names_volume) {
    auto m = eng::make_virtual_mixer(fixture_catalogue());
    m->play("music_menu", true);
    EXPECT_DOUBLE_EQ(m->volume("music_menu"), 1.0);
    m->set_volume("music_menu", 0.1, 500);  // the tutorial turns the music down
    frames(*m, 15);
    // 15 frames are 250 of the 500 ms, half the way from 1.0 to 0.1: 1.0 - 0.9 * 0.5 = 0.55.
    EXPECT_NEAR(m->volume("music_menu"), 0.55, 1e-9);
    frames(*m, 15);
    EXPECT_NEAR(m->volume("music_menu"), 0.1, 1e-9);
    // Frames past the end of the fade must not carry the volume beyond its target.
    frames(*m, 10);
    EXPECT_NEAR(m->volume("music_menu"), 0.1, 1e-9);

    // A fade that starts mid-fade starts from where the volume is.
    m->set_volume("music_menu", 0.5, 500);
    frames(*m, 15);
    // Half of the way from 0.1 to 0.5 is 0.3. Had the fade started from full volume, this would
    // read 0.75.
    EXPECT_NEAR(m->volume("music_menu"), 0.3, 1e-9);
    // A fade of 0 ms applies at once, without a frame in between, and replaces the fade still
    // running.
    m->set_volume("music_menu", 1.0, 0);
    EXPECT_DOUBLE_EQ(m->volume("music_menu"), 1.0);

    // Volumes of other names stay put; out-of-range targets are clamped.
    EXPECT_DOUBLE_EQ(m->volume("sound_click"), 1.0);
    // Targets are held to 0..1, so 3 becomes 1 and -1 becomes 0.
    m->set_volume("sound_click", 3, 0);
    EXPECT_DOUBLE_EQ(m->volume("sound_click"), 1.0);
    m->set_volume("sound_click", -1, 0);
    EXPECT_DOUBLE_EQ(m->volume("sound_click"), 0.0);

    // Empties the list of the play made at the top, so that the count below sees just the new one.
    m->take_plays();
    m->set_volume("music_menu", 0.5, 0);
    // The volume belongs to the name and not to the play: it survives the stop, and the next play
    // starts at 0.5.
    m->stop("music_menu");
    m->play("music_menu", true);
    const auto plays = m->take_plays();
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_DOUBLE_EQ(plays[0].volume, 0.5);
}

TEST(virtual_mixer, pause_holds_plays_and_fades_until_resume) {
    auto m = eng::make_virtual_mixer(fixture_catalogue());
    m->play("sound_click", false);
    m->set_volume("sound_click", 0, 500);
    // Play and fade both last 30 frames, so after 10 of them the volume is 1 - 10/30 = 2/3.
    frames(*m, 10);
    m->pause_all();
    // Ten seconds under pause would end the half-second click many times over; a held play still
    // counts as playing.
    frames(*m, 600);
    EXPECT_TRUE(m->is_playing("sound_click"));
    EXPECT_NEAR(m->volume("sound_click"), 2.0 / 3.0, 1e-9);
    m->resume_all();
    // The 20 frames left of the 30 finish both the play and the fade, so the pause cost neither of
    // them any time.
    frames(*m, 20);
    EXPECT_FALSE(m->is_playing("sound_click"));
    EXPECT_NEAR(m->volume("sound_click"), 0.0, 1e-9);
}

// The run's pause overlay holds the music; the window losing and regaining focus meanwhile must not let
// it sound again, and the overlay's own cue started after the hold plays on.
TEST(virtual_mixer, the_focus_coming_back_leaves_the_overlays_hold_alone) {
    auto m = eng::make_virtual_mixer(fixture_catalogue());
    m->play("sound_levelup", false);
    // Holds just what is playing at this moment. The click started on the next line is not held
    // and runs out in its 30 frames.
    m->pause_playing();
    m->play("sound_click", false);
    frames(*m, 30);
    EXPECT_FALSE(m->is_playing("sound_click"));
    // The focus hold and the overlay's hold are separate; lifting the first must leave the second
    // in force.
    m->pause_all();
    m->resume_all();
    // 120 frames are twice the length of sound_levelup, so it would have ended here had resume_all
    // released it.
    frames(*m, 120);
    EXPECT_TRUE(m->is_playing("sound_levelup"));
    m->pause_all();
    // The overlay's hold is lifted, but that of pause_all still stands, so the next 120 frames do
    // not count either.
    m->resume_paused();  // the overlay closes while the focus is away
    frames(*m, 120);
    EXPECT_TRUE(m->is_playing("sound_levelup"));
    m->resume_all();
    // The whole second was still to play, as no frame counted under either hold; exactly 60 frames
    // end it.
    frames(*m, 60);
    EXPECT_FALSE(m->is_playing("sound_levelup"));
}

TEST(virtual_mixer, take_plays_returns_each_play_once_with_its_frame) {
    auto m = eng::make_virtual_mixer(fixture_catalogue());
    m->play("music_menu", true);
    frames(*m, 3);
    m->play("sound_click", false);
    // Taking the plays also empties the list, which the second call further down confirms.
    auto plays = m->take_plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].name, "music_menu");
    EXPECT_TRUE(plays[0].loop);
    EXPECT_EQ(plays[0].frame, 0);
    EXPECT_EQ(plays[1].name, "sound_click");
    EXPECT_FALSE(plays[1].loop);
    // The frame is the number of update_frame calls before the play: none for the music, three for
    // the click.
    EXPECT_EQ(plays[1].frame, 3);
    EXPECT_TRUE(m->take_plays().empty());
    // Pins the field names and the form of the JSON, where keys come out in alphabetical order.
    EXPECT_EQ(nlohmann::json(plays[1]).dump(),
              R"({"frame":3,"loop":false,"missing":false,"name":"sound_click","volume":1.0})");
}

// A short mono 16-bit WAV of a tone, so SDL_mixer has something real to decode.
void write_wav(const std::filesystem::path& path, double seconds) {
    const std::uint32_t rate = 22050, samples = static_cast<std::uint32_t>(rate * seconds);
    std::ofstream out(path, std::ios::binary);
    // Writes the bytes as they lie in memory. WAV fields are little-endian, so this helper expects
    // a little-endian host.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own eight leading bytes: 44 bytes of header less 8 is 36, plus
    // two bytes a sample. Five seconds give 110250 samples and a size of 220536.
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    // Format 1 is plain PCM, and the 1 after it is the single channel.
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second, then bytes per sample frame, then bits per sample; the three must agree
    // for mono 16-bit.
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    // A square wave with a period of 50 samples, which at 22050 Hz is a tone of 441 Hz.
    for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((i % 50) < 25 ? 8000 : -8000));
}

TEST(sdl_mixer, plays_stops_and_fades_on_the_dummy_driver) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path() / ("kelvaro_audio_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sounds");
    // The device plays in real time, so the tone is long enough not to end by itself while the
    // checks run.
    write_wav(dir / "sounds" / "sound_tone.wav", 5.0);
    eng::sound_catalogue cat;
    cat.folder = dir.string();
    ASSERT_TRUE(cat.parse(R"({"sound_tone": {"file": "sounds/sound_tone.wav", "duration": 5},
                              "music_tone": {"file": "sounds/sound_tone.wav", "duration": 5, "music": true},
                              "sound_gone": {"file": "sounds/not_there.wav", "duration": 1}})"));
    auto m = eng::make_sdl_mixer(cat);
    // Without a device the factory returns the virtual mixer, and the checks below would then say
    // nothing about SDL_mixer.
    if (m->is_virtual()) GTEST_SKIP() << "no dummy sound driver here";

    m->play("sound_tone", false);
    m->play("music_tone", true);
    EXPECT_TRUE(m->is_playing("sound_tone"));
    EXPECT_TRUE(m->is_playing("music_tone"));
    m->set_volume("music_tone", 0.1, 100);
    // 12 frames are 200 ms, twice the length of the fade, so it has surely reached its target.
    for (int i = 0; i < 12; ++i) m->update_frame(1.0 / 60.0);
    EXPECT_NEAR(m->volume("music_tone"), 0.1, 1e-9);
    m->pause_all();
    // A paused channel still counts as playing, as in the virtual mixer.
    EXPECT_TRUE(m->is_playing("sound_tone"));
    m->resume_all();
    m->stop("sound_tone");
    EXPECT_FALSE(m->is_playing("sound_tone"));
    EXPECT_TRUE(m->is_playing("music_tone"));

    // A file that cannot be loaded, like a name that is missing, plays nothing.
    m->play("sound_gone", false);
    m->play("sound_missing", false);
    EXPECT_FALSE(m->is_playing("sound_gone"));
    EXPECT_FALSE(m->is_playing("sound_missing"));

    // A busy frame: more cues than any one frame makes, all of them sounding.
    for (int i = 0; i < 40; ++i) m->play("sound_tone", false);
    EXPECT_TRUE(m->is_playing("sound_tone"));
    EXPECT_TRUE(m->is_playing("music_tone"));
    // The tone, the music, the two plays that made no sound and the 40 of the busy frame: failed
    // plays are recorded too.
    EXPECT_EQ(m->take_plays().size(), 44u);
    m->stop_all();
    EXPECT_FALSE(m->is_playing("music_tone"));
    // The mixer goes before the folder, since it may still have files from there open.
    m.reset();
    std::filesystem::remove_all(dir);
}

// A decoder answering from a table, keeping what it was asked: a "ready" file gets a tenth of a second
// of silence in the mixer's format.
struct table_decoder : eng::sound_decoder {
    // Keyed by file name without the folder. A file not in the table counts as still decoding, so
    // a test lists just those that are ready or failed.
    std::map<std::string, state> states;
    // Both lists belong to the test, because the decoder itself is moved into the mixer. They must
    // be set before the first call and outlive the mixer.
    std::vector<std::string>* begun = nullptr;
    std::vector<std::string>* taken = nullptr;
    // Kept from the last begin, as take is not told the format and needs it to size its buffer.
    int rate = 0, channels = 0;
    static std::string name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }
    bool begin(const std::string& path, int r, int c) override {
        begun->push_back(name_of(path));
        rate = r;
        channels = c;
        return true;
    }
    state state_of(const std::string& path) override {
        const auto it = states.find(name_of(path));
        return it == states.end() ? state::decoding : it->second;
    }
    std::pair<unsigned char*, std::size_t> take(const std::string& path) override {
        taken->push_back(name_of(path));
        // Two bytes a sample and a tenth of a second: 44100 Hz in stereo would give 44100 * 2 * 2
        // / 10 = 17640 bytes.
        const std::size_t bytes = static_cast<std::size_t>(rate * channels * 2 / 10);
        // calloc's zeroes are the silence. The decoder keeps no pointer to the buffer, so it is
        // the taker's from here on.
        return {static_cast<unsigned char*>(std::calloc(bytes, 1)), bytes};
    }
};

TEST(sdl_mixer, effects_decoded_ahead_play_from_the_decoders_samples) {
    const auto dir = std::filesystem::temp_directory_path() / ("kelvaro_decode_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sounds");
    // Not a sound at all: only the decoder's samples can make it play. The two the mixer loads itself are.
    std::ofstream(dir / "sounds" / "ready.ogg") << "not a sound";
    write_wav(dir / "sounds" / "failed.wav", 0.5);
    write_wav(dir / "sounds" / "slow.wav", 0.5);
    write_wav(dir / "sounds" / "music.wav", 2.0);
    eng::sound_catalogue cat;
    cat.folder = dir.string();
    ASSERT_TRUE(cat.parse(R"({"sound_ready": {"file": "sounds/ready.ogg", "duration": 1},
                              "sound_failed": {"file": "sounds/failed.wav", "duration": 0.5},
                              "sound_slow": {"file": "sounds/slow.wav", "duration": 0.5},
                              "sound_late": {"file": "sounds/late.ogg", "duration": 1},
                              "music_tone": {"file": "sounds/music.wav", "duration": 2, "music": true}})"));
    // Declared before the mixer, so they are still there when an early return destroys it and its
    // decoder.
    std::vector<std::string> begun, taken;
    auto decoder = std::make_unique<table_decoder>();
    decoder->begun = &begun;
    decoder->taken = &taken;
    decoder->states = {{"ready.ogg", eng::sound_decoder::state::ready},
                       {"failed.wav", eng::sound_decoder::state::failed}};
    auto m = eng::make_sdl_mixer(cat, std::move(decoder));
    if (m->is_virtual()) GTEST_SKIP() << "no dummy sound driver here";

    // Every effect whose file is there goes to the decoder over the first frames; the music never does.
    frames(*m, 10);
    // Sorted because the order in which the files reach the decoder is not part of what is tested.
    std::sort(begun.begin(), begun.end());
    // late.ogg is in the catalogue but not yet on disk, so it must not have been given to the
    // decoder.
    EXPECT_EQ(begun, (std::vector<std::string>{"failed.wav", "ready.ogg", "slow.wav"}));

    m->play("sound_ready", false);
    EXPECT_TRUE(m->is_playing("sound_ready"));
    EXPECT_EQ(taken, std::vector<std::string>{"ready.ogg"});
    // A failed decode, or one still under way at the first play, is the mixer's own load of the file.
    m->play("sound_failed", false);
    m->play("sound_slow", false);
    EXPECT_TRUE(m->is_playing("sound_failed"));
    EXPECT_TRUE(m->is_playing("sound_slow"));
    // Still the one take from sound_ready: neither the failed file nor the slow one was asked for
    // samples.
    EXPECT_EQ(taken.size(), 1u);

    // A file that arrives later (a part of the build coming after the menu) is found and decoded ahead.
    std::ofstream(dir / "sounds" / "late.ogg") << "not a sound";
    frames(*m, 40);
    // New files are appended, so the last entry tells. Had late.ogg not been found, slow.ogg would
    // still stand here after the sort.
    EXPECT_EQ(begun.back(), "late.ogg");
    m.reset();
    std::filesystem::remove_all(dir);
}

// Readied ahead of a scene: effects not yet with the decoder go to it at once, the answer waits while one
// is still decoding, a decoded one becomes its chunk before any play, and neither a file still on its way
// nor the music is waited for.
TEST(sdl_mixer, effects_readied_ahead_wait_for_the_decoder_and_keep_its_samples) {
    const auto dir = std::filesystem::temp_directory_path() / ("kelvaro_ahead_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sounds");
    std::ofstream(dir / "sounds" / "ready.ogg") << "not a sound";
    std::ofstream(dir / "sounds" / "slow.ogg") << "not a sound either";
    write_wav(dir / "sounds" / "music.wav", 2.0);
    eng::sound_catalogue cat;
    cat.folder = dir.string();
    ASSERT_TRUE(cat.parse(R"({"sound_ready": {"file": "sounds/ready.ogg", "duration": 1},
                              "sound_slow": {"file": "sounds/slow.ogg", "duration": 1},
                              "sound_late": {"file": "sounds/late.ogg", "duration": 1},
                              "music_tone": {"file": "sounds/music.wav", "duration": 2, "music": true}})"));
    std::vector<std::string> begun, taken;
    auto decoder = std::make_unique<table_decoder>();
    // Keeps a way to change the answers after the move below; valid as long as the mixer holds the
    // decoder.
    table_decoder* d = decoder.get();
    d->begun = &begun;
    d->taken = &taken;
    d->states = {{"ready.ogg", eng::sound_decoder::state::ready}};
    auto m = eng::make_sdl_mixer(cat, std::move(decoder));
    if (m->is_virtual()) GTEST_SKIP() << "no dummy sound driver here";
    // All four are asked for, although the last two must not hold up the answer: one has no file
    // and the other is music.
    const std::vector<std::string> names = {"sound_ready", "sound_slow", "sound_late", "music_tone"};

    EXPECT_FALSE(m->decode_ahead(names)) << "both were only now given to the decoder";
    std::sort(begun.begin(), begun.end());
    EXPECT_EQ(begun, (std::vector<std::string>{"ready.ogg", "slow.ogg"}));
    EXPECT_FALSE(m->decode_ahead(names)) << "slow.ogg is still decoding";
    // One slow file does not hold back the others: ready.ogg was taken while the answer was still
    // false.
    EXPECT_EQ(taken, std::vector<std::string>{"ready.ogg"});
    // From here the table answers ready for both files, so the next call can take the second one
    // and return true.
    d->states["slow.ogg"] = eng::sound_decoder::state::ready;
    EXPECT_TRUE(m->decode_ahead(names));
    EXPECT_EQ(taken, (std::vector<std::string>{"ready.ogg", "slow.ogg"}));
    // Neither is given to the decoder again by the frames, and both play from the samples kept.
    frames(*m, 10);
    // A file already taken must not be begun again by the search that runs in the frames.
    EXPECT_EQ(begun.size(), 2u);
    m->play("sound_slow", false);
    m->play("sound_ready", false);
    EXPECT_TRUE(m->is_playing("sound_slow"));
    EXPECT_TRUE(m->is_playing("sound_ready"));
    // Playing takes nothing more, so both sounds come from the samples handed over earlier.
    EXPECT_EQ(taken.size(), 2u);
    m.reset();
    std::filesystem::remove_all(dir);
}

// The same two pauses on the real mixer: the music is its stream, the first effect lands on channel 2.
TEST(sdl_mixer, the_focus_coming_back_leaves_the_overlays_hold_alone) {
    const auto dir = std::filesystem::temp_directory_path() / ("kelvaro_pause_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sounds");
    write_wav(dir / "sounds" / "sound_tone.wav", 5.0);
    eng::sound_catalogue cat;
    cat.folder = dir.string();
    ASSERT_TRUE(cat.parse(R"({"sound_tone": {"file": "sounds/sound_tone.wav", "duration": 5},
                              "music_tone": {"file": "sounds/sound_tone.wav", "duration": 5, "music": true}})"));
    auto m = eng::make_sdl_mixer(cat);
    if (m->is_virtual()) GTEST_SKIP() << "no dummy sound driver here";

    m->play("music_tone", true);
    m->pause_playing();
    m->play("sound_tone", false);
    // Asks SDL_mixer itself, since is_playing is true for a held play as well and could not tell
    // the two apart.
    EXPECT_EQ(Mix_PausedMusic(), 1);
    EXPECT_EQ(Mix_Paused(2), 0);
    m->pause_all();
    // The cue escaped the overlay's hold but not the focus hold, which covers everything that
    // sounds.
    EXPECT_EQ(Mix_Paused(2), 1);
    m->resume_all();
    EXPECT_EQ(Mix_PausedMusic(), 1) << "the music sounds again under the pause overlay";
    EXPECT_EQ(Mix_Paused(2), 0);
    m->pause_all();
    m->resume_paused();
    EXPECT_EQ(Mix_PausedMusic(), 1) << "the overlay's resume plays while the window is out of focus";
    m->resume_all();
    // Only now are both holds gone, so the music and the cue sound again.
    EXPECT_EQ(Mix_PausedMusic(), 0);
    EXPECT_EQ(Mix_Paused(2), 0);
    m.reset();
    std::filesystem::remove_all(dir);
}

TEST(sdl_mixer, without_a_sound_device_falls_back_to_the_virtual_mixer) {
    const char* before = getenv("SDL_AUDIODRIVER");
    // Copied into a string because setenv may make the pointer from getenv invalid.
    const std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    auto m = eng::make_sdl_mixer(fixture_catalogue());
    // Put back before the first check, so that a failed ASSERT cannot leave later tests with the
    // false driver.
    if (before) setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(m->is_virtual());
    m->play("sound_click", false);
    EXPECT_TRUE(m->is_playing("sound_click"));
    // The fallback keeps frame time like any virtual mixer: 30 frames end the half-second click.
    frames(*m, 30);
    EXPECT_FALSE(m->is_playing("sound_click"));
}

TEST(sdl_mixer, drivers_that_would_open_a_missing_device_through_alsa_are_not_tried) {
    // The result must keep this order. The last two, disk and dummy, make no sound anyone could
    // hear and are left out in every row.
    const std::vector<std::string> sdl_order{"pulseaudio", "alsa", "sndio", "pipewire", "dsp", "disk", "dummy"};
    struct row {
        eng::audio_outputs here;
        std::vector<std::string> tried;
    };
    const row rows[] = {
        {{false, false}, {"pulseaudio", "pipewire", "dsp"}},
        {{true, false}, {"pulseaudio", "alsa", "sndio", "pipewire", "dsp"}},
        {{false, true}, {"pulseaudio", "sndio", "pipewire", "dsp"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.here.alsa) + std::to_string(r.here.sndio_server));
        EXPECT_EQ(eng::audio_drivers_to_try(sdl_order, r.here), r.tried);
    }
}

// A machine with no sound at all starts muted and says nothing about it on stderr.
TEST(sdl_mixer, no_sound_device_opens_quietly) {
    const eng::audio_outputs here = eng::audio_outputs_here();
    // With a device present the mixer would open it, and the silent start could not be seen.
    if (here.alsa || here.sndio_server) GTEST_SKIP() << "this machine has somewhere to play";
    const char* before = getenv("SDL_AUDIODRIVER");
    const std::string saved = before ? before : "";
    // With the variable set, SDL would use the driver named there and not make its own choice.
    unsetenv("SDL_AUDIODRIVER");
    const auto log = std::filesystem::temp_directory_path() / ("kelvaro_stderr_" + std::to_string(::getpid()));
    // Text still in the buffer belongs to the old stderr and must leave before the descriptor is
    // swapped.
    std::fflush(stderr);
    // The swap is made on descriptor 2 and not on the stream, so it also catches what a library
    // writes there directly. This copy is the way back.
    const int keep = ::dup(2);
    std::FILE* out = std::fopen(log.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ::dup2(::fileno(out), 2);
    auto m = eng::make_sdl_mixer(fixture_catalogue());
    // Flushed before the descriptor is put back, or buffered text would go to the real stderr and
    // be missed in the log.
    std::fflush(stderr);
    ::dup2(keep, 2);
    ::close(keep);
    std::fclose(out);
    // If the variable was not set before, leaving it unset is already the old state.
    if (before) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    EXPECT_EQ(said, "");
    m.reset();
}

}  // namespace
