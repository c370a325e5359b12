/*
 * Compares the declared kind with the detected one. compatible looks for a family that holds both,
 * and classify grades the pairs that share none.
 */
#include "kit/FileSafety/ReceivedFileSignature.hpp"

namespace zentrova::kit {

using V = ReceivedFileKind::Value;

// The families overlap in script, so compatibility does not carry over: text matches script and
// script matches executable, yet text does not match executable. Binary is in no family and
// matches itself or unknown.
const std::vector<std::set<V>>& ReceivedFileSignature::families() {
    static const std::vector<std::set<V>> sets{{V::text, V::html, V::svg, V::script},
                                               {V::script, V::executable},
                                               {V::image},
                                               {V::document, V::archive},
                                               {V::media}};
    return sets;
}

bool ReceivedFileSignature::compatible(ReceivedFileKind a, ReceivedFileKind b) {
    if (a.value == V::unknown || b.value == V::unknown || a == b)
        return true;
    for (const auto& family : families())
        if (family.contains(a.value) && family.contains(b.value))
            return true;
    return false;
}

ReceivedFileSignatureMismatch ReceivedFileSignature::classify(ReceivedFileKind declared,
                                                              ReceivedFileKind detected) {
    using K = ReceivedFileSignatureMismatch::Kind;
    if (declared.value == V::unknown || detected.value == V::unknown || compatible(declared, detected))
        return {K::none, declared, detected};
    // Declared image with detected binary is dangerous; declared script with detected binary is
    // benign, because the declaration already brings the warning for runnable files.
    const bool runsOrOpaque =
        detected.value == V::script || detected.value == V::executable || detected.value == V::binary;
    const bool declaredRunnable = declared.value == V::script || declared.value == V::executable;
    return {runsOrOpaque && !declaredRunnable ? K::dangerous : K::benign, declared, detected};
}

} // namespace zentrova::kit
