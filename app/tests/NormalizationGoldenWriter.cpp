// The kit's writer of normalised timelines, compiled into this binary too, so that the mirror's golden
// timelines are recorded in the very form the kit's golden sessions use.

#include "kit/tests/NormalizationGolden.cpp"
