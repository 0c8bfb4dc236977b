#pragma once

#include "overlay/style.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace lumatap::overlay::styles {

// The rhythm-game stage: each ordinary key drops a rounded diamond note onto a baseline
// near the edge, where it flashes, throws rays, sends a beam into the screen and widens a
// ring; the space bar fires a full-width flash, a centre burst, three half-ellipse shock
// waves and a fan of sparks, and shakes the picture sideways. Presses at most COMBO_GAP
// apart build a run that is judged for steadiness (PERFECT, GREAT, COOL), counted on screen
// from COMBO_SHOW, gold from 10, with bursts at MILESTONES and FEVER from FEVER_AT.
//
// All of it runs on the view's thread. Times are seconds of the view's clock; lengths are
// logical units in band coordinates (y from the screen edge into the screen).
class GrooveStyle final : public Style {
public:
    static constexpr double COMBO_GAP = 0.9; // s; the longest interval that keeps a run going
    static constexpr int COMBO_SHOW = 5;
    static constexpr int FEVER_AT = 30;
    static constexpr std::array<int, 6> MILESTONES{10, 25, 50, 100, 200, 500};
    static constexpr double NOTE_LIFE = 0.55;
    static constexpr double JUDGE_LIFE = 0.7;
    static constexpr double SPACE_LIFE = 0.75;
    static constexpr double BURST_LIFE = 0.9;
    static constexpr double SPARK_LIFE = 0.6;     // PERFECT sparks; space sparks live up to +0.2
    static constexpr std::size_t MAX_NOTES = 24;  // a new note drops the oldest
    static constexpr std::size_t MAX_SPARKS = 90; // further sparks are not created
    // A run with no press for this long is over even for prune, which zeroes the count.
    static constexpr double kComboDrop = COMBO_GAP + 0.6;
    // Intervals of the run kept for judging the rhythm.
    static constexpr std::size_t kMaxGaps = 6;

    // The judgements, best first; the index is what a note remembers.
    enum class Judge { None = -1, Perfect = 0, Great = 1, Cool = 2 };
    struct JudgeLook {
        const char* text;
        double hue; // degrees
        double sat;
    };
    static constexpr std::array<JudgeLook, 3> JUDGES{
        {{"PERFECT", 48, 0.95}, {"GREAT", 190, 0.85}, {"COOL", 290, 0.7}}};

    struct Note {
        double t = 0;
        double pos = 0;
        double intensity = 0;
        Judge judge = Judge::None;
    };

    // The one judgement word on screen.
    struct JudgeText {
        double t = 0;
        double pos = 0;
        Judge judge = Judge::Perfect;
    };

    struct SpaceShock {
        double t = 0;
        double intensity = 0;
    };

    struct Burst {
        double t = 0;
        int combo = 0; // the milestone reached
    };

    struct Spark {
        double t = 0;
        double x = 0;   // start, band widths
        double vx = 0;  // band widths per second
        double vy = 0;  // effective heights per second, into the screen
        double hue = 0; // degrees
        double size = 0;
        double life = 0;
    };

    // `random` is the view's source; it outlives the style.
    explicit GrooveStyle(Random& random);

    void spawn(double pos, double t, double intensity, bool isSpace) override;
    void prune(double t) override;
    void clear() override;
    void draw(render::Surface& s, const Frame& frame) override;

    // State, oldest first, for the tests and the benchmark.
    const std::vector<Note>& notes() const { return notes_; }
    const std::optional<JudgeText>& judgement() const { return judgement_; }
    const std::vector<SpaceShock>& spaces() const { return spaces_; }
    const std::vector<Burst>& bursts() const { return bursts_; }
    const std::vector<Spark>& sparks() const { return sparks_; }
    const std::vector<double>& gaps() const { return gaps_; }
    int combo() const { return combo_; }
    bool fever() const { return fever_; }
    double lastHit() const { return lastHit_; }

private:
    Judge judge(double t);

    void drawNote(render::Surface& s, const Note& note, double w, double t, const Frame& frame);
    void drawSpace(render::Surface& s, const SpaceShock& shock, double w, double t,
                   const Frame& frame);
    void drawJudgement(render::Surface& s, double w, double t, const Frame& frame);
    void drawCombo(render::Surface& s, double w, double H, double t, const Frame& frame);
    void drawBursts(render::Surface& s, double w, double t);

    Random& random_;
    std::vector<Note> notes_;
    std::optional<JudgeText> judgement_;
    std::vector<SpaceShock> spaces_;
    std::vector<Burst> bursts_;
    std::vector<Spark> sparks_;
    std::vector<double> gaps_;
    int combo_ = 0;
    double lastHit_ = -1;
    double comboPopAt_ = 0;
    bool fever_ = false;
    int highestMilestone_ = 0;

    // Frame values shared by the passes of one draw().
    double effH_ = 0;
    double trackY_ = 0;
    bool feverShown_ = false;
};

} // namespace lumatap::overlay::styles
