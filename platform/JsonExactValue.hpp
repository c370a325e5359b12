#pragma once
// `JsonExactValue`: the JSON value that keeps each number as it was written (see
// platform/JsonValue.hpp, where both number policies are defined).

#include "platform/JsonValue.hpp"
