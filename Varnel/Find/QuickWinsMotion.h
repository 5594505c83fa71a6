#pragma once
// The quick-wins page's motion: the headline's byte total counting up, and
// the cards appearing one by one. It holds the page's three animation
// values (the total shown now, whether the first count-up began, how many
// cards are revealed) and nothing of the models.
//
// Count-up, run each time the safe total changes: the first one sets the
// total shown to 0, waits 0.15 s, then rolls it to the total over 1.4 s,
// easing out; later ones roll from the value shown to the new total in
// 0.7 s, easing in and out. A change during the first wait cuts it short:
// the first roll starts at once and the new one takes over from it.
//
// Reveal, run each time the list of suggestions changes: after 0.35 s the
// next hidden card shows, then one every 0.14 s, continuing from the cards
// already shown; a list that shrank, or changed without growing, shows at
// once. A newer list stops the steps of the older one.
//
// With reduced motion both end at once. Whether motion is reduced is asked
// afresh at each run. The waits go through a MotionTimer (QTimer in the
// program, a hand-driven one in tests); the rolls are QVariantAnimations,
// which tests may step with setCurrentTime.
//
// GUI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>

class QVariantAnimation;

namespace varnel {

class MotionTimer {
public:
    virtual ~MotionTimer() = default;
    // Calls `then` once, `delay` from now, unless `context` is gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> then) = 0;
    // Single-shot QTimers.
    static MotionTimer& system();
};

class QuickWinsMotion final : public QObject {
    Q_OBJECT
public:
    // `timer` must outlive the motion; `reduceMotion` is asked at each run.
    QuickWinsMotion(MotionTimer& timer, std::function<bool()> reduceMotion, QObject* parent = nullptr);

    double shownTotal() const { return shownTotal_; }
    bool counted() const { return counted_; }
    int revealed() const { return revealed_; }
    bool reduced() const { return reduceMotion_ && reduceMotion_(); }

    // The count-up towards `total` (none counts as 0).
    void countUp(std::optional<int64_t> total);
    // The reveal of a list of `count` cards.
    void reveal(int count);

    // The running roll of the total, or null.
    QVariantAnimation* roll() const;

    static constexpr std::chrono::milliseconds countDelay{150}, firstRoll{1400}, laterRoll{700};
    static constexpr std::chrono::milliseconds revealDelay{350}, revealStep{140};

Q_SIGNALS:
    // Every frame of a roll.
    void shownTotalChanged();
    void revealedChanged();

private:
    void rollTo(double total, std::chrono::milliseconds duration, bool first);
    void setShown(double total);
    void revealStepTaken(uint64_t serial, int count);

    MotionTimer& timer_;
    std::function<bool()> reduceMotion_;
    double shownTotal_ = 0;
    bool counted_ = false;
    int revealed_ = 0;
    QVariantAnimation* roll_;
    uint64_t countSerial_ = 0;
    // The total the first count-up waits to roll to, while it waits.
    std::optional<double> waitingFor_;
    uint64_t revealSerial_ = 0;
};

}  // namespace varnel
