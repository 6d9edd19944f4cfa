/*
 * Holds each property's keys as a vector ordered by time, and evaluates, edits, cuts and moves
 * them. It also reads and writes the one-key-per-line text kept in the object's named values.
 * valueAt interpolates between neighbouring keys of one property, and split and shifted rebuild
 * whole key sets for timeline edits. ClipMotion carries the fades and keys in and out of a
 * ValueMap, removing the values that are zero or empty.
 */
#include "plugins/common/keyframes.h"

#include "scenelib/data/value.h"

#include <algorithm>
#include <cmath>

namespace share {

namespace {

// These orders must match Animated and Interpolation: parse stores the index found here as the
// enum value, and name() indexes back.
constexpr const char* kPropertyNames[kAnimatedCount] = {"x", "y", "w", "h", "rotate", "opacity", "volume"};
constexpr const char* kInterpolationNames[] = {"linear", "ease", "hold"};
// Beyond these a file holds no real clip; shifting and splitting stay far from int overflow.
constexpr int kTimeLimit = 1000000000;
constexpr double kValueLimit = 1e9;

// Compares time alone, so upper_bound inserts a new key after every key with an equal time,
// keeping the text's order.
bool byTime(const Keyframe& a, const Keyframe& b)
{
    return a.time < b.time;
}

QByteArray decimal(double v)
{
    // Six fixed decimals with trailing zeros and a bare point cut: 320.500000 becomes 320.5 and
    // 3.000000 becomes 3; a negative that rounds to zero writes 0.
    QByteArray text = QByteArray::number(v, 'f', 6);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text == "-0" ? QByteArray("0") : text;
}

// The range the item can show: opacity and volume saturate, the rest is as keyed.
double limited(Animated property, double v)
{
    // Applied when a value is evaluated; stored key values stay as keyed.
    if (property == Animated::Opacity)
        return std::clamp(v, 0.0, 255.0);
    if (property == Animated::Volume)
        return std::clamp(v, 0.0, 128.0);
    return v;
}

template <size_t N>
int lookup(const char* const (&names)[N], const QByteArray& word)
{
    for (size_t i = 0; i < N; ++i)
        if (word == names[i])
            return int(i);
    return -1;
}

} // namespace

const char* Keyframes::name(Animated property)
{
    return kPropertyNames[index(property)];
}

const char* Keyframes::name(Interpolation interpolation)
{
    return kInterpolationNames[static_cast<int>(interpolation)];
}

Keyframes Keyframes::parse(const QByteArray& text, QStringList* errors)
{
    Keyframes result;
    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        // simplified trims and collapses runs of whitespace, so splitting on single spaces yields
        // the words even in padded or tab-separated text.
        const QByteArray line = lines[n].simplified();
        if (line.isEmpty())
            continue;
        auto fail = [&](const QString& why) {
            if (errors)
                errors->append(QStringLiteral("line %1: %2").arg(n + 1).arg(why));
        };
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 4) {
            fail(QStringLiteral("%1 words where 4 belong").arg(words.size()));
            continue;
        }
        const int property = lookup(kPropertyNames, words[0]);
        if (property < 0) {
            fail(QStringLiteral("unknown property \"%1\"").arg(QString::fromUtf8(words[0])));
            continue;
        }
        bool timeOk = false;
        // toInt refuses fractions, so a time like 1.5 fails here.
        const int time = words[1].toInt(&timeOk);
        if (!timeOk || std::abs(time) > kTimeLimit) {
            fail(QStringLiteral("the time \"%1\" is no integer in range").arg(QString::fromUtf8(words[1])));
            continue;
        }
        bool valueOk = false;
        const double value = words[2].toDouble(&valueOk);
        if (!valueOk || !std::isfinite(value) || std::abs(value) > kValueLimit) {
            fail(QStringLiteral("the value \"%1\" is no number in range").arg(QString::fromUtf8(words[2])));
            continue;
        }
        const int interpolation = lookup(kInterpolationNames, words[3]);
        if (interpolation < 0) {
            fail(QStringLiteral("unknown interpolation \"%1\"").arg(QString::fromUtf8(words[3])));
            continue;
        }
        Keyframe key{static_cast<Animated>(property), time, value, static_cast<Interpolation>(interpolation)};
        std::vector<Keyframe>& keys = result.m_keys[property];
        keys.insert(std::upper_bound(keys.begin(), keys.end(), key, byTime), key);
    }
    return result;
}

QByteArray Keyframes::write() const
{
    QByteArray text;
    for (const std::vector<Keyframe>& keys : m_keys)
        for (const Keyframe& key : keys)
            text += QByteArray(name(key.property)) + ' ' + QByteArray::number(key.time) + ' ' + decimal(key.value)
                + ' ' + name(key.interpolation) + '\n';
    return text;
}

bool Keyframes::isEmpty() const
{
    return std::all_of(m_keys.begin(), m_keys.end(), [](const auto& keys) { return keys.empty(); });
}

double Keyframes::valueAt(Animated property, double time, double staticValue) const
{
    const std::vector<Keyframe>& keys = m_keys[index(property)];
    if (keys.empty())
        return staticValue;
    // next is the first key strictly later than time, so a key exactly at time becomes the from
    // key, and of several keys at one time the last one wins.
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](double t, const Keyframe& key) { return t < key.time; });
    if (next == keys.begin())
        return limited(property, keys.front().value);
    const Keyframe& from = *(next - 1);
    // Past the last key, or on a Hold segment, the from value holds unchanged.
    if (next == keys.end() || from.interpolation == Interpolation::Hold)
        return limited(property, from.value);
    // next is strictly later than from, so the divisor is never zero. Example: keys at 100 (0) and
    // 200 (100) give 50 at 150; at 125, u is 0.25, which Ease turns into 0.15625, giving 15.625.
    double u = (time - from.time) / double(next->time - from.time);
    if (from.interpolation == Interpolation::Ease)
        u = u * u * (3 - 2 * u);
    return limited(property, from.value + (next->value - from.value) * u);
}

const Keyframe* Keyframes::keyAt(Animated property, int time) const
{
    for (const Keyframe& key : m_keys[index(property)])
        if (key.time == time)
            return &key;
    return nullptr;
}

void Keyframes::set(Animated property, int time, double value, Interpolation interpolation)
{
    std::vector<Keyframe>& keys = m_keys[index(property)];
    bool found = false;
    // Scanning goes on after a match, so duplicate keys at one time all get the new value.
    for (Keyframe& key : keys) {
        if (key.time == time) {
            key.value = value;
            key.interpolation = interpolation;
            found = true;
        }
    }
    if (found)
        return;
    const Keyframe key{property, time, value, interpolation};
    keys.insert(std::upper_bound(keys.begin(), keys.end(), key, byTime), key);
}

bool Keyframes::remove(Animated property, int time)
{
    std::vector<Keyframe>& keys = m_keys[index(property)];
    const auto size = keys.size();
    // Erase-remove drops every key at time at once; the change in size tells whether any were
    // there.
    keys.erase(std::remove_if(keys.begin(), keys.end(), [time](const Keyframe& key) { return key.time == time; }),
               keys.end());
    return keys.size() != size;
}

std::vector<int> Keyframes::times() const
{
    std::vector<int> all;
    for (const std::vector<Keyframe>& keys : m_keys)
        for (const Keyframe& key : keys)
            all.push_back(key.time);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

std::pair<Keyframes, Keyframes> Keyframes::split(int at) const
{
    Keyframes first;
    Keyframes second;
    for (int p = 0; p < kAnimatedCount; ++p) {
        const std::vector<Keyframe>& keys = m_keys[p];
        if (keys.empty())
            continue;
        const auto property = static_cast<Animated>(p);
        // Evaluated on the whole key set; the fallback of 0 is never used, since the property has
        // keys.
        const double cut = valueAt(property, at, 0);
        // Example: keys at 0 (value 0, linear) and 200 (value 100), cut at 50. The first part
        // keeps the key at 0 and gains 50 (25). The second part starts with a key at 0 (25,
        // linear) and then has 150 (100).
        auto after = std::upper_bound(keys.begin(), keys.end(), at,
                                      [](int t, const Keyframe& key) { return t < key.time; });
        // after skips past keys at the cut and fromCut stops before them, so a key exactly at the
        // cut ends the first part and also opens the second at time 0.
        auto fromCut = std::lower_bound(keys.begin(), keys.end(), at,
                                        [](const Keyframe& key, int t) { return key.time < t; });
        first.m_keys[p].assign(keys.begin(), after);
        // Without a key at the cut the first part would go on towards a key it no longer has.
        if (after != keys.end() && (after == keys.begin() || (after - 1)->time != at))
            first.m_keys[p].push_back({property, at, cut, Interpolation::Linear});
        // Likewise the second part starts where the value was, going on as the cut segment did.
        if (fromCut != keys.begin() && (fromCut == keys.end() || fromCut->time != at))
            second.m_keys[p].push_back({property, 0, cut, (fromCut - 1)->interpolation});
        for (auto key = fromCut; key != keys.end(); ++key)
            second.m_keys[p].push_back({property, key->time - at, key->value, key->interpolation});
    }
    return {first, second};
}

Keyframes Keyframes::shifted(int by) const
{
    Keyframes result = *this;
    for (std::vector<Keyframe>& keys : result.m_keys)
        for (Keyframe& key : keys)
            key.time = int(std::clamp<qint64>(qint64(key.time) + by, -kTimeLimit, kTimeLimit));
    return result;
}

double fadeFactor(double time, double duration, int fadeIn, int fadeOut)
{
    // Example: fadeIn 50, fadeOut 100, duration 1000. Time 25 gives 0.5, time 950 gives 0.5, and a
    // time past the end clamps to 0.
    double factor = 1;
    if (fadeIn > 0)
        factor = std::min(factor, time / fadeIn);
    if (fadeOut > 0)
        factor = std::min(factor, (duration - time) / fadeOut);
    return std::clamp(factor, 0.0, 1.0);
}

ClipMotion ClipMotion::read(const ValueMap& values)
{
    ClipMotion motion;
    motion.fadeIn = std::max(0, values.value(motionValues::kFadeIn, Value::fromInt(0)).toInt());
    motion.fadeOut = std::max(0, values.value(motionValues::kFadeOut, Value::fromInt(0)).toInt());
    // A missing keys value reads as empty text, which parses to no keys; parse errors are not
    // collected here, and negative stored fades read as 0.
    motion.keys = Keyframes::parse(values.value(motionValues::kKeys, Value::fromString("")).toString());
    return motion;
}

void ClipMotion::store(ValueMap& values) const
{
    if (fadeIn > 0)
        values.insert(motionValues::kFadeIn, Value::fromInt(fadeIn));
    else
        values.remove(motionValues::kFadeIn);
    if (fadeOut > 0)
        values.insert(motionValues::kFadeOut, Value::fromInt(fadeOut));
    else
        values.remove(motionValues::kFadeOut);
    storeKeys(values, keys);
}

void storeKeys(ValueMap& values, const Keyframes& keys)
{
    if (keys.isEmpty())
        values.remove(motionValues::kKeys);
    else
        values.insert(motionValues::kKeys, Value::fromString(keys.write().constData()));
}

void splitKeys(ValueMap& secondPart, int at)
{
    // Only a clip that has keys is rewritten, and lines that do not parse are left out of the
    // rewritten text.
    if (secondPart.contains(motionValues::kKeys))
        storeKeys(secondPart,
                  Keyframes::parse(secondPart.value(motionValues::kKeys).toString()).split(at).second);
}

} // namespace share
