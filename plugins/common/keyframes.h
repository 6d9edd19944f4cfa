#pragma once
// share::Keyframes: the animated values of one clip as a function of its own time, and the clip's
// fade factor. The project stores them in the canvas object's named values: `fadeIn` and
// `fadeOut` (32-bit integers) and `keys` (8-bit text, one key per line:
// `PROPERTY TIME VALUE INTERPOLATION`, e.g. `x 150 320.5 linear`). Times are hundredths of a second
// from the clip's start; x and y are the item's centre in canvas pixels, w and h its size,
// rotate degrees, opacity 0-255 and volume 0-128. The interpolation says how a value goes on from
// its key to the next one. Preview, export and the mixer all ask this one function.
// Plain values: any thread may use its own copy.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

class ValueMap;

namespace share {

namespace motionValues {
constexpr const char* kFadeIn = "fadeIn";
constexpr const char* kFadeOut = "fadeOut";
constexpr const char* kKeys = "keys";
} // namespace motionValues

enum class Animated { X, Y, W, H, Rotate, Opacity, Volume };
constexpr int kAnimatedCount = 7;

enum class Interpolation { Linear, Ease, Hold };

struct Keyframe {
    Animated property = Animated::X;
    int time = 0;
    double value = 0;
    Interpolation interpolation = Interpolation::Linear;
};

class Keyframes {
public:
    // Reads the stored text. Lines that do not parse are skipped; each one is named in *errors
    // ("line 3: unknown property "z"") when given. Keys of one property keep their order by time,
    // and the order of the text between keys at the same time.
    static Keyframes parse(const QByteArray& text, QStringList* errors = nullptr);
    // The stored text: properties in a fixed order, keys by time, numbers without exponent.
    QByteArray write() const;

    bool isEmpty() const;
    bool animates(Animated property) const { return !m_keys[index(property)].empty(); }
    // The property's value at a clip time: the first key's before it, the last one's after it.
    // Of several keys at one time, the last one holds from that time on. staticValue when the
    // property has no key.
    double valueAt(Animated property, double time, double staticValue) const;

    const std::vector<Keyframe>& keys(Animated property) const { return m_keys[index(property)]; }
    // The key of property at time, or null.
    const Keyframe* keyAt(Animated property, int time) const;
    // Sets the value of the key at time (all of them when there are several), or adds one.
    void set(Animated property, int time, double value, Interpolation interpolation);
    // Removes every key of property at time; false when there was none.
    bool remove(Animated property, int time);
    // Every time that holds a key of any property, ascending, each once.
    std::vector<int> times() const;

    // The clip cut at clip time `at`: the first part keeps the keys up to `at`, the second
    // gets those after it moved to its own time. Each part gets a key at the cut where needed,
    // so every value stays what it was at every instant.
    std::pair<Keyframes, Keyframes> split(int at) const;
    // Every key `by` later in clip time (negative: earlier); a trim-in of d is shifted(-d).
    Keyframes shifted(int by) const;

    static const char* name(Animated property);
    static const char* name(Interpolation interpolation);

private:
    static int index(Animated property) { return static_cast<int>(property); }
    std::array<std::vector<Keyframe>, kAnimatedCount> m_keys;
};

// 0 at the clip's first instant, rising linearly to 1 at fadeIn; 1 until fadeOut before the
// clip's end, falling linearly to 0 at its end. Times in hundredths, fractions allowed.
double fadeFactor(double time, double duration, int fadeIn, int fadeOut);

// The fade lengths and keys stored in values (absent: 0, 0, none; unreadable key lines skipped).
struct ClipMotion {
    int fadeIn = 0;
    int fadeOut = 0;
    Keyframes keys;

    static ClipMotion read(const ValueMap& values);
    // Stores what is set and removes what is not, so an unanimated clip saves as before.
    void store(ValueMap& values) const;
    bool isStill() const { return fadeIn <= 0 && fadeOut <= 0 && keys.isEmpty(); }
};

// Stores keys in values; no key removes the value, so an unanimated clip saves as before.
void storeKeys(ValueMap& values, const Keyframes& keys);

// The keys of a clip's second part after a cut at clip time `at`, written into its values (the
// first part may keep them all: it ends at the cut).
void splitKeys(ValueMap& secondPart, int at);

} // namespace share
