#pragma once
// The JSON value of a setting: the value type of JSON settings and the form in which the account
// settings document carries members it does not understand. It is the platform's value that keeps a
// number as it was written (12 is an integer, 12.0 and 1e3 are reals), so a value read back from the
// setting table is the value that was written. What is the settings' own lives here: the text form
// the setting table keeps and the equality of setting values.

#include "platform/JsonExactValue.hpp"

#include <string>

namespace zentrova::store {

using SettingJSONValue = platform::JsonExactValue;

/// The text the setting table keeps: compact JSON with members sorted by name and bare values
/// allowed; a real that is a whole number below 2^53 is written as its digits, "/" escaped on request.
/// "null" when the value cannot be written (a non-finite real anywhere, text that is not UTF-8).
std::string settingJSONString(const SettingJSONValue& value, bool escapeSlashes = false);

/// The equality of setting values: same kind and equal payload, texts by canonical equivalence, reals
/// numerically (0.0 equals -0.0, a NaN equals nothing).
bool sameSettingJSON(const SettingJSONValue& a, const SettingJSONValue& b);

} // namespace zentrova::store
